import type { Readable } from 'svelte/store';
import { db, live_store, type FileRecord, type FolderElement } from '$lib/db';
import { creation_dates, folder_contents, get_file } from '$lib/db/file_queries';
import { folder_type } from '$lib/files/file_types';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path, selected_file_ids } from '$lib/stores/files';
import { loading_summary, type LoadingSummary } from './file_row';

// The explorer's live views; each is undefined until its query first answers.

/** The entries of the current folder that at least one selected display holds. */
export const current_folder_elements: Readable<FolderElement[] | undefined> = live_store(folder_contents, [
	current_file_path,
	selected_display_ids
]);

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

/** What a row shows about a file across the displays. */
export interface RowPresence {
	/** Selected displays that lack this version of the file. */
	missing: string[];
	loading: LoadingSummary;
	/** Display name → creation date, over every display that holds it. */
	dates: Map<string, Date>;
}

// One query per row over the file's presence records, so a transfer's
// progress written for one file redraws that row alone.
export async function read_row_presence(key: string, display_ids: readonly string[]): Promise<RowPresence> {
	const presences = await db.files_on_display.where('file_primary_key').equals(key).toArray();
	const holders = new Set(presences.map((presence) => presence.display_id));
	const selected = new Set(display_ids);
	return {
		missing: display_ids.filter((id) => !holders.has(id)),
		loading: loading_summary(presences.filter((presence) => selected.has(presence.display_id))),
		dates: await creation_dates(key)
	};
}

export function row_presence(key: string): Readable<RowPresence | undefined> {
	return live_store((ids) => read_row_presence(key, ids), [selected_display_ids]);
}

/** The start of the hint shown in an empty folder; the upload button's icon follows it. */
export function empty_folder_text(selected_count: number): string {
	return selected_count === 1
		? 'Es existieren keine Dateien auf dem ausgewählten Bildschirm im aktuellen Ordner. Klicke auf '
		: 'Es existieren keine Dateien auf den ausgewählten Bildschirmen im aktuellen Ordner. Klicke auf ';
}
