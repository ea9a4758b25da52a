// What the delete and rename dialogs do on confirm. Both act on what the
// dialog showed: the entries and the displays selected when it opened, not
// whatever is selected by the time the operator confirms.
import { make_file_primary_key, type DisplayRecord, type FileRecord } from '$lib/db';
import { folder_paths_of, move_entry_records } from '$lib/db/entry_records';
import { refresh_folder_on } from '$lib/files/navigation';
import { for_files_per_display, remove_entries, rename_entry } from '$lib/files/operations';
import { cancel_transfers } from '$lib/files/transfers/queue';
import { notifications } from '$lib/stores/notifications';

export const uploads_cancelled_title = 'Hochladen abgebrochen';

/** What a dialog acts on, taken when it opens. */
export interface DialogTargets {
	/** The folder shown. */
	path: string;
	keys: string[];
	display_ids: string[];
}

/**
 * Uploads queued (or running) into the deleted folders, or below them, on
 * these displays are cancelled first: they would make the folder again.
 */
async function cancel_uploads_below(folders: readonly string[], display_ids: readonly string[]): Promise<void> {
	if (folders.length === 0) return;
	const cancelled = await cancel_transfers(
		(task) =>
			task.data.type === 'upload' &&
			display_ids.includes(task.display.id) &&
			folders.some((folder) => task.path.startsWith(folder))
	);
	if (cancelled.length === 0) return;
	const names = [...new Set(cancelled.map((task) => `"${task.path}${task.file_name}"`))];
	notifications.push('info', uploads_cancelled_title, `Der Zielordner wurde gelöscht:\n${names.join('\n')}`);
}

/** Deletes the entries on each of the displays that holds them, then lists the folder there again. */
export async function delete_entries({ path, keys, display_ids }: DialogTargets): Promise<void> {
	await cancel_uploads_below(folder_paths_of(keys), display_ids);
	await for_files_per_display(keys, display_ids, (display, names) => remove_entries(display.ip, path, names));
	await refresh_folder_on(display_ids, path);
}

async function rename_one(display: DisplayRecord, element: FileRecord, new_name: string): Promise<void> {
	if (!(await rename_entry(display.ip, element.path, element.name, new_name))) return;
	await move_entry_records(display.id, [{ from: element, to: { path: element.path, name: new_name } }]);
}

/**
 * Renames the entry on every display that holds it, side by side. Each
 * display's cache follows the moment its command succeeded, so an action
 * right after the rename finds the new name on all of them.
 */
export async function rename_on_displays(element: FileRecord, new_name: string, display_ids: readonly string[]): Promise<void> {
	if (new_name !== element.name) {
		const runs: Promise<void>[] = [];
		await for_files_per_display([make_file_primary_key(element)], display_ids, (display, names) => {
			// A display holding more than the one entry is no rename target.
			if (names.length === 1) runs.push(rename_one(display, element, new_name));
		});
		await Promise.all(runs);
	}
	await refresh_folder_on(display_ids, element.path);
}
