import { agent_shell_command } from '$lib/api';
import { db } from '$lib/db';
import { get_file } from '$lib/db/file_queries';
import { remove_unfinished_command } from '../file_commands';

/** A file a display was receiving when the page went away. */
export interface CutShort {
	display_id: string;
	display_name: string;
	ip: string;
	path: string;
	name: string;
	size: number;
}

export const cut_short_title = 'Nicht fertig übertragen';
// A display that does not answer keeps its piece; it is named all the same.
const clean_up_timeout_ms = 10_000;

/**
 * The files the displays were still receiving, read from the cache before a
 * start empties it: only a transfer that was cut short leaves a loading
 * record behind.
 */
export async function find_cut_short(): Promise<CutShort[]> {
	const receiving = await db.files_on_display
		.filter((presence) => presence.loading_data?.type === 'upload' || presence.loading_data?.type === 'sync_upload')
		.toArray();
	const found: CutShort[] = [];
	for (const presence of receiving) {
		const [file, display] = await Promise.all([get_file(presence.file_primary_key), db.displays.get(presence.display_id)]);
		if (file === null || display === undefined) continue;
		found.push({ display_id: display.id, display_name: display.name, ip: display.ip, path: file.path, name: file.name, size: file.size });
	}
	return found;
}

/** "Intro.mp4 (Foyer), Plan.png (Foyer, Saal)": each file once, with the displays it did not reach. */
export function cut_short_text(files: readonly CutShort[]): string {
	const by_file = new Map<string, { name: string; displays: string[] }>();
	for (const file of files) {
		const key = file.path + file.name;
		const entry = by_file.get(key) ?? { name: file.name, displays: [] };
		entry.displays.push(file.display_name);
		by_file.set(key, entry);
	}
	return [...by_file.values()].map(({ name, displays }) => `${name} (${displays.join(', ')})`).join(', ');
}

/**
 * Removes what the cut-short uploads left on the displays (a file that is
 * whole stays). An upload never writes over a name that was taken, so
 * nothing else can be there.
 */
export async function clean_up_cut_short(files: readonly CutShort[]): Promise<void> {
	await Promise.all(
		files.map((file) =>
			agent_shell_command(file.ip, remove_unfinished_command(file.path, file.name, file.size), {
				timeout_ms: clean_up_timeout_ms
			}).catch(() => undefined)
		)
	);
}

/** Names what a page that went away left unfinished, and cleans up after it on the displays. */
export async function report_cut_short(files: readonly CutShort[], notify: (title: string) => void): Promise<void> {
	if (files.length === 0) return;
	notify(`${cut_short_title}: ${cut_short_text(files)}`);
	await clean_up_cut_short(files);
}
