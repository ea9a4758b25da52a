import { get } from 'svelte/store';
import { agent_shell_command, shell_reply } from '$lib/api';
import { db, joined_display_names, parse_file_primary_key, type DisplayRecord } from '$lib/db';
import { move_entry_records } from '$lib/db/entry_records';
import { get_file } from '$lib/db/file_queries';
import { file_clipboard, type FileClipboard } from '$lib/stores/clipboard';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path, selected_file_ids } from '$lib/stores/files';
import { notifications } from '$lib/stores/notifications';
import { address_detail, notify_display_failure } from '$lib/api/display_failure';
import { move_command, parse_taken_indexes } from './file_commands';
import { folder_type } from './file_types';
import { refresh_folder } from './listing';
import { refresh_folder_on } from './navigation';
import { file_command_timeout_ms, for_files_per_display } from './operations';
import { prepare_folder } from './transfers/sync';
import { list_before_writing } from './transfers/sync_folder';

export const move_into_itself_title = 'Einfügen nicht möglich';
export const name_taken_title = 'Name bereits vergeben';
export const paste_failed_title = 'Einfügen fehlgeschlagen';
export const not_pasted_title = 'Nicht überall eingefügt';

/**
 * Puts the selected entries of the current folder on the clipboard, with
 * the selected displays that hold any of them: paste acts on those.
 */
export async function cut_selected_files(): Promise<void> {
	const keys = [...get(selected_file_ids)];
	if (keys.length === 0) return;
	const folder = get(current_file_path);
	const display_ids: string[] = [];
	await for_files_per_display(keys, get(selected_display_ids), (display) => void display_ids.push(display.id));
	file_clipboard.set({ folder, keys, display_ids });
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

/** Moves the names on one display; the ones that moved, or null when the display did not answer. */
async function move_on_display(display: DisplayRecord, from: string, to: string, names: string[]): Promise<string[] | null> {
	const reply = shell_reply(
		await agent_shell_command(display.ip, move_command(from, to, names), { timeout_ms: file_command_timeout_ms })
	);
	if (reply === null) return null;
	const taken = parse_taken_indexes(reply.stdout ?? '').map((index) => names[index]).filter(Boolean);
	if (taken.length > 0) {
		notify_display_failure(display.name, name_taken_title, [
			`In ${to} gibt es bereits ${taken.join(', ')}. Nicht verschoben, bleibt in ${from}.`
		]);
	}
	if (reply.exitCode !== 0) {
		notify_display_failure(display.name, paste_failed_title, [
			`Nach ${to} verschieben ist fehlgeschlagen.`,
			(reply.stderr ?? '').trim(),
			address_detail(display.ip)
		]);
		return [];
	}
	return names.filter((name) => !taken.includes(name));
}

/**
 * Moves the cut entries into the current folder on the displays they were
 * cut on, never over an existing entry. The source folder is listed there
 * first, so only what the displays still hold moves; displays that hold
 * none of it any more, or do not answer, are named, and so are cut entries
 * that no display holds any more. The target folder is made where it is
 * missing. Then both folders are listed again. The clipboard keeps the
 * displays that did not answer (within 30 s), so the entries can be pasted
 * there once they are back; it is empty once every display answered.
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
	// Cleared now, not when the listings are back: the operator may have
	// picked new entries by then.
	selected_file_ids.set([]);
	const displays = (await db.displays.bulkGet(clipboard.display_ids)).filter(
		(display): display is DisplayRecord => display !== undefined
	);
	await list_before_writing(clipboard.folder, displays);

	const holders: { display: DisplayRecord; names: string[] }[] = [];
	await for_files_per_display(clipboard.keys, clipboard.display_ids, (display, names) => {
		if (display.status !== 'host_offline') holders.push({ display, names });
	});
	const held_names = new Set(holders.flatMap(({ names }) => names));
	const vanished = clipboard.keys.map((key) => parse_file_primary_key(key)[1]).filter((name) => !held_names.has(name));
	await prepare_folder(target, holders.map(({ display }) => display.id));

	const pasted: string[] = [];
	const unanswered: string[] = [];
	await Promise.all(
		holders.map(async ({ display, names }) => {
			const moved = await move_on_display(display, clipboard.folder, target, names);
			if (moved === null) {
				unanswered.push(display.id);
				return;
			}
			pasted.push(display.id);
			// The cache follows at once; the listings below confirm it.
			await move_entry_records(
				display.id,
				moved.map((name) => ({ from: { path: clipboard.folder, name }, to: { path: target, name } }))
			);
		})
	);
	// Still cut where no answer came, unless the operator has cut something else meanwhile.
	if (unanswered.length > 0 && get(file_clipboard) === null) {
		file_clipboard.set({ folder: clipboard.folder, keys: clipboard.keys, display_ids: unanswered });
	}
	const holding_none = displays.map((display) => display.id).filter((id) => !holders.some(({ display }) => display.id === id));
	const lines: string[] = [];
	if (unanswered.length > 0) lines.push(`Keine Antwort: ${await joined_display_names(unanswered)} (dort weiter ausgeschnitten)`);
	if (holding_none.length > 0) lines.push(`Nicht eingefügt auf: ${await joined_display_names(holding_none)}`);
	if (vanished.length > 0) lines.push(`Nicht mehr vorhanden: ${[...new Set(vanished)].join(', ')}`);
	if (lines.length > 0 && pasted.length > 0) lines.unshift(`Eingefügt auf: ${await joined_display_names(pasted)}`);
	if (lines.length > 0) notifications.push('info', not_pasted_title, lines.join('\n'));

	await Promise.all(
		displays.map(async (display) => {
			for (const folder of [clipboard.folder, target]) {
				try {
					await refresh_folder(display, folder);
				} catch (error) {
					console.error('Folder refresh after paste aborted', display.ip, error);
				}
			}
		})
	);
	// The selected displays see the target too; those listed just above are not asked twice.
	const listed = new Set(displays.map((display) => display.id));
	await refresh_folder_on(
		get(selected_display_ids).filter((id) => !listed.has(id)),
		target
	);
}
