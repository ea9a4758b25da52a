import {
	db,
	make_file_primary_key,
	parse_file_primary_key,
	type DisplayRecord,
	type FileOnDisplayRecord,
	type FileRecord,
	type FolderElement
} from './database';
import { files_with_path_and_name, presences_of_folder } from './file_cache';

const folder_type = 'inode/directory';

// Base sensitivity: "apfel", "Apfel" and "Äpfel" sort as one name, as
// operators expect from a file manager.
const name_collator = new Intl.Collator(undefined, { sensitivity: 'base' });

/** The file keys of one display's presence records in a folder, in one sweep of the key range. */
function presence_keys_in_folder(display_id: string, path: string): Promise<string[]> {
	return presences_of_folder(display_id, path)
		.primaryKeys()
		.then((keys) => keys.map(([, key]) => key));
}

/**
 * A folder's elements that at least one of the displays holds: folders
 * first, then by name. Read from the presence records' keys alone, which
 * hold the element's whole key: a folder of thousands of files costs no
 * element records and no preview images, and a preview stored later does
 * not make a live view read the folder again.
 */
export async function folder_contents(path: string, display_ids: readonly string[]): Promise<FolderElement[]> {
	if (display_ids.length === 0) return [];
	const held_per_display = await Promise.all(display_ids.map((display_id) => presence_keys_in_folder(display_id, path)));
	return [...new Set(held_per_display.flat())]
		.map((key) => {
			const [path, name, size, type] = parse_file_primary_key(key);
			return { path, name, size, type };
		})
		.sort(
			(a, b) =>
				Number(b.type === folder_type) - Number(a.type === folder_type) ||
				name_collator.compare(a.name, b.name)
		);
}

/** The folder element of a file key, or null; a malformed key finds nothing. */
export async function get_file(key: string): Promise<FileRecord | null> {
	let compound;
	try {
		compound = parse_file_primary_key(key);
	} catch {
		return null;
	}
	if (!Array.isArray(compound) || compound.length !== 4) return null;
	return (await db.files.get(compound)) ?? null;
}

/** The given displays that hold no presence record of the element. */
export async function missing_on_displays(
	element: Pick<FileRecord, 'path' | 'name' | 'size' | 'type'>,
	display_ids: readonly string[]
): Promise<string[]> {
	const key = make_file_primary_key(element);
	const presences = await db.files_on_display.bulkGet(display_ids.map((id) => [id, key]));
	return display_ids.filter((_, i) => presences[i] === undefined);
}

/** What a list shows about some of its files, read at once (see file_row_records). */
export interface FileRowRecords {
	/** Every presence record of the files, on any display. */
	presences: FileOnDisplayRecord[];
	/** File key → its stored preview; files without one are left out. */
	thumbnails: Map<string, Blob>;
}

/**
 * The presence records and previews of many files in one read, for the rows
 * a list draws: one query however many rows, so a list of thousands of
 * files costs the same few reads as one of ten. It reads no display record,
 * so a display's state being written does not make a live read run again.
 */
export async function file_row_records(keys: readonly string[]): Promise<FileRowRecords> {
	if (keys.length === 0) return { presences: [], thumbnails: new Map() };
	const [presences, elements] = await Promise.all([
		db.files_on_display.where('file_primary_key').anyOf([...keys]).toArray(),
		db.files.bulkGet(keys.map(parse_file_primary_key))
	]);
	const thumbnails = new Map<string, Blob>();
	elements.forEach((element, i) => {
		if (element?.thumbnail) thumbnails.set(keys[i], element.thumbnail);
	});
	return { presences, thumbnails };
}

/**
 * Of the given displays, those that hold the folder (missing = false) or
 * lack it (missing = true), in the given order. A folder the cache does not
 * know counts as held by all of them; the root is never asked about.
 */
export async function displays_by_folder_presence(
	path: string,
	display_ids: readonly string[],
	missing: boolean
): Promise<DisplayRecord[]> {
	if (path === '/') return [];
	const segments = path.split('/');
	// "/a/b/" splits into ["", "a", "b", ""]
	const name = segments[segments.length - 2];
	const parent = segments.slice(0, -2).join('/') + '/';
	// A folder's own size is its bookkeeping (ext4 grows it with its entries,
	// other file systems count otherwise): every version of it is the folder.
	const versions = (await files_with_path_and_name(parent, name))
		.filter((element) => element.type === folder_type)
		.map(make_file_primary_key);
	const displays = (await db.displays.bulkGet([...display_ids])).filter(
		(display): display is DisplayRecord => display !== undefined
	);
	if (versions.length === 0) return displays;
	const holders = new Set(
		(await db.files_on_display.where('file_primary_key').anyOf(versions).toArray()).map((presence) => presence.display_id)
	);
	return displays.filter((display) => holders.has(display.id) !== missing);
}
