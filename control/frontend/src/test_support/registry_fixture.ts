import type { StoredRegistry } from '$lib/db/registry_document';

/** Two groups whose order differs from their id order, in screen order. */
export const stored_registry: StoredRegistry = {
	version: 1,
	groups: [
		{ id: 'g2', position: 0 },
		{ id: 'g1', position: 1 }
	],
	displays: [
		{ id: 'd3', name: 'Keller', ip: '127.0.0.200', mac: null, group_id: 'g2', position: 0 },
		{ id: 'd1', name: 'Foyer', ip: '127.0.0.2', mac: 'D4:81:A6:C4:BF:3F', group_id: 'g1', position: 0 },
		{ id: 'd2', name: 'Saal', ip: '127.0.0.3', mac: null, group_id: 'g1', position: 1 }
	]
};

export const empty_registry: StoredRegistry = { version: 1, groups: [], displays: [] };
