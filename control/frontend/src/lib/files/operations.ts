import { get } from 'svelte/store';
import { agent_shell_command, check_shell_result, shell_reply, type ShellReply } from '$lib/api';
import { db, parse_file_primary_key, type DisplayRecord } from '$lib/db';
import { displays_by_folder_presence } from '$lib/db/file_queries';
import { selected_display_ids } from '$lib/stores/displays';
import { selected_file_ids } from '$lib/stores/files';
import { folder_chain_command, remove_command, rename_command } from './file_commands';

/** A file command that gets no answer in this time counts as not answered (a hung display). */
export const file_command_timeout_ms = 30_000;

/**
 * Sends one command to a display. A failure is reported by the shell check
 * (quietly when only the folder to enter is missing); an unreachable display
 * gives null without a word.
 */
export async function run_file_command(ip: string, command: string): Promise<ShellReply | null> {
	const reply = shell_reply(await agent_shell_command(ip, command, { timeout_ms: file_command_timeout_ms }));
	if (reply === null) return null;
	if (reply.exitCode !== 0) check_shell_result(ip, reply, command);
	return reply;
}

export async function make_folder_chain(
	ip: string,
	base: string,
	names: readonly string[],
	last_may_exist = false
): Promise<void> {
	await run_file_command(ip, folder_chain_command(base, names, last_may_exist));
}

/** Renames one entry on one display; true when the display did it. */
export async function rename_entry(ip: string, path: string, old_name: string, new_name: string): Promise<boolean> {
	return (await run_file_command(ip, rename_command(path, old_name, new_name)))?.exitCode === 0;
}

export async function remove_entries(ip: string, path: string, names: readonly string[]): Promise<void> {
	await run_file_command(ip, remove_command(path, names));
}

function folder_of(segments: readonly string[]): string {
	return segments.length === 0 ? '/' : `/${segments.join('/')}/`;
}

/**
 * Creates folder `name` in `path` on each display, below the deepest part of
 * the path that the cache shows there, filling in the missing folders.
 * `may_exist`: a folder `name` that is there already is no failure.
 */
export async function create_folder(
	name: string,
	path: string,
	display_ids: readonly string[],
	may_exist = false
): Promise<void> {
	const segments = path.split('/').filter((segment) => segment !== '');
	let remaining = [...display_ids];
	for (let level = segments.length; level >= 0 && remaining.length > 0; level--) {
		const base = folder_of(segments.slice(0, level));
		let holders: DisplayRecord[];
		if (level === 0) {
			holders = (await db.displays.bulkGet(remaining)).filter((display) => display !== undefined);
		} else {
			// A folder the cache does not know at all counts as held by every
			// display in the presence query; here it means held by none, so
			// the chain starts further up instead of failing to enter it.
			const lacking = new Set((await displays_by_folder_presence(base, remaining, true)).map((d) => d.id));
			holders = (await displays_by_folder_presence(base, remaining, false)).filter((d) => !lacking.has(d.id));
		}
		if (holders.length === 0) continue;
		const chain = [...segments.slice(level), name];
		for (const holder of holders) {
			await make_folder_chain(holder.ip, base, chain, may_exist);
			remaining = remaining.filter((id) => id !== holder.id);
		}
	}
}

export type DisplayFilesAction = (display: DisplayRecord, names: string[]) => unknown;

/**
 * Runs the action once per given display that holds any of the given files,
 * with the names of the ones it holds, one display after another in the
 * given order.
 */
export async function for_files_per_display(
	keys: readonly string[],
	display_ids: readonly string[],
	action: DisplayFilesAction
): Promise<void> {
	for (const display_id of display_ids) {
		const presences = await db.files_on_display.bulkGet(keys.map((key) => [display_id, key]));
		const names = presences
			.filter((presence) => presence !== undefined)
			.map((presence) => parse_file_primary_key(presence.file_primary_key)[1]);
		if (names.length === 0) continue;
		const display = await db.displays.get(display_id);
		if (display !== undefined) await action(display, names);
	}
}

/** Runs the action once per selected display that holds selected entries, with the entries' names. */
export function for_selected_files_per_display(action: (ip: string, names: string[]) => unknown): Promise<void> {
	return for_files_per_display(get(selected_file_ids), get(selected_display_ids), (display, names) =>
		action(display.ip, names)
	);
}
