import type { Writable } from 'svelte/store';

export type SelectionMode = 'select' | 'deselect' | 'toggle';

// Selections keep the order in which ids were picked; actions that run per
// display follow that order.
export function update_selection(
	list: Writable<string[]>,
	id: string,
	mode: SelectionMode
): void {
	list.update((ids) => {
		const present = ids.includes(id);
		const add = mode === 'select' || (mode === 'toggle' && !present);
		if (add) return present ? ids : [...ids, id];
		return present ? ids.filter((other) => other !== id) : ids;
	});
}
