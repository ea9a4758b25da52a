import { derived, type Readable } from 'svelte/store';
import { display_names_by_id, kept_live_views, live_store, type FileOnDisplayRecord, type FileRecord, type FolderElement } from '$lib/db';
import { file_row_records, folder_contents, get_file } from '$lib/db/file_queries';
import { folder_type } from '$lib/files/file_types';
import { preview_url } from '$lib/files/preview_urls';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path, selected_file_ids } from '$lib/stores/files';
import { loading_summary, type LoadingSummary } from './file_row';

// The explorer's live views; each is undefined until its query first answers.

// Going back to a folder is the commonest move in a file explorer: the last
// few folders stay watched, so reopening one draws it at once, from memory,
// instead of reading thousands of keys again.
const kept_folder_views = 4;
const folder_view = kept_live_views(folder_contents, kept_folder_views);

/**
 * The entries of the current folder that at least one selected display
 * holds. While a folder's first answer is on its way, the last one stays.
 */
export const current_folder_elements: Readable<FolderElement[] | undefined> = derived(
	[current_file_path, selected_display_ids],
	([path, ids], set) =>
		folder_view(path, ids).subscribe((elements) => {
			if (elements !== undefined) set(elements);
		}),
	undefined as FolderElement[] | undefined
);

/** The selected entries in selection order; keys whose element is gone are left out. */
export async function read_selected_files(keys: readonly string[]): Promise<FileRecord[]> {
	try {
		const elements = await Promise.all(keys.map(get_file));
		return elements.filter((element): element is FileRecord => element !== null);
	} catch (error) {
		console.error('Error on generating selected_files', error);
		return [];
	}
}

export const selected_files: Readable<FileRecord[] | undefined> = live_store(read_selected_files, [selected_file_ids]);

/** Exactly one entry selected, and it is no folder (an entry already gone counts as a file). */
export async function is_one_file_selected(keys: readonly string[]): Promise<boolean> {
	if (keys.length !== 1) return false;
	return (await get_file(keys[0]))?.type !== folder_type;
}

export const one_file_selected: Readable<boolean | undefined> = live_store(is_one_file_selected, [selected_file_ids]);

/** What a row shows about its file across the displays; its preview as stored, or as a URL to show. */
export interface RowData<Preview = string> {
	/** Selected displays that lack this version of the file. */
	missing: string[];
	loading: LoadingSummary;
	/** Display name → creation date, over every display that holds it, in display-id order. */
	dates: Map<string, Date>;
	preview: Preview | null;
}

const by_display_id = (a: FileOnDisplayRecord, b: FileOnDisplayRecord) =>
	a.display_id < b.display_id ? -1 : a.display_id > b.display_id ? 1 : 0;

/**
 * The data of the given files' rows, from one read; `display_names` (id →
 * name) names the dates, so records of deleted displays give none.
 */
export async function read_rows(
	keys: readonly string[],
	display_ids: readonly string[],
	display_names: ReadonlyMap<string, string>
): Promise<Map<string, RowData<Blob>>> {
	const { presences, thumbnails } = await file_row_records(keys);
	const held = new Map<string, FileOnDisplayRecord[]>();
	for (const presence of presences) {
		const list = held.get(presence.file_primary_key);
		if (list === undefined) held.set(presence.file_primary_key, [presence]);
		else list.push(presence);
	}
	const selected = new Set(display_ids);
	const rows = new Map<string, RowData<Blob>>();
	for (const key of keys) {
		const records = (held.get(key) ?? []).sort(by_display_id);
		const holders = new Set(records.map((presence) => presence.display_id));
		const dates = new Map<string, Date>();
		for (const presence of records) {
			const name = display_names.get(presence.display_id);
			if (name !== undefined) dates.set(name, presence.date_created);
		}
		rows.set(key, {
			missing: display_ids.filter((id) => !holders.has(id)),
			loading: loading_summary(records.filter((presence) => selected.has(presence.display_id))),
			dates,
			preview: thumbnails.get(key) ?? null
		});
	}
	return rows;
}

/** The rows with their previews as URLs to show. */
async function with_preview_urls(rows: Map<string, RowData<Blob>>): Promise<Map<string, RowData>> {
	const shown = await Promise.all(
		[...rows].map(async ([key, row]) => [key, { ...row, preview: row.preview && (await preview_url(key, row.preview)) }] as const)
	);
	return new Map(shown);
}

function same_dates(a: Map<string, Date>, b: Map<string, Date>): boolean {
	if (a.size !== b.size) return false;
	for (const [name, date] of a) if (b.get(name)?.getTime() !== date.getTime()) return false;
	return true;
}

/** Whether two reads of a row show the same. */
function same_row(a: RowData, b: RowData): boolean {
	return (
		a.preview === b.preview &&
		a.loading.is_loading === b.loading.is_loading &&
		a.loading.total_percentage === b.loading.total_percentage &&
		a.missing.length === b.missing.length &&
		a.missing.every((id, i) => id === b.missing[i]) &&
		same_dates(a.dates, b.dates)
	);
}

/**
 * The next read with the rows that did not change taken from the last one,
 * or the last one itself when nothing changed: a row is drawn again only
 * when what it shows changed.
 */
export function keep_unchanged_rows(last: Map<string, RowData>, next: Map<string, RowData>): Map<string, RowData> {
	let changed = last.size !== next.size;
	const kept = new Map<string, RowData>();
	for (const [key, row] of next) {
		const before = last.get(key);
		const same = before !== undefined && same_row(before, row);
		if (!same) changed = true;
		kept.set(key, same ? before : row);
	}
	return changed ? kept : last;
}

/**
 * Keeps `set` supplied with the data of the given files' rows as the cache,
 * the display selection and the displays' names change: one live query for
 * all of them, so a row costs no query of its own. A read may still bring
 * rows that look as before (a write to another file of the same rows): pass
 * each through keep_unchanged_rows. Returns the stop.
 */
export function watch_rows(keys: readonly string[], set: (rows: Map<string, RowData>) => void): () => void {
	let latest = 0;
	const rows_read = live_store(
		(ids, names) => (names === undefined ? undefined : read_rows(keys, ids, names)),
		[selected_display_ids, display_names_by_id]
	);
	return rows_read.subscribe((rows) => {
		if (rows === undefined) return;
		// A slow preview must not let an older read overwrite a newer one.
		const read = ++latest;
		void with_preview_urls(rows).then((shown) => {
			if (read === latest) set(shown);
		});
	});
}

/** The start of the hint shown in an empty folder; the upload button's icon follows it. */
export function empty_folder_text(selected_count: number): string {
	return selected_count === 1
		? 'Es existieren keine Dateien auf dem ausgewählten Bildschirm im aktuellen Ordner. Klicke auf '
		: 'Es existieren keine Dateien auf den ausgewählten Bildschirmen im aktuellen Ordner. Klicke auf ';
}
