import { writable, type Readable } from 'svelte/store';

// When each display last answered a probe, for the status label's tooltip.
// Memory of this page only: after a reload the next pass fills it again.
const times = writable<Record<string, Date>>({});

export const last_probe_times: Readable<Record<string, Date>> = { subscribe: times.subscribe };

export function note_probe(display_id: string, at = new Date()): void {
	times.update((known) => ({ ...known, [display_id]: at }));
}
