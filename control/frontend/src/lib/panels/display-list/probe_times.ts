import { writable, type Readable, type Writable } from 'svelte/store';

// When each display last answered a probe, for the status label's tooltip.
// Memory of this page only: after a reload the next pass fills it again.
// One store per display: a pass answers for the whole fleet at once, and
// each card should hear of its own display alone.
const times = new Map<string, Date>();
const stores = new Map<string, Writable<Date | undefined>>();

export function probe_time(display_id: string): Readable<Date | undefined> {
	let store = stores.get(display_id);
	if (store === undefined) {
		store = writable(times.get(display_id));
		stores.set(display_id, store);
	}
	return store;
}

export function last_probe_time(display_id: string): Date | undefined {
	return times.get(display_id);
}

export function note_probe(display_id: string, at = new Date()): void {
	times.set(display_id, at);
	stores.get(display_id)?.set(at);
}
