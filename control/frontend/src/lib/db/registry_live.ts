import { derived, readable, type Readable } from 'svelte/store';
import {
	is_display_drag,
	is_group_drag,
	local_displays,
	pinned_display_id,
	selected_display_ids,
	type DisplayIdGroup
} from '$lib/stores/displays';
import type { DisplayGroupRecord, DisplayRecord } from './database';
import { db } from './database';
import { live_store } from './live';
import {
	build_display_id_groups,
	get_display,
	is_group_all_selected,
	list_display_groups
} from './registry';

// All values are undefined until their query first answers.

export const display_id_groups: Readable<DisplayIdGroup[] | undefined> =
	live_store(build_display_id_groups);

export const display_groups: Readable<DisplayGroupRecord[] | undefined> =
	live_store(list_display_groups);

const same_names = (a: Map<string, string>, b: Map<string, string>) =>
	a.size === b.size && [...a].every(([id, name]) => b.get(id) === name);

// The names last handed on, kept while nobody listens: the file list
// listens anew at every scroll to another block of rows, and then gets the
// kept names at once, and no new map unless a name changed meanwhile.
let last_names: Map<string, string> | undefined;

/**
 * Display id → name, of the displays there are. Handed on only when a name
 * or the set of displays changed: status polls and preview loops write the
 * display records all the time, and what reads the names (the file rows)
 * should not run again for those.
 */
export const display_names_by_id: Readable<Map<string, string> | undefined> = readable<Map<string, string> | undefined>(
	undefined,
	(set) =>
		live_store(() => db.displays.toArray()).subscribe((displays) => {
			if (displays === undefined) return;
			const names = new Map(displays.map((display) => [display.id, display.name]));
			if (last_names !== undefined && same_names(last_names, names)) return;
			last_names = names;
			set(names);
		})
);

export function all_selected(group_id: string): Readable<boolean | undefined> {
	return live_store((ids) => is_group_all_selected(group_id, ids), [selected_display_ids]);
}

export const all_groups_selected: Readable<boolean | undefined> = live_store(
	async (ids) => {
		for (const group of await list_display_groups()) {
			if (!(await is_group_all_selected(group.id, ids))) return false;
		}
		return true;
	},
	[selected_display_ids]
);

export const pinned_display: Readable<DisplayRecord | null | undefined> = live_store(
	(id) => (id === null ? null : get_display(id)),
	[pinned_display_id]
);

/**
 * Keeps local_displays a copy of display_id_groups except while a drag runs.
 * The display list starts it while it is shown; returns the stop function.
 */
export function sync_local_displays(): () => void {
	return derived([display_id_groups, is_group_drag, is_display_drag], (values) => values).subscribe(
		([groups, group_drag, display_drag]) => {
			if (groups === undefined || group_drag || display_drag) return;
			// A fresh copy: the drag zones rearrange it in place.
			local_displays.set(
				groups.map((group) => ({ id: group.id, displays: group.displays.map(({ id }) => ({ id })) }))
			);
		}
	);
}
