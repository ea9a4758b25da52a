import { writable, type Writable } from 'svelte/store';

const storage_key = 'wvq-collapsed-groups';

function read(storage: Storage | undefined): Set<string> {
	try {
		const value: unknown = JSON.parse(storage?.getItem(storage_key) ?? '[]');
		return new Set(Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : []);
	} catch {
		return new Set();
	}
}

/**
 * The groups shown collapsed (their header alone), kept in this browser
 * across reloads. A collapsed group draws no cards, so costs nothing.
 */
export function collapsed_group_store(storage: Storage | undefined = globalThis.localStorage): Writable<ReadonlySet<string>> {
	const store = writable<ReadonlySet<string>>(read(storage));
	store.subscribe((ids) => {
		try {
			storage?.setItem(storage_key, JSON.stringify([...ids]));
		} catch {
			// A full or forbidden storage only forgets the folding at the next load.
		}
	});
	return store;
}

export const collapsed_group_ids = collapsed_group_store();

export function toggle_collapsed(id: string, store: Writable<ReadonlySet<string>> = collapsed_group_ids): void {
	store.update((ids) => {
		const next = new Set(ids);
		if (next.has(id)) next.delete(id);
		else next.add(id);
		return next;
	});
}
