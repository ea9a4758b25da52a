// Import and export of the display list: CSV rows to registry records and back.

import { add_displays, all_display_names, displays_in_list_order, list_display_groups, type NewDisplay } from '$lib/db';
import { group_title } from '../groups/group_names';
import { read_import, write_csv, type ImportRow } from './display_csv';

/** The rows of a file, checked against the displays there are now. */
export async function check_import(text: string): Promise<ImportRow[]> {
	return read_import(text, await all_display_names());
}

/**
 * The rows without problems as new displays. A group is found by the title
 * the list shows (its name, or "Gruppe <n>" while unnamed); any other group
 * is made with that name; no group: the first one.
 */
export async function new_displays(rows: readonly ImportRow[]): Promise<NewDisplay[]> {
	const groups = await list_display_groups();
	const by_title = new Map(groups.map((group, index) => [group_title(group, index), group.id]));
	return rows
		.filter((row) => row.problems.length === 0)
		.map((row) => ({
			name: row.name,
			ip: row.ip,
			mac: row.mac === '' ? null : row.mac,
			wake_address: row.wake_address === '' ? null : row.wake_address,
			group_id: row.group === '' ? null : (by_title.get(row.group) ?? null),
			new_group_name: row.group === '' || by_title.has(row.group) ? null : row.group
		}));
}

/** Adds the rows without problems in one save; returns how many were added. */
export async function import_rows(rows: readonly ImportRow[]): Promise<number> {
	return (await add_displays(await new_displays(rows))).length;
}

/** The whole list as CSV, in list order, each display with its group's title. */
export async function export_csv(): Promise<string> {
	return write_csv(
		(await displays_in_list_order()).map(({ display, group, group_index }) => ({
			name: display.name,
			ip: display.ip,
			mac: display.mac,
			group: group_title(group, group_index),
			wake_address: display.wake_address ?? null
		}))
	);
}

export const export_file_name = 'bildschirme.csv';

/** Hands the text to the browser as a download. */
export function download_text(text: string, file_name: string, type = 'text/csv;charset=utf-8'): void {
	const url = URL.createObjectURL(new Blob([text], { type }));
	const link = document.createElement('a');
	link.href = url;
	link.download = file_name;
	link.click();
	setTimeout(() => URL.revokeObjectURL(url), 1000);
}
