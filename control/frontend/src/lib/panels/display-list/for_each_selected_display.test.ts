import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { refresh_preview } = vi.hoisted(() => ({ refresh_preview: vi.fn<(id: string) => Promise<void>>() }));
vi.mock('./preview', () => ({ refresh_preview }));

import { db, type DisplayRecord } from '$lib/db';
import { display_record as display, settle } from '$lib/db/test_displays';
import { selected_display_ids } from '$lib/stores/displays';
import { for_each_selected_display, run_on_selected_displays } from './for_each_selected_display';
import { SendQueue } from './send_queue';

beforeEach(async () => {
	await db.displays.clear();
	await db.displays.bulkPut([
		display('1', 'app_online'),
		display('2', 'host_offline'),
		display('3', 'app_offline'),
		display('4', null)
	]);
	refresh_preview.mockReset().mockResolvedValue();
	selected_display_ids.set([]);
});

afterEach(() => vi.restoreAllMocks());

describe('for_each_selected_display', () => {
	it('does nothing with an empty selection', async () => {
		const action = vi.fn();
		await for_each_selected_display(action);
		await settle();
		expect(action).not.toHaveBeenCalled();
		expect(refresh_preview).not.toHaveBeenCalled();
	});

	it.each([
		['defaults: offline hosts skipped, previews refreshed', undefined, undefined, ['1', '3', '4'], ['1', '3', '4']],
		['no previews', false, true, ['1', '3', '4'], []],
		['offline hosts too (wake)', false, false, ['1', '2', '3', '4'], []],
		['offline hosts too, with previews', true, false, ['1', '2', '3', '4'], ['1', '2', '3', '4']]
	])('%s', async (_, update_preview, skip_offline, acted_on, previewed) => {
		selected_display_ids.set(['4', '3', '2', '1', 'gone']);
		const action = vi.fn(async (_display: DisplayRecord) => {});
		await for_each_selected_display(action, update_preview, skip_offline);
		await settle();
		expect(action.mock.calls.map(([record]) => record.id).sort()).toEqual(acted_on);
		// the action gets the whole record
		expect(action.mock.calls.find(([record]) => record.id === '1')?.[0]).toEqual(display('1', 'app_online'));
		expect(refresh_preview.mock.calls.map(([id]) => id).sort()).toEqual(previewed);
	});

	it('returns after the look-ups, runs the actions side by side and refreshes each after its action', async () => {
		selected_display_ids.set(['1', '3']);
		const finish = new Map<string, () => void>();
		const action = vi.fn(
			(record: DisplayRecord) => new Promise<void>((resolve) => finish.set(record.id, resolve))
		);
		await for_each_selected_display(action);
		await settle();
		expect(action).toHaveBeenCalledTimes(2); // both started, neither finished
		expect(refresh_preview).not.toHaveBeenCalled();
		finish.get('3')!();
		await settle();
		expect(refresh_preview.mock.calls).toEqual([['3']]);
		finish.get('1')!();
		await settle();
		expect(refresh_preview.mock.calls).toEqual([['3'], ['1']]);
	});

	it('still refreshes the preview after an action that threw', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		selected_display_ids.set(['1']);
		await for_each_selected_display(async () => {
			throw new Error('bug');
		});
		await settle();
		expect(refresh_preview).toHaveBeenCalledWith('1');
	});

	it('uses the selection as it was when called', async () => {
		selected_display_ids.set(['1']);
		const action = vi.fn();
		const running = for_each_selected_display(action);
		selected_display_ids.set(['3']);
		await running;
		await settle();
		expect(action.mock.calls.map(([record]) => record.id)).toEqual(['1']);
	});

	it('with a queue acts on each display in call order, and a slow display holds up only itself', async () => {
		selected_display_ids.set(['1', '3']);
		const queue = new SendQueue();
		const started: string[] = [];
		const finish = new Map<string, () => void>();
		const action = (call: string) => (record: DisplayRecord) => {
			started.push(`${call}${record.id}`);
			return new Promise<void>((resolve) => finish.set(`${call}${record.id}`, resolve));
		};
		// Both calls are made before either's look-ups are done.
		const first = for_each_selected_display(action('a'), true, true, queue);
		const second = for_each_selected_display(action('b'), true, true, queue);
		await Promise.all([first, second]);
		await settle();
		expect(started.sort()).toEqual(['a1', 'a3']);
		finish.get('a3')!();
		await settle();
		expect(started).toContain('b3');
		expect(started).not.toContain('b1');
		expect(refresh_preview.mock.calls).toEqual([['3']]);
		finish.get('a1')!();
		await settle();
		expect(started).toContain('b1');
	});

	it('the run tells, once every action ended, which displays it acted on and which Offline ones it skipped', async () => {
		selected_display_ids.set(['4', '2', '1', 'gone']);
		let finish_1 = () => {};
		const run = run_on_selected_displays((record) =>
			record.id === '1' ? new Promise<void>((resolve) => (finish_1 = resolve)) : undefined
		);
		await run.looked_up;
		let outcome: { acted: string[]; skipped: string[] } | undefined;
		void run.finished.then(({ acted, skipped }) => (outcome = { acted: acted.map((d) => d.id), skipped: skipped.map((d) => d.id) }));
		await settle();
		expect(outcome).toBeUndefined();
		finish_1();
		await settle();
		expect(outcome).toEqual({ acted: ['4', '1'], skipped: ['2'] });
	});
});
