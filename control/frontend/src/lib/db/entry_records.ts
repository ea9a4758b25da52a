// What the cache does when an entry leaves a display or moves on it: a
// folder takes everything below it along, on that display only.
import { selected_file_ids } from '$lib/stores/files';
import { update_selection } from '$lib/stores/selection';
import {
	db,
	make_file_primary_key,
	parse_file_primary_key,
	type FileCompoundKey,
	type FileOnDisplayRecord
} from './database';
import {
	files_with_path_and_name,
	presences_with_key_prefix,
	purge_orphan_files,
	remove_files_from_display
} from './file_cache';
import { folder_left } from './folder_changes';

const folder_type = 'inode/directory';

/**
 * One display's presence records of everything at or below a folder path
 * ("/a/b/"): every such file key begins with the JSON text of a path that
 * begins with it, so one range of the primary key holds them all.
 */
function presences_below(display_id: string, folder_path: string): Promise<FileOnDisplayRecord[]> {
	return presences_with_key_prefix(display_id, '[' + JSON.stringify(folder_path).slice(0, -1)).toArray();
}

/** The folder paths of the folders among these file keys ("/a/" + "b" → "/a/b/"). */
export function folder_paths_of(keys: readonly string[]): string[] {
	return keys
		.map(parse_file_primary_key)
		.filter(([, , , type]) => type === folder_type)
		.map(([path, name]) => `${path}${name}/`);
}

/**
 * Removes one display's records of everything below these folders (their
 * own records are the caller's). Call inside a transaction over files and
 * files_on_display to join it; orphans are left to purge_orphan_files.
 */
export async function remove_records_below(display_id: string, folder_paths: readonly string[]): Promise<void> {
	for (const folder_path of folder_paths) {
		folder_left(display_id, folder_path);
		const keys = (await presences_below(display_id, folder_path)).map((presence) => presence.file_primary_key);
		await remove_files_from_display(display_id, keys);
	}
}

export interface EntryPlace {
	/** Folder path, "/a/". */
	path: string;
	name: string;
}

/** Where an entry was, and where it is now. */
export interface EntryMove {
	from: EntryPlace;
	to: EntryPlace;
}

/**
 * Entries were moved or renamed on one display (its command said so): their
 * records there, and for a folder those of everything below it, move to the
 * new place at once, keeping dates and previews. The other displays keep
 * theirs. Until the next listing the cache then already shows the display
 * as it is, so an action right after the change finds an entry under its
 * new name everywhere the change ran. All moves of one command share one
 * transaction and one purge of orphans, however many entries it moved.
 */
export async function move_entry_records(display_id: string, moves: readonly EntryMove[]): Promise<void> {
	if (moves.length === 0) return;
	const moved: string[] = [];
	await db.transaction('rw', db.files, db.files_on_display, async () => {
		const move = async (presence: FileOnDisplayRecord, path: string, name: string) => {
			const [old_path, old_name, size, type] = parse_file_primary_key(presence.file_primary_key);
			const element = await db.files.get([old_path, old_name, size, type] as FileCompoundKey);
			if (element === undefined) return;
			const target = { ...element, path, name };
			if ((await db.files.get([path, name, size, type])) === undefined) await db.files.add(target);
			await db.files_on_display.put({ ...presence, file_primary_key: make_file_primary_key(target) });
			await db.files_on_display.delete([display_id, presence.file_primary_key]);
			moved.push(presence.file_primary_key);
		};
		for (const { from, to } of moves) {
			for (const version of await files_with_path_and_name(from.path, from.name)) {
				const presence = await db.files_on_display.get([display_id, make_file_primary_key(version)]);
				if (presence === undefined) continue;
				if (version.type === folder_type) {
					const old_prefix = `${from.path}${from.name}/`;
					folder_left(display_id, old_prefix);
					const new_prefix = `${to.path}${to.name}/`;
					for (const below of await presences_below(display_id, old_prefix)) {
						const [path, name] = parse_file_primary_key(below.file_primary_key);
						await move(below, new_prefix + path.slice(old_prefix.length), name);
					}
				}
				await move(presence, to.path, to.name);
			}
		}
	});
	for (const key of moved) update_selection(selected_file_ids, key, 'deselect');
	await purge_orphan_files();
}
