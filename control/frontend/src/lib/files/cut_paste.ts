import { get } from 'svelte/store';
import { db, parse_file_primary_key, type DisplayRecord } from '$lib/db';
import { get_file } from '$lib/db/file_queries';
import { file_clipboard, type FileClipboard } from '$lib/stores/clipboard';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path, selected_file_ids } from '$lib/stores/files';
import { notifications } from '$lib/stores/notifications';
import { move_command, parse_taken_indexes } from './file_commands';
import { folder_type } from './file_types';
import { refresh_folder } from './listing';
import { refresh_current_folder } from './navigation';
import { for_files_per_display, run_file_command } from './operations';

export const move_into_itself_title = 'Einfügen nicht möglich';
export const name_taken_title = 'Name bereits vergeben';

/** Puts the selected entries of the current folder on the clipboard, replacing what was there. */
export function cut_selected_files(): void {
	const keys = get(selected_file_ids);
	if (keys.length === 0) return;
	file_clipboard.set({ folder: get(current_file_path), keys: [...keys] });
}

/** Paste makes sense only with something cut, into another folder than its own. */
export function can_paste(clipboard: FileClipboard | null, path: string): boolean {
	return clipboard !== null && clipboard.keys.length > 0 && clipboard.folder !== path;
}

/** The first cut folder that `target` lies in or below, by name; null when none does. */
export function folder_containing(clipboard: FileClipboard, folder_names: readonly string[], target: string): string | null {
	for (const name of folder_names) {
		const moved = clipboard.folder + name + '/';
		if (target.startsWith(moved)) return name;
	}
	return null;
}

async function cut_folder_names(keys: readonly string[]): Promise<string[]> {
	const names: string[] = [];
	for (const key of keys) if ((await get_file(key))?.type === folder_type) names.push(parse_file_primary_key(key)[1]);
	return names;
}

async function move_on_display(display: DisplayRecord, from: string, to: string, names: string[]): Promise<void> {
	const reply = await run_file_command(display.ip, move_command(from, to, names));
	if (reply === null) return;
	const taken = parse_taken_indexes(reply.stdout ?? '').map((index) => names[index]).filter(Boolean);
	if (taken.length === 0) return;
	notifications.push(
		'error',
		name_taken_title,
		`${display.name}: In ${to} gibt es bereits ${taken.join(', ')}. Nicht verschoben, bleibt in ${from}.`
	);
}

/**
 * Moves the cut entries into the current folder on every selected display
 * that holds them, never over an existing entry, then lists both folders
 * again and empties the clipboard.
 */
export async function paste_files(): Promise<void> {
	const clipboard = get(file_clipboard);
	const target = get(current_file_path);
	if (clipboard === null || !can_paste(clipboard, target)) return;
	const inside = folder_containing(clipboard, await cut_folder_names(clipboard.keys), target);
	if (inside !== null) {
		notifications.push(
			'error',
			move_into_itself_title,
			`Der Ordner ${inside} kann nicht in sich selbst oder einen seiner Unterordner verschoben werden.`
		);
		return;
	}
	file_clipboard.set(null);
	await for_files_per_display(clipboard.keys, (display, names) =>
		move_on_display(display, clipboard.folder, target, names)
	);
	const displays = (await db.displays.bulkGet(get(selected_display_ids))).filter(
		(display): display is DisplayRecord => display !== undefined
	);
	for (const display of displays) {
		try {
			await refresh_folder(display, clipboard.folder);
		} catch (error) {
			// Output that is no listing: the target folder is still listed below.
			console.error('Source folder refresh aborted', display.ip, error);
		}
	}
	await refresh_current_folder();
}
