import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// Node's own, unlike setTimeout never faked here: lets database work run.
declare function setImmediate(callback: (...args: unknown[]) => void): unknown;

const api = vi.hoisted(() => ({
	send_keyboard_input: vi.fn(),
	clear_html: vi.fn(),
	show_file: vi.fn(),
	show_html: vi.fn(),
	wake_display: vi.fn(),
	shutdown_display: vi.fn(),
	record_page_shutdowns: vi.fn()
}));
vi.mock('$lib/api', async (original) => ({ ...(await original<object>()), ...api }));
const { refresh_preview } = vi.hoisted(() => ({ refresh_preview: vi.fn() }));
vi.mock('$lib/panels/display-list/preview', () => ({ refresh_preview }));
const { follow_up_wake } = vi.hoisted(() => ({ follow_up_wake: vi.fn() }));
vi.mock('$lib/panels/display-list/wake_follow_up', () => ({ follow_up_wake }));

import { note_reach, type DisplayStatus } from '$lib/api';
import { db, type DisplayRecord } from '$lib/db';
import { selected_display_ids } from '$lib/stores/displays';
import { notifications, type Notification } from '$lib/stores/notifications';
// Every toast pushed since the test began, once each.
const notifications_seen: Notification[] = [];
const ids_seen = new Set<number>();
notifications.subscribe((list) => {
	for (const notification of list) {
		if (ids_seen.has(notification.id)) continue;
		ids_seen.add(notification.id);
		notifications_seen.push(notification);
	}
});

import {
	all_display_states,
	forget_held_keys,
	held_key_release_interval_ms,
	key_failure_quiet_ms,
	no_mac_selected,
	send_key_inputs,
	blackout_selected_displays,
	selected_records_in_memory,
	send_slide_key,
	shutdown_selected_displays,
	undo_blackout_selected_displays,
	wake_selected_displays
} from './control_actions';
import {
	display_screens,
	forget_screens,
	no_content_hint,
	none_blanked_hint,
	show_content,
	undo_blackout_hint,
	undo_blackout_state
} from './shown_content';
import { get } from 'svelte/store';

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
	for (const mock of [api.send_keyboard_input, api.clear_html, api.show_file, api.show_html]) mock.mockResolvedValue({ ok: true });
	forget_screens();
	forget_held_keys();
	notifications_seen.length = 0;
	refresh_preview.mockReset().mockResolvedValue(undefined);
	follow_up_wake.mockReset().mockResolvedValue(undefined);
	selected_display_ids.set(['1', '2', '3', '4']);
	// The key path's copy of the selected records follows the new tables,
	// later on a busy machine than a few rounds of the event loop.
	await vi.waitFor(() =>
		expect(selected_records_in_memory()?.map((record) => record?.status)).toEqual(['app_online', 'host_offline', 'app_offline', null])
	);
});

describe('control panel actions', () => {
	it('a slide key presses, then releases 10 ms later, on every display that is not host_offline', async () => {
		const sent: string[] = [];
		api.send_keyboard_input.mockImplementation(async (ip: string, inputs: { key: string; action: string }[]) => {
			sent.push(`${ip} ${inputs.map((input) => `${input.action} ${input.key}`).join()} @${Date.now()}`);
			return { ok: true };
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
				return new Promise((resolve) => (finish_slow_press = () => resolve({ ok: true })));
			}
			return Promise.resolve({ ok: true });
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
		// One record for the controller's history, so a reload still knows them.
		await new Promise((resolve) => setTimeout(resolve, 5));
		expect(api.record_page_shutdowns.mock.calls).toEqual([
			[['1', '3', '4'].map((id) => ({ display_id: id, group_id: 'g' }))]
		]);
	});

	it('wake with only displays without a MAC says so and sends nothing', async () => {
		selected_display_ids.set(['3', '4']);
		await wake_selected_displays();
		await settle();
		expect(api.wake_display).not.toHaveBeenCalled();
		expect(follow_up_wake).not.toHaveBeenCalled();
		expect(notifications_seen.map((n) => n.title)).toEqual([no_mac_selected]);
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

describe('key delivery', () => {
	const sent = () => api.send_keyboard_input.mock.calls.map(([ip, inputs]) => `${ip} ${(inputs as { action: string; key: string }[]).map((i) => `${i.action} ${i.key}`).join()}`);

	beforeEach(async () => {
		selected_display_ids.set(['1']);
		// The key path's copy follows the selection later on a busy machine.
		await vi.waitFor(() => expect(selected_records_in_memory()?.map((record) => record?.id)).toEqual(['1']));
	});

	it('never sends a key event older than 2 s, nor the release of a press it dropped', async () => {
		await send_key_inputs([{ key: 'VK_A', action: 'press' }], Date.now() - 2500);
		await send_key_inputs([{ key: 'VK_A', action: 'release' }]);
		await send_key_inputs([{ key: 'VK_B', action: 'press' }]);
		await settle();
		expect(sent()).toEqual(['127.0.0.1 press VK_B']);
	});

	it('a failed send empties that display\'s queue; the next key goes out again', async () => {
		let fail_press: (() => void) | undefined;
		api.send_keyboard_input.mockImplementationOnce(() => new Promise((resolve) => (fail_press = () => resolve({ ok: false, unreachable: true }))));
		await send_key_inputs([{ key: 'VK_A', action: 'press' }]);
		await send_key_inputs([{ key: 'VK_A', action: 'release' }]);
		await send_key_inputs([{ key: 'VK_B', action: 'press' }]);
		await settle();
		fail_press?.();
		await settle();
		expect(sent()).toEqual(['127.0.0.1 press VK_A']);
		await send_key_inputs([{ key: 'VK_C', action: 'press' }]);
		await settle();
		expect(sent()).toEqual(['127.0.0.1 press VK_A', '127.0.0.1 press VK_C']);
		expect(notifications_seen).toEqual([]); // a display that is gone is no error
	});

	it('a press that got no answer in time is released once the display answers again; one that never arrived is not', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		try {
			const timed_out = { ok: false, unreachable: true, timed_out: true };
			// The display hangs: the press and the first two releases get no answer in time.
			let hang_ends: (() => void) | undefined;
			api.send_keyboard_input
				.mockResolvedValueOnce({ ok: true }) // press VK_B, taken
				.mockImplementationOnce(() => new Promise((resolve) => (hang_ends = () => resolve(timed_out)))) // press VK_A
				.mockResolvedValueOnce(timed_out)
				.mockResolvedValueOnce(timed_out);
			await send_key_inputs([{ key: 'VK_B', action: 'press' }]);
			await send_key_inputs([{ key: 'VK_A', action: 'press' }]);
			// Waits behind the press and goes with the queue when it fails.
			await send_key_inputs([{ key: 'VK_A', action: 'release' }]);
			await settle();
			hang_ends?.();
			await settle();
			expect(sent()).toEqual(['127.0.0.1 press VK_B', '127.0.0.1 press VK_A']);
			for (let round = 0; round < 3; round++) {
				vi.advanceTimersByTime(held_key_release_interval_ms);
				await settle();
			}
			// Both keys that may be down, B taken before the hang included, until a release is taken.
			expect(sent().slice(2)).toEqual([
				'127.0.0.1 release VK_B,release VK_A',
				'127.0.0.1 release VK_B,release VK_A',
				'127.0.0.1 release VK_B,release VK_A'
			]);
			vi.advanceTimersByTime(10 * held_key_release_interval_ms);
			await settle();
			expect(sent()).toHaveLength(5);

			// Refused at once: the press never arrived, and neither its release nor a later one is sent.
			api.send_keyboard_input.mockResolvedValueOnce({ ok: false, unreachable: true });
			await send_key_inputs([{ key: 'VK_C', action: 'press' }]);
			await settle();
			await send_key_inputs([{ key: 'VK_C', action: 'release' }]);
			vi.advanceTimersByTime(10 * held_key_release_interval_ms);
			await settle();
			expect(sent().slice(5)).toEqual(['127.0.0.1 press VK_C']);
		} finally {
			vi.useRealTimers();
		}
	});

	it('one notice per display and burst of error answers', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		try {
			selected_display_ids.set(['1', '3']);
			api.send_keyboard_input.mockResolvedValue({ ok: false, http_code: 500 });
			for (let i = 0; i < 5; i++) {
				await send_key_inputs([{ key: 'VK_A', action: 'press' }]);
				await send_key_inputs([{ key: 'VK_A', action: 'release' }]);
				await settle();
			}
			expect(notifications_seen.map((n) => [n.title, n.message]).sort()).toEqual([
				['1: Die Tastatur-Eingaben wurden nicht angenommen.', 'Fehler 500 bei PATCH /api/keyboardInput\nBildschirm-IP: 127.0.0.1'],
				['3: Die Tastatur-Eingaben wurden nicht angenommen.', 'Fehler 500 bei PATCH /api/keyboardInput\nBildschirm-IP: 127.0.0.3']
			]);
			vi.advanceTimersByTime(key_failure_quiet_ms);
			await send_key_inputs([{ key: 'VK_B', action: 'press' }]);
			await settle();
			expect(notifications_seen.length).toBe(4);
		} finally {
			vi.useRealTimers();
		}
	});

	it('looks the selected displays up in memory, not in the database, once they are known', async () => {
		await send_key_inputs([{ key: 'VK_A', action: 'press' }]);
		await settle();
		const reads = vi.spyOn(db.displays, 'bulkGet');
		await send_key_inputs([{ key: 'VK_A', action: 'release' }]);
		await settle();
		expect(reads).not.toHaveBeenCalled();
		expect(sent()).toEqual(['127.0.0.1 press VK_A', '127.0.0.1 release VK_A']);
	});
});

describe('after an action: the displays not reached', () => {
	// The request layer tells open watches about every request without answer.
	const unreachable = (ip: string) => {
		const result = { ok: false, unreachable: true };
		note_reach(ip, result);
		return Promise.resolve(result);
	};
	const not_reached = () =>
		notifications_seen
			.filter((n) => n.title.startsWith('Nicht erreicht') || n.title.startsWith('Übersprungen'))
			.map((n) => [n.type, n.title, n.message]);

	it.each([
		['Blackout', () => blackout_selected_displays(), api.clear_html],
		['a slide key (press and release: one notice)', () => send_slide_key('VK_RIGHT'), api.send_keyboard_input]
	])('%s names the skipped Offline displays and those without answer, once', async (_, act, mock) => {
		mock.mockImplementation((ip: string) => (ip === '127.0.0.3' ? unreachable(ip) : Promise.resolve({ ok: true })));
		await act();
		await settle();
		expect(not_reached()).toEqual([
			['info', 'Übersprungen (Offline): 2', ''],
			['error', 'Nicht erreicht: 3', 'Keine Antwort']
		]);
	});

	it('says nothing when every selected display answered', async () => {
		selected_display_ids.set(['1', '3', '4']);
		await blackout_selected_displays();
		await send_slide_key('VK_LEFT');
		await settle();
		expect(not_reached()).toEqual([]);
	});

	it('tries the same displays as before: Offline ones are skipped, not asked', async () => {
		await blackout_selected_displays();
		await settle();
		expect(api.clear_html.mock.calls.map(([ip]) => ip).sort()).toEqual(['127.0.0.1', '127.0.0.3', '127.0.0.4']);
	});
});

describe('Blackout aufheben', () => {
	const record = async (id: string) => (await db.displays.get(id))!;
	const state = () => undo_blackout_state(get(selected_display_ids), get(display_screens));

	it('shows again what this page showed last, on the selected displays it blanked, and nothing elsewhere', async () => {
		await show_content(await record('1'), { kind: 'file', path: '/Fotos/a.png' });
		await show_content(await record('3'), { kind: 'html', html: '<p>alt</p>' });
		await show_content(await record('3'), { kind: 'html', html: '<p>neu</p>' });
		selected_display_ids.set(['1', '3', '4']);
		expect(state()).toEqual({ enabled: false, hint: none_blanked_hint });
		await blackout_selected_displays();
		await settle();
		expect(state()).toEqual({ enabled: true, hint: undo_blackout_hint });
		api.show_file.mockClear();
		api.show_html.mockClear();

		await undo_blackout_selected_displays();
		await settle();
		expect(api.show_file.mock.calls).toEqual([['127.0.0.1', '/Fotos/a.png']]);
		expect(api.show_html.mock.calls).toEqual([['127.0.0.3', '<p>neu</p>']]);
		// Shown again; 4 stays blank, with nothing known to show.
		expect(state()).toEqual({ enabled: false, hint: no_content_hint });
		selected_display_ids.set(['1', '3']);
		expect(state()).toEqual({ enabled: false, hint: none_blanked_hint });
	});

	it('is disabled, saying why, for blanked displays with nothing known from before, and without selection', async () => {
		selected_display_ids.set(['4']);
		await blackout_selected_displays();
		await settle();
		expect(state()).toEqual({ enabled: false, hint: no_content_hint });
		await undo_blackout_selected_displays();
		await settle();
		expect(api.show_file).not.toHaveBeenCalled();
		expect(api.show_html).not.toHaveBeenCalled();
		selected_display_ids.set([]);
		expect(state().enabled).toBe(false);
	});

	it('a Blackout or a showing that got no answer changes nothing remembered', async () => {
		await show_content(await record('1'), { kind: 'file', path: '/a.png' });
		selected_display_ids.set(['1']);
		api.clear_html.mockResolvedValue({ ok: false, unreachable: true });
		await blackout_selected_displays();
		await settle();
		expect(state().enabled).toBe(false);
		api.clear_html.mockResolvedValue({ ok: true });
		await blackout_selected_displays();
		await settle();
		api.show_file.mockResolvedValue({ ok: false, http_code: 404 });
		await undo_blackout_selected_displays();
		await settle();
		// Still blanked with the same content: another try is possible.
		expect(state().enabled).toBe(true);
	});
});
