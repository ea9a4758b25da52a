import { db, type DisplayRecord, type FileOnDisplayRecord, type FileRecord } from '$lib/db';
import { get_file } from '$lib/db/file_queries';
import type { ShortDisplay } from './task';

export interface FileSource {
	file_on_display: FileOnDisplayRecord;
	file: FileRecord;
	short_display_with_file: ShortDisplay;
	/** The online given displays that lack this version, in the given order. */
	short_displays_without_file: ShortDisplay[];
}

function is_complete(presence: FileOnDisplayRecord): boolean {
	return presence.loading_data === null || presence.loading_data.type === 'sync_download';
}

/**
 * Where to read a file version from: the first online display (by id) among
 * the given ones that holds it. Null when none does, or the element is gone.
 */
export async function find_file_source(key: string, display_ids: readonly string[]): Promise<FileSource | null> {
	const online = new Map<string, DisplayRecord>();
	for (const display of await db.displays.bulkGet([...display_ids])) {
		if (display !== undefined && display.status === 'app_online') online.set(display.id, display);
	}
	const presences = (await db.files_on_display.where('file_primary_key').equals(key).toArray())
		.filter((presence) => online.has(presence.display_id))
		.sort((a, b) => (a.display_id < b.display_id ? -1 : a.display_id > b.display_id ? 1 : 0));
	// A display still receiving the file holds only part of it: it can't be
	// read from, and it doesn't lack the file either.
	const holders = presences.filter((presence) => is_complete(presence));
	if (holders.length === 0) return null;
	const source = online.get(holders[0].display_id)!;
	if (!source.ip) return null;
	const holder_ids = new Set(presences.map((presence) => presence.display_id));
	const lacking: ShortDisplay[] = [];
	for (const id of new Set(display_ids)) {
		const display = online.get(id);
		if (display !== undefined && !holder_ids.has(id)) lacking.push({ id, ip: display.ip });
	}
	const file = await get_file(key);
	if (file === null) return null;
	return {
		file_on_display: holders[0],
		file,
		short_display_with_file: { id: source.id, ip: source.ip },
		short_displays_without_file: lacking
	};
}
