import { writable } from 'svelte/store';

/** One group of the display list, as the drag zones rearrange it. */
export interface DisplayIdGroup {
	id: string;
	displays: { id: string }[];
}

export const selected_display_ids = writable<string[]>([]);
export const pinned_display_id = writable<string | null>(null);

// The drag zones work on this copy; while a drag runs it is shielded from
// database writes so the rearranged order survives until the drop is saved.
export const local_displays = writable<DisplayIdGroup[]>([]);
export const is_group_drag = writable(false);
export const is_display_drag = writable(false);

export function set_group_displays(group_id: string, displays: { id: string }[]): void {
	local_displays.update((groups) =>
		groups.map((group) => (group.id === group_id ? { ...group, displays } : group))
	);
}
