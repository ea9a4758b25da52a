// What a group is called: the operator's name, or "Gruppe <n>" by its place.

export function group_title(group: { name?: string | null }, index: number): string {
	return group.name || `Gruppe ${index + 1}`;
}
