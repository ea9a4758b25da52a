import { selected_file_ids } from '$lib/stores/files';
import { update_selection } from '$lib/stores/selection';
import {
	db,
	make_file_primary_key,
	parse_file_primary_key,
	type FileCompoundKey,
	type FileOnDisplayRecord,
	type FileRecord
} from './database';

// Every version of one entry, through a range over the leading pair of the
// compound primary key: [path, name] sorts before every key that extends it,
// and an array in third place after every size. (Dexie's own range for the
// pair repeats one array object, which strict IndexedDB rejects.)
export function files_with_path_and_name(path: string, name: string): Promise<FileRecord[]> {
	return db.files.where(':id').between([path, name], [path, name, []]).toArray();
}

/** One display's presence records whose file key begins with `prefix`: one range of the primary key. */
export function presences_with_key_prefix(display_id: string, prefix: string) {
	return db.files_on_display.where(':id').between([display_id, prefix], [display_id, prefix + '\uffff']);
}

/**
 * The presence records of one display for the elements of one folder. Every
 * file key of a folder's element begins with the same text (the JSON array
 * opened with the path), so one range of the primary key holds them all: one
 * read however many files the folder has, not one per file.
 */
export function presences_of_folder(display_id: string, path: string) {
	return presences_with_key_prefix(display_id, `[${JSON.stringify(path)},`);
}

export function presences_in_folder(display_id: string, path: string): Promise<FileOnDisplayRecord[]> {
	return presences_of_folder(display_id, path).toArray();
}

export async function remove_file_from_display(display_id: string, key: string): Promise<void> {
	const presence = await db.files_on_display.get([display_id, key]);
	if (presence === undefined) return;
	// A selected entry that vanishes from the view must not stay a target of
	// the next file operation.
	update_selection(selected_file_ids, key, 'deselect');
	await db.files_on_display.delete([display_id, key]);
}

/** Removes many presence records of one display at once (one write; call inside a transaction to join it). */
export async function remove_files_from_display(display_id: string, keys: string[]): Promise<void> {
	// Selected entries that vanish from the view must not stay targets of
	// the next file operation.
	for (const key of keys) update_selection(selected_file_ids, key, 'deselect');
	await db.files_on_display.bulkDelete(keys.map((key) => [display_id, key]));
}

/**
 * Stores preview images in their folder elements, all in one write. Only
 * into elements that still exist: a listing may have dropped one while its
 * preview was on its way, and it must not come back as an orphan.
 */
export async function store_thumbnails(
	entries: { element: Pick<FileRecord, 'path' | 'name' | 'size' | 'type'>; image: Blob }[]
): Promise<void> {
	if (entries.length === 0) return;
	await db.files.bulkUpdate(
		entries.map(({ element, image }) => ({
			key: [element.path, element.name, element.size, element.type] as FileCompoundKey,
			changes: { thumbnail: image }
		}))
	);
}

export function purge_orphan_files(): Promise<void> {
	// Read and delete in one transaction: a refresh that stores a new element
	// and its presence record in between would otherwise lose the element.
	return db.transaction('rw', db.files, db.files_on_display, async () => {
		const held = (await db.files_on_display.orderBy('file_primary_key').uniqueKeys()) as string[];
		await db.files.where(':id').noneOf(held.map(parse_file_primary_key)).delete();
	});
}

export async function forget_display_files(display_id: string): Promise<void> {
	const keys = (await db.files_on_display
		.where('display_id')
		.equals(display_id)
		.toArray()).map((presence) => presence.file_primary_key);
	await remove_files_from_display(display_id, keys);
	await purge_orphan_files();
}
