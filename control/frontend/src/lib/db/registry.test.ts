import 'fake-indexeddb/auto';
import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { local_displays, pinned_display_id, selected_display_ids } from '$lib/stores/displays';
import { selected_file_ids } from '$lib/stores/files';
import { db, make_file_primary_key, type DisplayRecord, type FileRecord } from './database';
import {
	add_display,
	add_displays,
	build_display_id_groups,
	create_group,
	delete_display,
	delete_empty_group,
	group_name_exists,
	display_name_exists,
	edit_display,
	get_display,
	is_group_all_selected,
	list_display_groups,
	move_displays_to_group,
	save_display_order,
	select_group
} from './registry';

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
	selected_display_ids.set([]);
	pinned_display_id.set(null);
	local_displays.set([]);
	selected_file_ids.set([]);
});

// Writes display records directly, for layouts the add operation can't make.
async function put_displays(...rows: [id: string, group_id: string, position: number][]) {
	await db.displays.bulkPut(
		rows.map(([id, group_id, position]) => ({
			id,
			ip: '127.0.0.10',
			mac: null,
			position,
			preview: { currently_updating: false, url: null },
			group_id,
			name: `name ${id}`,
			status: null
		}))
	);
}

async function group_ids(): Promise<string[]> {
	return (await list_display_groups()).map((group) => group.id);
}

describe('add_display', () => {
	it('creates the first group and places the display at position 0', async () => {
		const id = await add_display('127.0.0.5', null, 'Foyer', 'app_online');
		const groups = await db.display_groups.toArray();
		expect(groups).toEqual([{ id: expect.any(String), position: 0 }]);
		expect(await get_display(id!)).toEqual({
			id,
			ip: '127.0.0.5',
			mac: null,
			wake_address: null,
			position: 0,
			preview: { currently_updating: false, url: null },
			group_id: groups[0].id,
			name: 'Foyer',
			status: 'app_online'
		});
	});

	it('appends further displays to the same group', async () => {
		await add_display('127.0.0.5', null, 'A', null);
		await add_display('127.0.0.6', 'aa:bb:cc:dd:ee:ff', 'B', null);
		const displays = await db.displays.orderBy('position').toArray();
		expect(displays.map((d) => [d.name, d.position, d.mac])).toEqual([
			['A', 0, null],
			['B', 1, 'aa:bb:cc:dd:ee:ff']
		]);
		expect(await db.display_groups.count()).toBe(1);
	});

	it('refuses a name that exists, without any change', async () => {
		await add_display('127.0.0.5', null, 'Foyer', null);
		expect(await add_display('127.0.0.6', null, 'Foyer', null)).toBeNull();
		expect(await db.displays.count()).toBe(1);
		expect(await display_name_exists('Foyer')).toBe(true);
		expect(await display_name_exists('foyer')).toBe(false);
	});

	it('refuses the second of two concurrent adds with one name', async () => {
		const ids = await Promise.all([add_display('127.0.0.5', null, 'X', null), add_display('127.0.0.6', null, 'X', null)]);
		expect(ids.filter((id) => id !== null)).toHaveLength(1);
		expect(await db.displays.count()).toBe(1);
		expect(await db.display_groups.count()).toBe(1);
	});

	it('joins the chosen group, else (or when it is gone) the first on screen', async () => {
		await db.display_groups.bulkPut([
			{ id: 'b', position: 0 },
			{ id: 'a', position: 1 }
		]);
		await put_displays(['d1', 'b', 0], ['d2', 'a', 0]);
		const first = await add_display('127.0.0.9', null, 'new', null);
		expect((await get_display(first!))?.group_id).toBe('b');
		const chosen = await add_display('127.0.0.10', null, 'chosen', null, null, 'a');
		expect((await get_display(chosen!))?.group_id).toBe('a');
		const gone = await add_display('127.0.0.11', null, 'gone', null, null, 'deleted meanwhile');
		expect((await get_display(gone!))?.group_id).toBe('b');
	});

	it('keeps a named group when its last display goes, by deletion or by a drag', async () => {
		const named = await create_group('Foyer');
		const id = await add_display('127.0.0.9', null, 'a', null, null, named);
		const other = await add_display('127.0.0.10', null, 'b', null, null, named);
		await delete_display(id!);
		// A drag out of the group: the order saving sees it empty.
		local_displays.set([{ id: named, displays: [] }, { id: 'elsewhere', displays: [{ id: other! }] }]);
		await save_display_order();
		expect(await db.display_groups.get(named)).toMatchObject({ name: 'Foyer', position: 0 });
		expect(await group_name_exists('Foyer')).toBe(true);
		// An unnamed group still goes when emptied.
		local_displays.set([{ id: named, displays: [{ id: other! }] }, { id: 'elsewhere', displays: [] }]);
		await save_display_order();
		expect(await db.display_groups.get('elsewhere')).toBeUndefined();
		// Only an empty group can be deleted.
		expect(await delete_empty_group(named)).toBe(false);
		await delete_display(other!);
		expect(await delete_empty_group(named)).toBe(true);
		expect(await db.display_groups.count()).toBe(0);
	});

	it('takes the display count as position, so a gap leads to a tie broken by id', async () => {
		await db.display_groups.put({ id: 'g', position: 0 });
		// Positions 0 and 2: the display at 1 was deleted.
		await put_displays(['m', 'g', 0], ['0000', 'g', 2]);
		const id = await add_display('127.0.0.9', null, 'new', null);
		expect((await get_display(id!))?.position).toBe(2);
		const order = (await build_display_id_groups())[0].displays.map((d) => d.id);
		expect(order).toEqual(['m', ...['0000', id!].sort()]);
	});
});

describe('add_displays', () => {
	const row = (name: string, group_id: string | null = null, new_group_name: string | null = null) => ({
		name,
		ip: '127.0.0.20',
		mac: null,
		wake_address: null,
		group_id,
		new_group_name
	});

	it('adds at the end of each group, makes one new group per new name and leaves out taken names', async () => {
		await db.display_groups.bulkPut([
			{ id: 'g1', position: 0 },
			{ id: 'g2', position: 3, name: 'Saal' }
		]);
		// positions with gaps, as moves leave them
		await put_displays(['a', 'g1', 4], ['b', 'g2', 0]);
		const ids = await add_displays([
			row('name a', 'g2'), // taken
			row('Neu 1', 'g2'),
			row('Neu 2', null, 'Foyer'),
			row('Neu 3'),
			row('Neu 4', null, 'Foyer'),
			row('Neu 1', 'g1'), // twice: the first wins
			row('Neu 5', 'gone')
		]);
		expect(ids).toHaveLength(5);
		const groups = await list_display_groups();
		expect(groups.map((group) => [group.name ?? null, group.position])).toEqual([
			[null, 0],
			['Saal', 3],
			['Foyer', 4]
		]);
		const name_of = new Map((await db.displays.toArray()).map((display) => [display.id, display.name]));
		const layout = (await build_display_id_groups()).map((group) => group.displays.map(({ id }) => name_of.get(id)));
		expect(layout).toEqual([
			['name a', 'Neu 3', 'Neu 5'],
			['name b', 'Neu 1'],
			['Neu 2', 'Neu 4']
		]);
	});

	it('makes a first group when there is none', async () => {
		await add_displays([row('Neu')]);
		expect(await db.display_groups.count()).toBe(1);
		expect((await db.displays.toArray())[0]).toMatchObject({ name: 'Neu', status: null, position: 0 });
	});
});

describe('edit_display', () => {
	it('changes address, MAC and name and keeps the fields of other writers', async () => {
		const id = (await add_display('127.0.0.5', 'aa:bb:cc:dd:ee:ff', 'Foyer', null))!;
		await db.displays.update(id, { status: 'app_online', preview: { currently_updating: true, url: 'blob:x' } });
		const before = (await get_display(id))!;
		await edit_display(id, '127.0.0.5', null, 'Halle');
		expect(await get_display(id)).toEqual({ ...before, mac: null, name: 'Halle' });
	});

	it('keeps the state when the address stays and lets the next poll decide when it changes', async () => {
		const id = (await add_display('127.0.0.5', null, 'Foyer', 'app_online'))!;
		await edit_display(id, '127.0.0.5', 'aa:bb:cc:dd:ee:ff', 'Halle');
		expect((await get_display(id))?.status).toBe('app_online');
		await edit_display(id, '127.0.0.6', 'aa:bb:cc:dd:ee:ff', 'Halle');
		expect((await get_display(id))?.status).toBeNull();
	});

	it('does not create a record for an unknown id', async () => {
		await edit_display('missing', '127.0.0.7', null, 'Halle');
		expect(await db.displays.count()).toBe(0);
		expect(await get_display('missing')).toBeNull();
	});
});

describe('delete_display', () => {
	it('deletes the group together with its only display', async () => {
		await db.display_groups.bulkPut([
			{ id: 'g1', position: 0 },
			{ id: 'g2', position: 1 }
		]);
		await put_displays(['a', 'g1', 0], ['b', 'g2', 0], ['c', 'g2', 1]);
		await delete_display('a');
		expect(await group_ids()).toEqual(['g2']);
		await delete_display('b');
		expect(await group_ids()).toEqual(['g2']);
		expect(await db.displays.toCollection().primaryKeys()).toEqual(['c']);
	});

	it('deselects the display and leaves the other selected ones in order', async () => {
		await db.display_groups.put({ id: 'g', position: 0 });
		await put_displays(['a', 'g', 0], ['b', 'g', 1], ['c', 'g', 2]);
		selected_display_ids.set(['c', 'b', 'a']);
		await delete_display('b');
		expect(get(selected_display_ids)).toEqual(['c', 'a']);
	});

	it('forgets the files of the display', async () => {
		const only_here: FileRecord = { path: '/', name: 'a.png', size: 1, type: 'image/png', thumbnail: null };
		const shared: FileRecord = { path: '/', name: 'b.png', size: 2, type: 'image/png', thumbnail: null };
		await db.display_groups.put({ id: 'g', position: 0 });
		await put_displays(['d1', 'g', 0], ['d2', 'g', 1]);
		await db.files.bulkPut([only_here, shared]);
		const presence = (display_id: string, file: FileRecord) => ({
			display_id,
			file_primary_key: make_file_primary_key(file),
			date_created: new Date(0),
			loading_data: null
		});
		await db.files_on_display.bulkPut([presence('d1', only_here), presence('d1', shared), presence('d2', shared)]);
		await delete_display('d1');
		expect(await db.files.toArray()).toEqual([shared]);
		expect(await db.files_on_display.toArray()).toEqual([presence('d2', shared)]);
	});

	it("revokes the deleted display's screenshot URL, and no other", async () => {
		await db.display_groups.put({ id: 'g', position: 0 });
		await put_displays(['a', 'g', 0], ['b', 'g', 1], ['c', 'g', 2]);
		const url = (id: string) => URL.createObjectURL(new Blob([`screen of ${id}`]));
		const urls = { a: url('a'), b: url('b') };
		await db.displays.update('a', { preview: { currently_updating: false, url: urls.a } });
		await db.displays.update('b', { preview: { currently_updating: true, url: urls.b } });
		const revoke = vi.spyOn(URL, 'revokeObjectURL');
		await delete_display('a');
		await delete_display('c');
		await delete_display('a');
		expect(revoke.mock.calls).toEqual([[urls.a]]);
		revoke.mockRestore();
		URL.revokeObjectURL(urls.b);
	});

	it('is harmless for an id without a record', async () => {
		await db.display_groups.put({ id: 'g', position: 0 });
		await put_displays(['a', 'g', 0]);
		await delete_display('missing');
		expect(await db.displays.count()).toBe(1);
		expect(await db.display_groups.count()).toBe(1);
	});
});

describe('group selection', () => {
	beforeEach(async () => {
		await db.display_groups.bulkPut([
			{ id: 'g', position: 0 },
			{ id: 'h', position: 1 },
			{ id: 'empty', position: 2 }
		]);
		// Stored out of screen order, to show select_group follows the screen.
		await put_displays(['z', 'g', 0], ['a', 'g', 1], ['x', 'h', 0]);
	});

	it.each([
		['a group without displays', 'empty', ['z', 'a', 'x'], false],
		['all displays selected', 'g', ['a', 'z'], true],
		['all selected among others', 'g', ['x', 'a', 'z'], true],
		['one display missing', 'g', ['a', 'x'], false],
		['nothing selected', 'h', [], false]
	])('is_group_all_selected with %s', async (_, group_id, selected, expected) => {
		expect(await is_group_all_selected(group_id, selected)).toBe(expected);
	});

	it('select_group appends the missing displays in screen order', async () => {
		selected_display_ids.set(['x', 'a']);
		await select_group('g', true);
		expect(get(selected_display_ids)).toEqual(['x', 'a', 'z']);
		selected_display_ids.set(['x']);
		await select_group('g', true);
		expect(get(selected_display_ids)).toEqual(['x', 'z', 'a']);
	});

	it('select_group with false removes only that group', async () => {
		selected_display_ids.set(['a', 'x', 'z']);
		await select_group('g', false);
		expect(get(selected_display_ids)).toEqual(['x']);
	});
});

describe('build_display_id_groups', () => {
	it('orders groups and their displays by position', async () => {
		await db.display_groups.bulkPut([
			{ id: 'a', position: 1 },
			{ id: 'b', position: 0 }
		]);
		await put_displays(['d1', 'a', 1], ['d2', 'a', 0], ['d3', 'b', 0], ['d0', 'a', 1]);
		expect(await build_display_id_groups()).toEqual([
			{ id: 'b', displays: [{ id: 'd3' }] },
			{ id: 'a', displays: [{ id: 'd2' }, { id: 'd0' }, { id: 'd1' }] }
		]);
	});
});

describe('move_displays_to_group', () => {
	it('moves the displays in list order to the end of the group; emptied unnamed groups go, named ones stay', async () => {
		await db.display_groups.bulkPut([
			{ id: 'g1', position: 0 },
			{ id: 'g2', position: 1, name: 'Saal' },
			{ id: 'g3', position: 2 }
		]);
		await put_displays(['a', 'g1', 0], ['b', 'g2', 0], ['c', 'g3', 0], ['d', 'g3', 5], ['e', 'g3', 6]);
		// picked in another order than shown; 'd' is in the target already
		await move_displays_to_group(['b', 'gone', 'a', 'd'], 'g3');
		expect(await build_display_id_groups()).toEqual([
			{ id: 'g2', displays: [] },
			{ id: 'g3', displays: [{ id: 'c' }, { id: 'd' }, { id: 'e' }, { id: 'a' }, { id: 'b' }] }
		]);
		expect(await group_ids()).toEqual(['g2', 'g3']);
	});

	it('changes nothing when the group is gone', async () => {
		await db.display_groups.put({ id: 'g1', position: 0 });
		await put_displays(['a', 'g1', 0]);
		await move_displays_to_group(['a'], 'missing');
		expect((await get_display('a'))?.group_id).toBe('g1');
	});
});

describe('save_display_order', () => {
	it('writes a dropped arrangement back, deleting emptied groups and renumbering', async () => {
		await db.display_groups.bulkPut([
			{ id: 'g1', position: 0 },
			{ id: 'g2', position: 1 },
			{ id: 'g3', position: 2 }
		]);
		await put_displays(['a', 'g1', 0], ['b', 'g2', 0], ['c', 'g3', 0], ['d', 'g3', 1]);
		await db.displays.update('d', { status: 'app_online' });
		// The drop moved b into g3, emptied g2 and made a new group for a.
		local_displays.set([
			{ id: 'g1', displays: [] },
			{ id: 'g3', displays: [{ id: 'd' }, { id: 'b' }, { id: 'c' }] },
			{ id: 'g2', displays: [] },
			{ id: 'new', displays: [{ id: 'a' }] }
		]);
		await save_display_order();
		expect(get(local_displays)).toEqual([
			{ id: 'g3', displays: [{ id: 'd' }, { id: 'b' }, { id: 'c' }] },
			{ id: 'new', displays: [{ id: 'a' }] }
		]);
		expect(await list_display_groups()).toEqual([
			{ id: 'g3', position: 0 },
			{ id: 'new', position: 1 }
		]);
		expect(await build_display_id_groups()).toEqual(get(local_displays));
		const displays = await db.displays.toArray();
		expect(displays.map((d) => [d.id, d.group_id, d.position])).toEqual([
			['a', 'new', 0],
			['b', 'g3', 1],
			['c', 'g3', 2],
			['d', 'g3', 0]
		]);
		expect((await get_display('d'))?.status).toBe('app_online');
	});

	it('does not bring back a display deleted while the drag ran', async () => {
		await db.display_groups.put({ id: 'g', position: 0 });
		await put_displays(['a', 'g', 0]);
		local_displays.set([{ id: 'g', displays: [{ id: 'gone' }, { id: 'a' }] }]);
		await save_display_order();
		expect(await db.displays.toCollection().primaryKeys()).toEqual(['a']);
		expect((await get_display('a'))?.position).toBe(1);
	});
});
