import { db } from './database';
import { registry_of, type StoredRegistry } from './registry_document';

/** The registry as the tables hold it now, without status and preview. */
export async function read_registry(): Promise<StoredRegistry> {
	return db.transaction('r', db.displays, db.display_groups, async () =>
		registry_of(await db.display_groups.toArray(), await db.displays.toArray())
	);
}

/**
 * Makes the tables hold this registry, keeping the state and preview of the
 * displays they had already: after a merge with what another window saved.
 * Displays that are no longer listed lose their preview.
 */
export async function adopt_registry(registry: StoredRegistry): Promise<void> {
	const released = await db.transaction('rw', db.displays, db.display_groups, async () => {
		const wanted = new Set(registry.displays.map((display) => display.id));
		const gone = (await db.displays.toArray()).filter((display) => !wanted.has(display.id));
		await db.displays.bulkDelete(gone.map((display) => display.id));
		await db.display_groups.clear();
		await db.display_groups.bulkAdd(registry.groups.map(({ id, position, name }) => ({ id, position, name: name ?? null })));
		for (const display of registry.displays) {
			const present = await db.displays.get(display.id);
			if (present === undefined) {
				await db.displays.add({ ...display, preview: { currently_updating: false, url: null }, status: null });
			} else {
				// A new address is another PC: the next pass decides its state.
				const status = present.ip === display.ip ? present.status : null;
				await db.displays.put({ ...present, ...display, status });
			}
		}
		return gone.flatMap((display) => (display.preview.url ? [display.preview.url] : []));
	});
	released.forEach((url) => URL.revokeObjectURL(url));
}
