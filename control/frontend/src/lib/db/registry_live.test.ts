import 'fake-indexeddb/auto';
import { get, type Readable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
	is_display_drag,
	is_group_drag,
	local_displays,
	pinned_display_id,
	selected_display_ids
} from '$lib/stores/displays';
import { db } from './database';
import { add_display, delete_display, edit_display } from './registry';
import {
	all_groups_selected,
	all_selected,
	display_id_groups,
	display_names_by_id,
	pinned_display,
	sync_local_displays
} from './registry_live';

const stops: (() => void)[] = [];

// Subscribes for the rest of the test and hands out the latest value.
function watch<T>(store: Readable<T>): () => T {
	let value!: T;
	stops.push(store.subscribe((next) => (value = next)));
	return () => value;
}

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
	selected_display_ids.set([]);
	pinned_display_id.set(null);
	local_displays.set([]);
	is_group_drag.set(false);
	is_display_drag.set(false);
});

afterEach(() => {
	stops.splice(0).forEach((stop) => stop());
});

describe('live queries of the registry', () => {
	it('all_groups_selected is true without groups and follows selection and tables', async () => {
		const value = watch(all_groups_selected);
		await vi.waitFor(() => expect(value()).toBe(true));
		const a = (await add_display('127.0.0.10', null, 'A', null))!;
		await vi.waitFor(() => expect(value()).toBe(false));
		selected_display_ids.set([a]);
		await vi.waitFor(() => expect(value()).toBe(true));
		await add_display('127.0.0.2', null, 'B', null);
		await vi.waitFor(() => expect(value()).toBe(false));
	});

	it('all_selected of one group follows the selection', async () => {
		const a = (await add_display('127.0.0.10', null, 'A', null))!;
		const group_id = (await db.displays.get(a))!.group_id;
		const value = watch(all_selected(group_id));
		await vi.waitFor(() => expect(value()).toBe(false));
		selected_display_ids.set([a]);
		await vi.waitFor(() => expect(value()).toBe(true));
	});

	it('pinned_display follows the pin and the record, and is null once the record is gone', async () => {
		const value = watch(pinned_display);
		await vi.waitFor(() => expect(value()).toBeNull());
		const a = (await add_display('127.0.0.10', null, 'A', null))!;
		pinned_display_id.set(a);
		await vi.waitFor(() => expect(value()?.name).toBe('A'));
		await edit_display(a, '127.0.0.10', null, 'Foyer');
		await vi.waitFor(() => expect(value()?.name).toBe('Foyer'));
		await delete_display(a);
		await vi.waitFor(() => expect(value()).toBeNull());
		expect(get(pinned_display_id)).toBe(a);
	});
});

describe('display_names_by_id', () => {
	it('hands on names only when they change, and a listener that comes back gets them at once', async () => {
		const a = (await add_display('127.0.0.10', null, 'A', null))!;
		const seen: string[][] = [];
		let stop = display_names_by_id.subscribe((names) => names && seen.push([...names.values()]));
		await vi.waitFor(() => expect(seen).toEqual([['A']]));
		// What status polls write all the time.
		await db.displays.update(a, { status: 'app_online', preview: { currently_updating: true, url: 'blob:x' } });
		await new Promise((resolve) => setTimeout(resolve, 100));
		expect(seen).toEqual([['A']]);

		// Away and back, as the file list is at every scroll to another block.
		stop();
		stop = display_names_by_id.subscribe((names) => names && seen.push([...names.values()]));
		expect(seen).toEqual([['A'], ['A']]);
		await new Promise((resolve) => setTimeout(resolve, 100));
		expect(seen).toHaveLength(2);

		await edit_display(a, '127.0.0.10', null, 'Foyer');
		await vi.waitFor(() => expect(seen.at(-1)).toEqual(['Foyer']));
		stop();
	});
});

describe('sync_local_displays', () => {
	it('copies display_id_groups into local_displays only while no drag runs', async () => {
		const groups = watch(display_id_groups);
		stops.push(sync_local_displays());
		const a = (await add_display('127.0.0.10', null, 'A', null))!;
		await vi.waitFor(() => expect(get(local_displays)[0]?.displays).toEqual([{ id: a }]));

		for (const drag of [is_group_drag, is_display_drag]) {
			drag.set(true);
			const held = get(local_displays);
			const b = (await add_display('127.0.0.2', null, `B ${held[0].displays.length}`, null))!;
			// The query has seen the write; the working copy must not have.
			await vi.waitFor(() => expect(groups()?.[0].displays).toContainEqual({ id: b }));
			expect(get(local_displays)).toEqual(held);
			drag.set(false);
			expect(get(local_displays)).toEqual(groups());
		}
	});

	it('hands out a copy that rearranging in place does not write through', async () => {
		const groups = watch(display_id_groups);
		stops.push(sync_local_displays());
		await add_display('127.0.0.10', null, 'A', null);
		await add_display('127.0.0.2', null, 'B', null);
		await vi.waitFor(() => expect(get(local_displays)[0]?.displays).toHaveLength(2));
		get(local_displays)[0].displays.reverse();
		expect(get(local_displays)).not.toEqual(groups());
	});
});
