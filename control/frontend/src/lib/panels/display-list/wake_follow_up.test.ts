import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

// Node's own, unlike setTimeout never faked here: lets database work run.
declare function setImmediate(callback: (...args: unknown[]) => void): unknown;

vi.mock('./polling', () => ({ poll_display: vi.fn() }));
const { wake_display } = vi.hoisted(() => ({ wake_display: vi.fn() }));
vi.mock('$lib/api', async (original) => ({ ...(await original<typeof import('$lib/api')>()), wake_display }));

import { db, type DisplayRecord } from '$lib/db';
import { notifications } from '$lib/stores/notifications';
import {
	follow_up_wake,
	rewake_after_ms,
	send_wake,
	wake_probe_interval_ms,
	wake_stagger_ms,
	wake_timeout_ms,
	waking_display_ids
} from './wake_follow_up';

function display(id: string): DisplayRecord {
	return {
		id,
		ip: `127.0.0.${id.charCodeAt(0)}`,
		mac: 'aa:bb:cc:dd:ee:ff',
		position: 0,
		preview: { currently_updating: false, url: null },
		group_id: 'g',
		name: `Bildschirm ${id}`,
		status: 'app_offline'
	};
}

// Runs the follow-up to its end: database work on real immediates, the 3 s
// pauses on fake timers, advanced only while everything else waits.
async function run(promise: Promise<void>, on_tick: () => void = () => {}): Promise<void> {
	let done = false;
	void promise.finally(() => (done = true));
	for (let round = 0; round < 5000 && !done; round++) {
		await new Promise((resolve) => setImmediate(resolve));
		on_tick();
		if (vi.getTimerCount() > 0) vi.advanceTimersToNextTimer();
	}
	await promise;
}

let probes: { id: string; at: number }[];
let packets: { id: string; at: number }[];
// Records the packets a display was sent, and when.
const send = async (record: DisplayRecord) => void packets.push({ id: record.id, at: Date.now() - start });
let start: number;
let pushed: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
	await db.displays.clear();
	vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
	probes = [];
	packets = [];
	start = Date.now();
	wake_display.mockReset();
	pushed = vi.spyOn(notifications, 'push').mockImplementation(() => {});
});

afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

// A probe that stores "app_online" for `id` at its n-th probe.
function probe_online_at(schedule: Record<string, number>) {
	return async (record: DisplayRecord) => {
		probes.push({ id: record.id, at: Date.now() - start });
		const count = probes.filter((probe) => probe.id === record.id).length;
		if (count === schedule[record.id]) await db.displays.update(record.id, { status: 'app_online' });
	};
}

describe('follow_up_wake', () => {
	it('probes every 3 s until a display is online or 3 minutes are up, then reports both in one notification', async () => {
		await db.displays.bulkPut([display('a'), display('b')]);
		const waking: string[][] = [];
		await run(follow_up_wake(['a', 'b', 'gone'], probe_online_at({ a: 4 }), send), () =>
			waking.push([...get(waking_display_ids)].sort())
		);
		const times = (id: string) => probes.filter((probe) => probe.id === id).map((probe) => probe.at);
		expect(times('a')).toEqual([1, 2, 3, 4].map((n) => n * wake_probe_interval_ms));
		// b's own packet went out half a second after a's
		expect(times('b')).toEqual(
			Array.from(
				{ length: wake_timeout_ms / wake_probe_interval_ms },
				(_, i) => wake_stagger_ms + (i + 1) * wake_probe_interval_ms
			)
		);
		// both marked as waking at first, a no longer once up, none at the end
		expect(waking).toContainEqual(['a', 'b']);
		expect(waking).toContainEqual(['b']);
		expect(get(waking_display_ids).size).toBe(0);
		expect(pushed.mock.calls).toEqual([
			[
				'error',
				'Nicht alle Bildschirme sind hochgefahren',
				"Nicht hochgefahren innerhalb von 3 Minuten: 'Bildschirm b'\nHochgefahren: 'Bildschirm a'"
			]
		]);
	});

	it('counts a display a poll pass brought online first, and reports success when all came up', async () => {
		await db.displays.bulkPut([display('a'), display('b')]);
		const probe = vi.fn(async (record: DisplayRecord) => {
			probes.push({ id: record.id, at: Date.now() - start });
			if (record.id === 'a') await db.displays.update('b', { status: 'app_online' });
			if (probes.length === 3) await db.displays.update('a', { status: 'app_online' });
		});
		await run(follow_up_wake(['a', 'b'], probe, send));
		expect(probes.map((probe) => probe.id)).toEqual(['a', 'b', 'a']);
		expect(pushed.mock.calls).toEqual([['success', 'Alle Bildschirme sind hochgefahren', "'Bildschirm a', 'Bildschirm b'"]]);
	});

	it('does nothing for ids without a display or without a MAC address (no packet was sent)', async () => {
		await db.displays.bulkPut([
			{ ...display('n'), mac: null },
			{ ...display('e'), mac: '' }
		]);
		const probe = vi.fn(async () => {});
		await run(follow_up_wake(['gone', 'n', 'e'], probe, send));
		expect(probe).not.toHaveBeenCalled();
		expect(packets).toEqual([]);
		expect(pushed).not.toHaveBeenCalled();
	});

	it('wakes one display after another, 0.5 s apart in the given order, each shown waking from its own packet on', async () => {
		await db.displays.bulkPut([display('c'), display('a'), { ...display('n'), mac: null }, display('b')]);
		const waking_at_packet: string[][] = [];
		const recording_send = async (record: DisplayRecord) => {
			await send(record);
			waking_at_packet.push([...get(waking_display_ids)].sort());
		};
		await run(follow_up_wake(['c', 'n', 'a', 'b'], probe_online_at({ a: 1, b: 1, c: 1 }), recording_send));
		expect(packets).toEqual([
			{ id: 'c', at: 0 },
			{ id: 'a', at: wake_stagger_ms },
			{ id: 'b', at: 2 * wake_stagger_ms }
		]);
		// never a display before its own packet
		expect(waking_at_packet).toEqual([['c'], ['a', 'c'], ['a', 'b', 'c']]);
	});

	it('keeps half a second from packet to packet when storing a state takes long', async () => {
		await db.displays.bulkPut([display('a'), display('b'), display('c')]);
		const slow_send = async (record: DisplayRecord) => {
			await send(record);
			await new Promise((resolve) => setTimeout(resolve, 300));
		};
		await run(follow_up_wake(['a', 'b', 'c'], probe_online_at({ a: 1, b: 1, c: 1 }), slow_send));
		expect(packets.map((packet) => packet.at)).toEqual([0, wake_stagger_ms, 2 * wake_stagger_ms]);
	});

	it('sends the packets again after 20 s and 60 s to displays not up by then, and only to those', async () => {
		await db.displays.bulkPut([display('a'), display('b'), display('c')]);
		// a is up at once, b after 30 s (the tenth probe), c never
		await run(follow_up_wake(['a', 'b', 'c'], probe_online_at({ a: 1, b: 10 }), send));
		const at = (id: string) => packets.filter((packet) => packet.id === id).map((packet) => packet.at);
		expect(rewake_after_ms).toEqual([20_000, 60_000]);
		expect(at('a')).toEqual([0]);
		expect(at('b')).toEqual([wake_stagger_ms, wake_stagger_ms + 20_000]);
		expect(at('c')).toEqual([2, 2 + 40, 2 + 120].map((n) => n * wake_stagger_ms));
		expect(pushed).toHaveBeenCalledOnce();
	});
});

describe('send_wake', () => {
	it('sends the MAC with the wake address where there is one, and marks the display "app_offline"', async () => {
		await db.displays.bulkPut([{ ...display('a'), wake_address: '203.0.113.255' }, display('b')]);
		await send_wake((await db.displays.get('a'))!);
		await send_wake((await db.displays.get('b'))!);
		expect(wake_display.mock.calls).toEqual([
			['aa:bb:cc:dd:ee:ff', '203.0.113.255'],
			['aa:bb:cc:dd:ee:ff', null]
		]);
		expect((await db.displays.get('a'))!.status).toBe('app_offline');
	});
});
