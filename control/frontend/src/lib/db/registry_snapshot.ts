import { db } from './database';
import { registry_of, type StoredRegistry } from './registry_document';

/** The registry as the tables hold it now, without status and preview. */
export async function read_registry(): Promise<StoredRegistry> {
	return db.transaction('r', db.displays, db.display_groups, async () =>
		registry_of(await db.display_groups.toArray(), await db.displays.toArray())
	);
}

/**
 * Writes a stored registry into empty tables, in one transaction so that the
 * list and the poller see all of it or nothing. Tables that hold anything
 * (after a reload, or an operator who was quicker) are left alone: false.
 */
export function restore_registry(registry: StoredRegistry): Promise<boolean> {
	return db.transaction('rw', db.displays, db.display_groups, async () => {
		if ((await db.displays.count()) > 0 || (await db.display_groups.count()) > 0) return false;
		await db.display_groups.bulkAdd(registry.groups.map(({ id, position }) => ({ id, position })));
		await db.displays.bulkAdd(
			registry.displays.map((display) => ({
				...display,
				preview: { currently_updating: false, url: null },
				status: null
			}))
		);
		return true;
	});
}
