import { agent_shell_command, check_shell_result, report_display_failure, shell_reply, type api_result } from '$lib/api';
import {
	db,
	make_file_primary_key,
	presences_in_folder,
	purge_orphan_files,
	remove_files_from_display,
	store_thumbnails,
	type DisplayRecord,
	type FileRecord
} from '$lib/db';
import { folder_paths_of, remove_records_below } from '$lib/db/entry_records';
import { folder_change_mark, folder_left_since } from '$lib/db/folder_changes';
import { folder_type } from './file_types';
import { one_run_per_key } from './one_run_per_key';
import { shell_quote } from './shell_quote';
import { preview_image } from './thumbnails';

/** One entry of a folder as a display lists it. */
export interface ListingEntry {
	folder_element: FileRecord;
	date_created: Date;
}

/** Listing output that is no listing: the display runs something else than we sent. */
export class ListingFormatError extends Error {
	constructor(ip: string, path: string, line: string) {
		super(`Listing of ${path} on ${ip} is no listing: ${line}`);
		this.name = 'ListingFormatError';
	}
}

// A fixed handful of processes whatever the number of entries: find names
// every entry behind "./" ending it with NUL, the one byte no name can hold,
// and bash's mapfile keeps them whole. One `file` and one `stat` (through
// xargs, which only splits very long lists, in order) describe all of them
// at once; neither prints a line break inside an entry's answer, so their
// outputs are read line by line. One jq then pairs the three lists: its raw
// input is the two answers and the names, NUL-separated, and every value
// leaves JSON-escaped, one object per line. Where the file system keeps no
// birth time, stat prints "-" and the modification time stands in.
// A display that lacks one of these tools must fail the listing, not pass
// it as an empty folder (which would drop its cached entries): each command
// substitution's failure ends the script with its status, and pipefail
// carries a failed find's or jq's status out of the pipelines.
// The jq program: names, types and stat lines by position, one object each.
const pair_lists = [
	'split("\\u0000")',
	'| (.[0] | split("\\n")) as $types',
	'| (.[1] | split("\\n") | map(split("\\t"))) as $stats',
	'| .[2:] | to_entries[] | $stats[.key] as $s',
	'| {name: .value, type: $types[.key], size: $s[0], created: (if $s[1] == "-" then $s[2] else $s[1] end)}'
].join(' ');
const list_entries = [
	"find . -mindepth 1 -maxdepth 1 -print0 | { mapfile -d '' names;",
	'[ ${#names[@]} -gt 0 ] || exit 0;',
	"types=$(printf '%s\\0' \"${names[@]}\" | xargs -0 file -b --mime-type --) || exit;",
	"stats=$(printf '%s\\0' \"${names[@]}\" | xargs -0 stat --printf '%s\\t%w\\t%y\\n' --) || exit;",
	"{ printf '%s\\0%s' \"$types\" \"$stats\"; printf '\\0%s' \"${names[@]}\"; } |",
	`jq -Rsc '${pair_lists}'; }`
].join(' ');

/**
 * The shell command that lists the direct entries of a folder path
 * ("/a/b/"). A folder that is not there lists as empty: it left the
 * display, and so did everything the cache held below it.
 */
export function listing_script(path: string): string {
	const folder = shell_quote('.' + path);
	return `set -o pipefail; cd ${folder} || { [ -e ${folder} ] || [ -L ${folder} ] || exit 0; exit 1; }; ${list_entries}`;
}

// stat prints "2024-05-01 12:34:56.123456789 +0200": local date and time, up
// to nine fractional digits (of which a Date keeps three), and the offset.
const stat_time = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2})(?:\.(\d+))? ([+-]\d{2})(\d{2})$/;

export function parse_stat_time(text: string): Date {
	const match = stat_time.exec(text.trim());
	if (match === null) return new Date(text);
	const [, date, time, fraction = '', offset_hours, offset_minutes] = match;
	const milliseconds = fraction.padEnd(3, '0').slice(0, 3);
	return new Date(`${date}T${time}.${milliseconds}${offset_hours}:${offset_minutes}`);
}

interface ListedObject {
	name: string;
	type: string;
	size: string;
	created: string;
}

function is_listed_object(value: unknown): value is ListedObject {
	if (value === null || typeof value !== 'object') return false;
	const record = value as Record<string, unknown>;
	return ['name', 'type', 'size', 'created'].every((key) => typeof record[key] === 'string');
}

// What a line needs to be an entry at all. A tool that printed nothing (or
// a complaint) must not become a size of 0 or an invalid date in the cache.
const listed_name = /^\.\/[^]/;
const listed_size = /^\d+$/;

/** One line of the listing as an entry (its name still behind "./"); throws when it is none. */
function parse_line(ip: string, path: string, line: string): { name: string; entry: ListingEntry } {
	let value: unknown;
	try {
		value = JSON.parse(line);
	} catch {
		throw new ListingFormatError(ip, path, line);
	}
	if (!is_listed_object(value)) throw new ListingFormatError(ip, path, line);
	const date_created = parse_stat_time(value.created);
	if (
		!listed_name.test(value.name) ||
		value.type === '' ||
		!listed_size.test(value.size) ||
		Number.isNaN(date_created.getTime())
	) {
		throw new ListingFormatError(ip, path, line);
	}
	// A folder's own size is its bookkeeping (4,096 bytes on one display,
	// 12,288 on another): folders are told apart by path and name alone, so
	// one folder is one element on every display that holds it.
	const size = value.type === folder_type ? 0 : Number(value.size);
	const folder_element = { path, name: value.name.slice(2), type: value.type, size, thumbnail: null };
	return { name: value.name, entry: { folder_element, date_created } };
}

/**
 * Turns the agent's answer to `listing_script` into entries; null when the
 * listing failed (unreachable display, missing folder, failed script), the
 * last two reported by the shell check as usual.
 * Throws ListingFormatError when the output is no listing at all, or a
 * line of it no complete entry.
 */
export function parse_listing(
	ip: string,
	path: string,
	command: string,
	result: api_result
): ListingEntry[] | null {
	const reply = shell_reply(result);
	if (reply === null) return null;
	const stdout = (reply.stdout ?? '').trim();
	if (reply.exitCode === 0 && stdout === '') return [];
	if (check_shell_result(ip, reply, command)) return null;
	const entries: ListingEntry[] = [];
	for (const line of stdout.split('\n')) {
		if (line === '') continue;
		const { name, entry } = parse_line(ip, path, line);
		// "./.name": hidden entries stay out of the cache.
		if (name[2] === '.') continue;
		entries.push(entry);
	}
	return entries;
}

/** A display that has not answered a listing in this time counts as not answering. */
export const listing_timeout_ms = 30_000;

/** The direct entries of a folder on one display, or null on failure. */
export async function list_folder(ip: string, path: string): Promise<ListingEntry[] | null> {
	const command = listing_script(path);
	return parse_listing(ip, path, command, await agent_shell_command(ip, command, { timeout_ms: listing_timeout_ms }));
}

/** Cached entries of one folder on one display: file key → a transfer is running. */
async function cached_entries(display_id: string, path: string): Promise<Map<string, boolean>> {
	const presences = await presences_in_folder(display_id, path);
	return new Map(presences.map((presence) => [presence.file_primary_key, presence.loading_data !== null]));
}

// Previews are stored a batch at a time: each write is a transaction of its
// own, which for thousands of files must not happen once per preview. The
// first batch is small, so the first previews show soon; later ones grow.
const first_thumbnail_batch = 25;
const largest_thumbnail_batch = 400;

/** The notice after the first failed preview of a listing: how many more failed. */
function further_previews_failed(count: number): string {
	return count === 1
		? 'Die Vorschau einer weiteren Datei konnte nicht geladen werden.'
		: `Die Vorschauen von ${count} weiteren Dateien konnten nicht geladen werden.`;
}

async function fetch_thumbnails(ip: string, path: string, elements: FileRecord[]): Promise<void> {
	const batch: { element: FileRecord; image: Blob }[] = [];
	let batch_size = first_thumbnail_batch;
	// The first failure is shown as it is; a folder of thousands of files
	// whose previews fail must not put a toast on screen for each, so the
	// others are counted into one notice at the end.
	let failures = 0;
	for (const element of elements) {
		try {
			const { image, failed } = await preview_image(ip, path, element, failures > 0);
			if (failed) failures += 1;
			if (image !== null) batch.push({ element, image });
		} catch (error) {
			console.error('Thumbnail fetch failed', ip, path + element.name, error);
		}
		if (batch.length >= batch_size) {
			await store_thumbnails(batch.splice(0));
			batch_size = Math.min(batch_size * 2, largest_thumbnail_batch);
		}
	}
	await store_thumbnails(batch);
	if (failures > 1) report_display_failure(ip, further_previews_failed(failures - 1), [`Ordner: ${path}`]);
}

// IndexedDB runs write transactions over the same tables in the order they
// were opened, and a read opened later waits behind all of them. When three
// displays answer a listing of thousands of files at once, the explorer's
// read of that folder would wait for all three writes, and Dexie drops a
// live read that a write overtakes. So listings are stored one at a time,
// with a turn of the event loop between them in which a live view that the
// last write woke opens its read first: the folder is drawn after the first
// display's write, not after the last one.
let last_store: Promise<unknown> = Promise.resolve();
const next_turn = () => new Promise((resolve) => setTimeout(resolve, 0));

function one_store_at_a_time<T>(store: () => Promise<T>): Promise<T> {
	const stored = last_store.then(store);
	// Dexie wakes live queries in a timer of its own after a commit; the
	// second turn comes after it.
	last_store = stored.then(next_turn, next_turn).then(next_turn);
	return stored;
}

/**
 * Writes one listing's changes in one transaction, so the explorer's live
 * query runs once for the whole folder instead of once per entry, and no
 * view ever sees an element that no display holds.
 */
function store_listing(
	display_id: string,
	new_entries: ListingEntry[],
	deleted_keys: string[],
	gone: () => boolean
): Promise<FileRecord[]> {
	return one_store_at_a_time(() =>
		db.transaction('rw', db.files, db.files_on_display, async () => {
			// Checked in the write's own turn: a rename may have come while it waited.
			if (gone()) return [];
			// An element another display holds already keeps its record and its
			// preview: only elements new to the cache are written and previewed.
			const elements = new_entries.map((entry) => entry.folder_element);
			// One read of the folder's keys, not a look-up per entry.
			const folders = [...new Set(elements.map((element) => element.path))];
			const stored = new Set(
				(await db.files.where('path').anyOf(folders).primaryKeys()).map(([path, name, size, type]) =>
					make_file_primary_key({ path, name, size, type })
				)
			);
			const fresh = elements.filter((element) => !stored.has(make_file_primary_key(element)));
			await db.files.bulkAdd(fresh);
			await db.files_on_display.bulkPut(
				new_entries.map((entry) => ({
					display_id,
					file_primary_key: make_file_primary_key(entry.folder_element),
					loading_data: null,
					date_created: entry.date_created
				}))
			);
			if (deleted_keys.length > 0) {
				await remove_files_from_display(display_id, deleted_keys);
				// A folder that left the display took its contents along.
				await remove_records_below(display_id, folder_paths_of(deleted_keys));
				await purge_orphan_files();
			}
			return fresh;
		})
	);
}

/**
 * Merges one display's listing of one folder into the file cache: new
 * entries are written (new folders listed in turn, depth first), vanished
 * ones removed unless a transfer is still writing them. A failed listing
 * leaves the cache as it was; a ListingFormatError aborts the whole walk.
 * A folder that did not change writes nothing.
 */
async function list_and_merge(display: Pick<DisplayRecord, 'id' | 'ip'>, path: string): Promise<void> {
	// The cache as it was before the display was asked: a transfer that ends
	// while the listing is on its way is not in that listing, and must not
	// count as deleted because its record no longer says loading.
	const mark = folder_change_mark();
	const gone = () => folder_left_since(display.id, path, mark);
	const cached = await cached_entries(display.id, path);
	const listing = await list_folder(display.ip, path);
	// The folder was renamed or deleted while it was listed: the listing describes a place that is gone.
	if (listing === null || gone()) return;
	const listed_keys = new Set(listing.map((entry) => make_file_primary_key(entry.folder_element)));
	const new_entries = listing.filter((entry) => !cached.has(make_file_primary_key(entry.folder_element)));
	const deleted_keys = [...cached]
		.filter(([key, loading]) => !listed_keys.has(key) && !loading)
		.map(([key]) => key);
	if (new_entries.length === 0 && deleted_keys.length === 0) return;

	const fresh = await store_listing(display.id, new_entries, deleted_keys, gone);
	if (gone()) return;
	for (const entry of new_entries) {
		const element = entry.folder_element;
		if (element.type === folder_type) await refresh_folder(display, path + element.name + '/');
	}
	// Previews come after the listing, so the explorer shows names first.
	if (fresh.length > 0) setTimeout(() => void fetch_thumbnails(display.ip, path, fresh), 0);
}

/**
 * Brings the cache of one display's folder up to date (see list_and_merge).
 * At most one listing per display and folder runs at a time; a refresh
 * asked for while one runs gets one more listing after it, shared with
 * every other refresh asked for meanwhile.
 */
export const refresh_folder: (display: Pick<DisplayRecord, 'id' | 'ip'>, path?: string) => Promise<void> =
	one_run_per_key(
		(display, path = '/') => JSON.stringify([display.id, display.ip, path]),
		(display, path = '/') => list_and_merge(display, path)
	);
