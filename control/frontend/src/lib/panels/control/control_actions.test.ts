import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// Node's own, unlike setTimeout never faked here: lets database work run.
declare function setImmediate(callback: (...args: unknown[]) => void): unknown;

const api = vi.hoisted(() => ({
	send_keyboard_input: vi.fn(),
	clear_html: vi.fn(),
	wake_display: vi.fn(),
	shutdown_display: vi.fn()
}));
vi.mock('$lib/api', async (original) => ({ ...(await original<object>()), ...api }));
const { refresh_preview } = vi.hoisted(() => ({ refresh_preview: vi.fn() }));
vi.mock('$lib/panels/display-list/preview', () => ({ refresh_preview }));
const { follow_up_wake } = vi.hoisted(() => ({ follow_up_wake: vi.fn() }));
vi.mock('$lib/panels/display-list/wake_follow_up', () => ({ follow_up_wake }));

import type { DisplayStatus } from '$lib/api';
import { db, type DisplayRecord } from '$lib/db';
import { selected_display_ids } from '$lib/stores/displays';
import {
	all_display_states,
	blackout_selected_displays,
	send_slide_key,
	shutdown_selected_displays,
	wake_selected_displays
} from './control_actions';

function display(id: string, status: DisplayStatus | null, mac: string | null = null): DisplayRecord {
	return {
		id,
		ip: `127.0.0.${id}`,
		mac,
		position: Number(id),
		preview: { currently_updating: false, url: null },
		group_id: 'g',
		name: id,
		status
	};
}

async function settle(): Promise<void> {
	for (let round = 0; round < 20; round++) await new Promise((resolve) => setImmediate(resolve));
}

async function statuses(): Promise<Record<string, string | null>> {
	return Object.fromEntries((await db.displays.toArray()).map((record) => [record.id, record.status]));
}

beforeEach(async () => {
	await db.displays.clear();
	await db.displays.bulkPut([
		display('1', 'app_online', 'aa:bb:cc:dd:ee:01'),
		display('2', 'host_offline', 'aa:bb:cc:dd:ee:02'),
		display('3', 'app_offline'),
		display('4', null, '')
	]);
	Object.values(api).forEach((mock) => mock.mockReset().mockResolvedValue(undefined));
	refresh_preview.mockReset().mockResolvedValue(undefined);
	follow_up_wake.mockReset().mockResolvedValue(undefined);
	selected_display_ids.set(['1', '2', '3', '4']);
});

describe('control panel actions', () => {
	it('a slide key presses, then releases 10 ms later, on every display that is not host_offline', async () => {
		const sent: string[] = [];
		api.send_keyboard_input.mockImplementation(async (ip: string, inputs: { key: string; action: string }[]) => {
			sent.push(`${ip} ${inputs.map((input) => `${input.action} ${input.key}`).join()} @${Date.now()}`);
		});
		const started = Date.now();
		await send_slide_key('VK_RIGHT');
		await settle();
		const of = (ip: string) => sent.filter((line) => line.startsWith(`${ip} `)).map((line) => line.split(' @')[0]);
		for (const ip of ['127.0.0.1', '127.0.0.3', '127.0.0.4']) {
			expect(of(ip)).toEqual([`${ip} press VK_RIGHT`, `${ip} release VK_RIGHT`]);
		}
		expect(of('127.0.0.2')).toEqual([]);
		const release_time = Number(sent.find((line) => line.includes('release'))!.split('@')[1]);
		expect(release_time - started).toBeGreaterThanOrEqual(10);
		expect(refresh_preview).toHaveBeenCalledWith('1');
	});

	it("a slide key's release waits for a slow press of the same display only", async () => {
		const sent: string[] = [];
		let finish_slow_press!: () => void;
		api.send_keyboard_input.mockImplementation((ip: string, inputs: { action: string }[]) => {
			sent.push(`${ip} ${inputs[0].action}`);
			if (ip === '127.0.0.1' && inputs[0].action === 'press') {
				return new Promise<void>((resolve) => (finish_slow_press = resolve));
			}
			return Promise.resolve();
		});
		await send_slide_key('VK_LEFT');
		await settle();
		expect(sent).toContain('127.0.0.3 release');
		expect(sent).not.toContain('127.0.0.1 release');
		finish_slow_press();
		await settle();
		expect(sent.filter((line) => line.startsWith('127.0.0.1'))).toEqual(['127.0.0.1 press', '127.0.0.1 release']);
	});

	it('blackout clears the screen of every display that is not host_offline', async () => {
		await blackout_selected_displays();
		await settle();
		expect(api.clear_html.mock.calls.map(([ip]) => ip).sort()).toEqual(['127.0.0.1', '127.0.0.3', '127.0.0.4']);
		expect(refresh_preview).toHaveBeenCalledTimes(3);
	});

	it('wake hands the selected displays to the staggered wake in list order, not in selection order', async () => {
		await db.display_groups.put({ id: 'g', position: 0 });
		selected_display_ids.set(['4', '2', '1']);
		await wake_selected_displays();
		expect(follow_up_wake.mock.calls).toEqual([[['1', '2', '4']]]);
		expect(refresh_preview).not.toHaveBeenCalled();
	});

	it('shutdown halts every display that is not host_offline, marks it "app_offline" and refreshes no preview', async () => {
		await shutdown_selected_displays();
		await settle();
		expect(api.shutdown_display.mock.calls.map(([ip]) => ip).sort()).toEqual(['127.0.0.1', '127.0.0.3', '127.0.0.4']);
		expect(await statuses()).toEqual({ '1': 'app_offline', '2': 'host_offline', '3': 'app_offline', '4': 'app_offline' });
		expect(refresh_preview).not.toHaveBeenCalled();
	});

	it('no selection sends nothing', async () => {
		selected_display_ids.set([]);
		await Promise.all([send_slide_key('VK_LEFT'), blackout_selected_displays(), wake_selected_displays(), shutdown_selected_displays()]);
		await settle();
		for (const mock of Object.values(api)) expect(mock).not.toHaveBeenCalled();
	});

	it('all_display_states follows both the selection and status writes', async () => {
		let value: string | undefined = 'unset';
		const stop = all_display_states.subscribe((next) => (value = next));
		try {
			expect(value).toBeUndefined(); // no answer yet: neither power button disabled
			await vi.waitFor(() => expect(value).toBe('mixed'));
			selected_display_ids.set(['1']);
			await vi.waitFor(() => expect(value).toBe('on'));
			await db.displays.update('1', { status: 'host_offline' });
			await vi.waitFor(() => expect(value).toBe('off'));
			selected_display_ids.set([]);
			await vi.waitFor(() => expect(value).toBe('on'));
		} finally {
			stop();
		}
	});
});
