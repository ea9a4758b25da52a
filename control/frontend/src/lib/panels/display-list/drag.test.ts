import 'fake-indexeddb/auto';
import { get } from 'svelte/store';
import { TRIGGERS } from 'svelte-dnd-action';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { add_display, build_display_id_groups, db, display_id_groups, sync_local_displays } from '$lib/db';
import { is_display_drag, is_group_drag, local_displays } from '$lib/stores/displays';
import {
	consider_displays,
	consider_groups,
	finalize_displays,
	finalize_groups,
	reuse_unchanged_groups,
	scroll_during_drag
} from './drag';

// Group A holds a1 and a2, group B holds b1 (made by moving b1 on the database).
let ids: Record<string, string>;

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
	is_group_drag.set(false);
	is_display_drag.set(false);
	ids = {};
	for (const name of ['a1', 'a2', 'b1']) ids[name] = (await add_display('127.0.0.2', null, name, null))!;
	await db.display_groups.add({ id: 'group-b', position: 1 });
	await db.displays.update(ids.b1, { group_id: 'group-b', position: 0 });
	local_displays.set(await build_display_id_groups());
});

const group_of = (name: string) => get(local_displays).find((group) => group.displays.some(({ id }) => id === ids[name]))!;
const names = (groups: { displays: { id: string }[] }[]) =>
	groups.map((group) => group.displays.map(({ id }) => Object.keys(ids).find((name) => ids[name] === id)));

describe('dragging a display', () => {
	it('from a group of two offers an empty new group, and a drop there stores it at the end', async () => {
		const a = group_of('a1');
		consider_displays(a, [{ id: ids.a1 }, { id: ids.a2, isDndShadowItem: true }], TRIGGERS.DRAG_STARTED);
		expect(get(is_display_drag)).toBe(true);
		const groups = get(local_displays);
		expect(groups).toHaveLength(3);
		expect(groups[2].displays).toEqual([]);

		// The display leaves A, enters the new group, and both lists finalize.
		consider_displays(a, [{ id: ids.a1 }], TRIGGERS.DRAGGED_LEFT);
		consider_displays(groups[2], [{ id: ids.a2, isDndShadowItem: true }], TRIGGERS.DRAGGED_ENTERED);
		await Promise.all([finalize_displays(groups[2].id, [{ id: ids.a2 }]), finalize_displays(a.id, [{ id: ids.a1 }])]);

		expect(get(is_display_drag)).toBe(false);
		expect(names(await build_display_id_groups())).toEqual([['a1'], ['b1'], ['a2']]);
		expect((await db.display_groups.get(groups[2].id))?.position).toBe(2);
	});

	it('that is the only one of its group offers no new group, and still shields the copy', () => {
		consider_displays(group_of('b1'), [{ id: ids.b1, isDndShadowItem: true }], TRIGGERS.DRAG_STARTED);
		expect(get(is_display_drag)).toBe(true);
		expect(get(local_displays)).toHaveLength(2);
	});

	it('dropped nowhere new drops the unused empty group again', async () => {
		const a = group_of('a1');
		consider_displays(a, [{ id: ids.a1, isDndShadowItem: true }, { id: ids.a2 }], TRIGGERS.DRAG_STARTED);
		await finalize_displays(a.id, [{ id: ids.a1 }, { id: ids.a2 }]);
		expect(get(local_displays)).toHaveLength(2);
		expect(await db.display_groups.count()).toBe(2);
	});

	it('into another group empties and deletes the group it came from', async () => {
		const a = group_of('a1');
		const b = group_of('b1');
		consider_displays(b, [{ id: ids.b1, isDndShadowItem: true }], TRIGGERS.DRAG_STARTED);
		consider_displays(b, [], TRIGGERS.DRAGGED_LEFT);
		await finalize_displays(a.id, [{ id: ids.a1 }, { id: ids.b1 }, { id: ids.a2 }]);
		await finalize_displays(b.id, []);
		expect(names(await build_display_id_groups())).toEqual([['a1', 'b1', 'a2']]);
		expect(await db.display_groups.get('group-b')).toBeUndefined();
	});
});

describe('dragging while the copy follows the database', () => {
	let stop_sync: () => void;

	beforeEach(async () => {
		local_displays.set([]);
		const stored = await build_display_id_groups();
		stop_sync = sync_local_displays();
		// past the value the live store kept from an earlier test
		await vi.waitFor(() => expect(get(local_displays)).toEqual(stored));
	});
	afterEach(() => stop_sync());

	// Resolves at the live query's next answer.
	function next_answer(): Promise<void> {
		return new Promise((resolve) => {
			let current = true;
			const stop = display_id_groups.subscribe(() => {
				if (current) return;
				resolve();
				queueMicrotask(() => stop());
			});
			current = false;
		});
	}

	it('keeps a drop from a group of one while a preview loop writes the dragged display', async () => {
		const a = group_of('a1');
		const b = group_of('b1');
		consider_displays(b, [{ id: ids.b1, isDndShadowItem: true }], TRIGGERS.DRAG_STARTED);
		consider_displays(b, [], TRIGGERS.DRAGGED_LEFT);
		consider_displays(a, [{ id: ids.a1 }, { id: ids.b1, isDndShadowItem: true }, { id: ids.a2 }], TRIGGERS.DRAGGED_ENTERED);
		for (const url of ['blob:1', 'blob:2']) {
			const answered = next_answer();
			await db.displays.update(ids.b1, { preview: { currently_updating: true, url } });
			await answered;
			expect(names(get(local_displays))).toEqual([['a1', 'b1', 'a2'], []]);
		}
		await Promise.all([
			finalize_displays(a.id, [{ id: ids.a1 }, { id: ids.b1 }, { id: ids.a2 }]),
			finalize_displays(b.id, [])
		]);
		expect(names(await build_display_id_groups())).toEqual([['a1', 'b1', 'a2']]);
		expect(names(get(local_displays))).toEqual([['a1', 'b1', 'a2']]);
	});

	// The copy showing the old order again after the drop makes the cards
	// jump back and animate toward the new order once more.
	it.each([
		['a display', () => {
			const a = group_of('a1');
			consider_displays(a, [{ id: ids.a2 }, { id: ids.a1, isDndShadowItem: true }], TRIGGERS.DRAG_STARTED);
			return finalize_displays(a.id, [{ id: ids.a2 }, { id: ids.a1 }]);
		}, [['a2', 'a1'], ['b1']]],
		['a group', () => {
			const [a, b] = get(local_displays);
			consider_groups([b, a]);
			return finalize_groups([b, a]);
		}, [['b1'], ['a1', 'a2']]]
	])('after dropping %s, the copy never goes back to the old order', async (_, drop, expected) => {
		const orders: string[] = [];
		const stop_recording = local_displays.subscribe((groups) => orders.push(JSON.stringify(names(groups))));
		await drop();
		expect(get(is_display_drag) || get(is_group_drag)).toBe(false);
		// until the live query has delivered the stored order
		await vi.waitFor(() => expect(names(get(display_id_groups)!)).toEqual(expected));
		stop_recording();
		const dropped = orders.indexOf(JSON.stringify(expected));
		expect(dropped).toBeGreaterThan(0);
		expect(orders.slice(dropped)).toEqual(orders.slice(dropped).map(() => JSON.stringify(expected)));
	});

	it('lets the copy follow the database again when the stored order never comes back', async () => {
		const a = group_of('a1');
		consider_displays(a, [{ id: ids.a2 }, { id: ids.a1, isDndShadowItem: true }], TRIGGERS.DRAG_STARTED);
		// deleted elsewhere while it was dragged
		await db.displays.delete(ids.a2);
		await finalize_displays(a.id, [{ id: ids.a2 }, { id: ids.a1 }]);
		expect(get(is_display_drag)).toBe(false);
		expect(names(get(local_displays))).toEqual([['a1'], ['b1']]);
	});
});

describe('dragging a group', () => {
	it('keeps the flag up until the new order is stored', async () => {
		const [a, b] = get(local_displays);
		consider_groups([b, a]);
		expect(get(is_group_drag)).toBe(true);
		const done = finalize_groups([b, a]);
		expect(get(is_group_drag)).toBe(true);
		await done;
		expect(get(is_group_drag)).toBe(false);
		expect(names(await build_display_id_groups())).toEqual([['b1'], ['a1', 'a2']]);
	});

	it('clears the flag even when storing fails', async () => {
		const failing = vi.spyOn(db, 'transaction').mockRejectedValueOnce(new Error('quota'));
		consider_groups(get(local_displays));
		await expect(finalize_groups(get(local_displays))).rejects.toThrow('quota');
		expect(get(is_group_drag)).toBe(false);
		failing.mockRestore();
	});
});

describe('scroll_during_drag', () => {
	it.each([
		[false, false, []],
		[true, false, [[{ top: 120, behavior: 'instant' }]]],
		[false, true, [[{ top: 120, behavior: 'instant' }]]]
	])('group drag %s, display drag %s', (group_drag, display_drag, calls) => {
		const container = { scrollBy: vi.fn() } as unknown as HTMLElement;
		is_group_drag.set(group_drag);
		is_display_drag.set(display_drag);
		scroll_during_drag({ deltaY: 120 }, container);
		expect(vi.mocked(container.scrollBy).mock.calls).toEqual(calls);
	});
});

describe('reuse_unchanged_groups', () => {
	const group = (id: string, ...displays: string[]) => ({ id, displays: displays.map((display) => ({ id: display })) });
	const previous = [group('g1', 'a', 'b'), group('g2', 'c')];

	it('keeps the list drawn before when a fresh copy holds the same order', () => {
		expect(reuse_unchanged_groups(previous, [group('g1', 'a', 'b'), group('g2', 'c')])).toBe(previous);
	});

	it.each([
		['a display moved to another group', [group('g1', 'a'), group('g2', 'c', 'b')], [false, false]],
		['displays swapped within a group', [group('g1', 'b', 'a'), group('g2', 'c')], [false, true]],
		['the groups swapped', [group('g2', 'c'), group('g1', 'a', 'b')], [true, true]],
		['a new empty group', [group('g1', 'a', 'b'), group('g2', 'c'), group('g3')], [true, true, false]],
		[
			'a display placeholder',
			[{ id: 'g1', displays: [{ id: 'a' }, { id: 'b', isDndShadowItem: true }] }, group('g2', 'c')],
			[false, true]
		],
		['a group placeholder', [{ ...group('g1', 'a', 'b'), isDndShadowItem: true }, group('g2', 'c')], [false, true]]
	])('passes on %s, reusing only the groups that stayed as they were', (_change, next, reused) => {
		const groups = reuse_unchanged_groups(previous, next as never);
		expect(groups).not.toBe(previous);
		expect(groups).toEqual(next);
		expect(groups.map((group) => previous.includes(group))).toEqual(reused);
	});
});
