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

/** What the list's search, filter and group counts read of a display. */
export interface DisplayFacts {
	name: string;
	ip: string;
	mac: string | null;
	status: DisplayRecord['status'];
}

const same_facts = (a: DisplayFacts, b: DisplayFacts | undefined) =>
	b !== undefined && a.name === b.name && a.ip === b.ip && a.mac === b.mac && a.status === b.status;

function same_maps<T>(a: Map<string, T>, b: Map<string, T>, same: (x: T, y: T | undefined) => boolean): boolean {
	return a.size === b.size && [...a].every(([id, value]) => same(value, b.get(id)));
}

/**
 * Display id → name, address, MAC and state, of the displays there are.
 * Handed on only when one of those changed: preview loops write the display
 * records all the time, and what reads these should not run again for them.
 */
export const display_facts: Readable<Map<string, DisplayFacts> | undefined> = readable<
	Map<string, DisplayFacts> | undefined
>(undefined, (set) => {
	let last: Map<string, DisplayFacts> | undefined;
	return live_store(() => db.displays.toArray()).subscribe((displays) => {
		if (displays === undefined) return;
		// Unchanged displays keep their facts object: what reads one display's
		// facts sees no change when another display's state moved.
		const facts = new Map(
			displays.map((display) => {
				const fresh = { name: display.name, ip: display.ip, mac: display.mac, status: display.status };
				const before = last?.get(display.id);
				return [display.id, before !== undefined && same_facts(fresh, before) ? before : fresh];
			})
		);
		if (last !== undefined && same_maps(last, facts, same_facts)) return;
		last = facts;
		set(facts);
	});
});

// The names last handed on, kept while nobody listens: the file list
// listens anew at every scroll to another block of rows, and then gets the
// kept names at once, and no new map unless a name changed meanwhile.
let last_names: Map<string, string> | undefined;

/** Display id → name, of the displays there are; handed on only when a name or the set of displays changed. */
export const display_names_by_id: Readable<Map<string, string> | undefined> = readable<Map<string, string> | undefined>(
	undefined,
	(set) =>
		display_facts.subscribe((facts) => {
			if (facts === undefined) return;
			const names = new Map([...facts].map(([id, { name }]) => [id, name]));
			if (last_names !== undefined && same_maps(last_names, names, (x, y) => x === y)) return;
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
