import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Node's own, unlike setTimeout never faked here: lets database work run.
declare function setImmediate(callback: (...args: unknown[]) => void): unknown;

const mocks = vi.hoisted(() => ({
	probe_display: vi.fn<(ip: string) => Promise<string | null>>(),
	probe_displays: vi.fn<(ips: readonly string[]) => Promise<Map<string, string | null>>>(),
	refresh_folder: vi.fn<(display: { id: string }, path?: string) => Promise<void>>(),
	refresh_preview: vi.fn<(id: string) => Promise<void>>(),
	reset_preview_states: vi.fn<() => Promise<void>>(),
	closed_by_schedule_now: vi.fn<(id: string) => Promise<boolean>>()
}));
vi.mock('$lib/api', async (original) => ({
	...(await original<typeof import('$lib/api')>()),
	probe_display: mocks.probe_display,
	probe_displays: mocks.probe_displays
}));
vi.mock('$lib/files/listing', () => ({ refresh_folder: mocks.refresh_folder }));
vi.mock('$lib/schedules/schedule_status', () => ({
	closed_by_schedule_now: mocks.closed_by_schedule_now,
	refresh_schedule_status: async () => undefined
}));
vi.mock('./preview', () => ({
	refresh_preview: mocks.refresh_preview,
	reset_preview_states: mocks.reset_preview_states
}));

import type { DisplayStatus } from '$lib/api';
import { db, set_display_status, type DisplayRecord } from '$lib/db';
import { display_record } from '$lib/db/test_displays';
import { get } from 'svelte/store';
import { notifications } from '$lib/stores/notifications';
import { dropped_since } from './drop_alerts';
import { batches_of, on_display_added, on_display_online, poll_display, poll_display_states, probe_queue } from './polling';
import { last_probe_time } from './probe_times';
import { forget_shutdown, remember_shutdown, shutdown_memory_ms } from './shutdown_memory';

const { probe_display, probe_displays, refresh_folder, refresh_preview, reset_preview_states, closed_by_schedule_now } = mocks;

function display(id: string, status: DisplayStatus | null): DisplayRecord {
	return display_record(id, status, { name: `Bildschirm ${id}` });
}

function deferred<T = void>() {
	let resolve!: (value: T) => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
	return { promise, resolve, reject };
}

async function until(condition: () => boolean): Promise<void> {
	for (let round = 0; round < 500 && !condition(); round++) {
		await new Promise((resolve) => setImmediate(resolve));
	}
	expect(condition()).toBe(true);
}

const ids_of = (mock: typeof refresh_folder | typeof refresh_preview) =>
	mock.mock.calls.map(([first]) => (typeof first === 'string' ? first : first.id));

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
	for (const mock of Object.values(mocks)) mock.mockReset();
	refresh_folder.mockResolvedValue();
	refresh_preview.mockResolvedValue();
	closed_by_schedule_now.mockResolvedValue(false);
	reset_preview_states.mockResolvedValue();
	// The controller probes a batch's addresses side by side, each as a single probe.
	probe_displays.mockImplementation(
		async (ips) => new Map(await Promise.all(ips.map(async (ip) => [ip, await probe_display(ip)] as const)))
	);
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('poll_display_states', () => {
	// stored status, probe answer, stored afterwards, comes online
	const cases: [DisplayStatus | null, DisplayStatus | null, DisplayStatus | null, boolean][] = [
		[null, 'app_online', 'app_online', true],
		['host_offline', 'app_online', 'app_online', true],
		['app_offline', 'app_online', 'app_online', true],
		['app_online', 'app_online', 'app_online', false],
		['app_online', 'host_offline', 'host_offline', false],
		['host_offline', 'app_offline', 'app_offline', false],
		['app_offline', null, 'app_offline', false],
		['app_online', null, 'app_online', false],
		[null, null, null, false]
	];

	it('stores each answer and brings online only displays that move into "app_online"', async () => {
		await db.displays.bulkPut(cases.map(([stored], i) => display(String(i), stored)));
		probe_display.mockImplementation(async (ip) => cases[Number(ip.split('.')[3])][1]);
		await poll_display_states();
		for (const [i, [, , after]] of cases.entries()) {
			expect((await db.displays.get(String(i)))?.status, `case ${i}`).toBe(after);
		}
		const online = cases.flatMap(([, , , comes_online], i) => (comes_online ? [String(i)] : []));
		await until(() => refresh_preview.mock.calls.length === online.length);
		expect(ids_of(refresh_folder)).toEqual(online);
		expect(refresh_folder.mock.calls.every(([, path]) => path === '/')).toBe(true);
		expect(ids_of(refresh_preview)).toEqual(online);
	});

	it('keeps the time of each answer that holds, also an unchanged one, and none for a probe without answer', async () => {
		vi.useFakeTimers({ toFake: ['Date'] });
		vi.setSystemTime(new Date('2026-12-14T10:00:00Z'));
		await db.displays.bulkPut([display('21', 'app_online'), display('22', 'host_offline'), display('23', null)]);
		probe_display.mockImplementation(async (ip) => (ip.endsWith('.23') ? null : 'app_online'));
		await poll_display_states();
		expect(last_probe_time('21')).toEqual(new Date('2026-12-14T10:00:00Z'));
		expect(last_probe_time('22')).toEqual(new Date('2026-12-14T10:00:00Z'));
		expect(last_probe_time('23')).toBeUndefined();
	});

	it('writes the status alone, over a record changed while its probe ran', async () => {
		await db.displays.put(display('1', 'host_offline'));
		probe_display.mockImplementation(async () => {
			await db.displays.update('1', { preview: { currently_updating: true, url: 'blob:neu' }, name: 'Neu' });
			return 'app_offline';
		});
		await poll_display_states();
		expect(await db.displays.get('1')).toMatchObject({
			status: 'app_offline',
			name: 'Neu',
			preview: { currently_updating: true, url: 'blob:neu' }
		});
	});

	it('decides on the state stored when the answer comes, not at the start of the pass', async () => {
		await db.displays.bulkPut([display('1', 'host_offline'), display('2', 'app_online')]);
		probe_display.mockImplementation(async (ip) => {
			// meanwhile: 1 was brought online elsewhere, 2 was shut down from this page
			if (ip === '127.0.1.1') await db.displays.update('1', { status: 'app_online' });
			else await db.displays.update('2', { status: 'app_offline' });
			return ip === '127.0.1.1' ? 'app_online' : 'host_offline';
		});
		await poll_display_states();
		expect(refresh_folder).not.toHaveBeenCalled();
		expect(Object.keys(get(dropped_since))).not.toContain('2');
		expect((await db.displays.get('2'))?.status).toBe('host_offline');
	});

	it('asks one batch for the whole fleet in list order and stores the answers when it answers', async () => {
		// ids sort against the list order: the second group comes first on screen
		await db.display_groups.bulkPut([
			{ id: 'g', position: 1 },
			{ id: 'h', position: 0 }
		]);
		const ids = Array.from({ length: 9 }, (_, i) => String(i));
		await db.displays.bulkPut(
			ids.map((id, i) => ({ ...display(id, 'host_offline'), group_id: i < 3 ? 'g' : 'h', position: 8 - i }))
		);
		const order = ['8', '7', '6', '5', '4', '3', '2', '1', '0'];
		const answer = deferred<Map<string, string | null>>();
		probe_displays.mockReturnValue(answer.promise);
		refresh_folder.mockReturnValue(new Promise(() => {})); // a listing that never ends
		const pass = poll_display_states();
		await until(() => probe_displays.mock.calls.length === 1);
		expect(probe_displays.mock.calls[0][0]).toEqual(order.map((id) => `127.0.1.${id}`));
		expect(probe_queue.running).toBe(1);
		await new Promise((resolve) => setImmediate(resolve));
		expect((await db.displays.get('5'))?.status).toBe('host_offline');

		answer.resolve(new Map(order.map((id) => [`127.0.1.${id}`, id === '5' ? 'app_online' : 'app_offline'])));
		await pass;
		expect((await db.displays.get('5'))?.status).toBe('app_online');
		expect((await db.displays.get('8'))?.status).toBe('app_offline');
		expect(ids_of(refresh_folder)).toEqual(['5']);
		expect(refresh_preview).not.toHaveBeenCalled();
		expect(probe_display).not.toHaveBeenCalled();
	});

	it('never lets an older answer undo a newer one', async () => {
		await db.displays.bulkPut([display('n1', 'host_offline'), display('n2', 'host_offline')]);
		const batch = deferred<Map<string, string | null>>();
		probe_displays.mockReturnValueOnce(batch.promise);
		const pass = poll_display_states();
		await until(() => probe_queue.running === 1);
		// a wake follow-up asked after the batch was sent: display 1 is up
		probe_display.mockResolvedValue('app_online');
		await poll_display(display('n1', 'host_offline'));
		expect((await db.displays.get('n1'))?.status).toBe('app_online');
		const pushed = vi.spyOn(notifications, 'push').mockImplementation(() => {});
		batch.resolve(new Map([['127.0.1.n1', 'host_offline'], ['127.0.1.n2', 'app_offline']]));
		await pass;
		expect((await db.displays.get('n1'))?.status).toBe('app_online');
		expect((await db.displays.get('n2'))?.status).toBe('app_offline');
		expect(pushed).not.toHaveBeenCalled();
		expect(refresh_folder).toHaveBeenCalledTimes(1);
		// the next pass is newer again (its drop is another test's business)
		probe_display.mockResolvedValue('host_offline');
		await poll_display_states();
		expect((await db.displays.get('n1'))?.status).toBe('host_offline');
	});
});

describe('states set from this page', () => {
	it('a wake\'s "Lädt" is not undone by a batch sent before it, only by probes sent after', async () => {
		await db.displays.put(display('w1', 'host_offline'));
		const batch = deferred<Map<string, string | null>>();
		probe_displays.mockReturnValueOnce(batch.promise);
		const pass = poll_display_states();
		await until(() => probe_queue.running === 1);
		await set_display_status('w1', 'app_offline'); // the wake
		batch.resolve(new Map([['127.0.1.w1', 'host_offline']]));
		await pass;
		expect((await db.displays.get('w1'))?.status).toBe('app_offline');
		probe_display.mockResolvedValue('host_offline');
		await poll_display_states();
		expect((await db.displays.get('w1'))?.status).toBe('host_offline');
	});
});

describe('batches_of', () => {
	it('splits at 1,024 distinct addresses, keeping displays of one address together', () => {
		const many = Array.from({ length: 2050 }, (_, i) => ({ ...display(String(i), null), ip: `10.0.${i >> 8}.${i & 255}` }));
		const twin = { ...display('twin', null), ip: many[3].ip };
		const batches = batches_of([...many.slice(0, 1500), twin, ...many.slice(1500)]);
		expect(batches.map((batch) => batch.length)).toEqual([1025, 1024, 2]);
		expect(batches[0]).toContain(twin);
		expect(batches.flat().map((d) => d.id)).toHaveLength(2051);
		expect(batches_of([])).toEqual([]);
	});
});

describe('one probe queue', () => {
	it('keeps batches and follow-up probes together at six in flight, and a pass never waits behind follow-ups', async () => {
		const displays = Array.from({ length: 20 }, (_, i) => display(String(i + 1), null));
		await db.displays.bulkPut(displays);
		const singles = displays.map(() => deferred<string | null>());
		let in_flight = 0;
		let most = 0;
		probe_display.mockImplementation(async (ip) => {
			most = Math.max(most, ++in_flight);
			try {
				return await singles[displays.findIndex((d) => d.ip === ip)].promise;
			} finally {
				in_flight--;
			}
		});
		const batch = deferred<Map<string, string | null>>();
		probe_displays.mockImplementation(async () => {
			most = Math.max(most, ++in_flight);
			try {
				return await batch.promise;
			} finally {
				in_flight--;
			}
		});
		// a wake follows up twenty displays: five places at most, one stays free
		const follow_ups = displays.map((d) => poll_display(d));
		await until(() => in_flight === 5);
		const pass = poll_display_states();
		await until(() => probe_displays.mock.calls.length === 1);
		expect(in_flight).toBe(6);
		batch.resolve(new Map(displays.map((d) => [d.ip, 'app_offline'])));
		await pass;
		singles.forEach((single) => single.resolve('app_offline'));
		await Promise.all(follow_ups);
		expect(most).toBe(6);
		expect(probe_display).toHaveBeenCalledTimes(20);
	});
});

describe('shutdowns from this page', () => {
	it('for 3 minutes, "app_online" answers neither bring the display back nor lead to a drop', async () => {
		await db.displays.put(display('1', 'app_offline'));
		const toasts_before = get(notifications).length;
		remember_shutdown('1');
		probe_display.mockResolvedValue('app_online');
		await poll_display_states();
		expect((await db.displays.get('1'))?.status).toBe('app_offline');
		probe_display.mockResolvedValue('host_offline');
		await poll_display_states();
		expect((await db.displays.get('1'))?.status).toBe('host_offline');
		expect(get(notifications).length).toBe(toasts_before);
		expect(get(dropped_since)).not.toHaveProperty('1');
		expect(refresh_preview).not.toHaveBeenCalled();
	});

	it.each([
		['after 3 minutes', () => remember_shutdown('1', Date.now() - shutdown_memory_ms - 1)],
		['after a wake', () => (remember_shutdown('1'), forget_shutdown('1'))]
	])('%s the display comes back as usual', async (_, arrange) => {
		await db.displays.put(display('1', 'app_offline'));
		arrange();
		probe_display.mockResolvedValue('app_online');
		await poll_display_states();
		expect((await db.displays.get('1'))?.status).toBe('app_online');
	});
});

describe('drops', () => {
	it('reports the displays a pass found gone out of "Online" in one notification and marks each until it is back', async () => {
		await db.displays.bulkPut([
			display('d1', 'app_online'),
			display('d2', 'app_online'),
			display('d3', 'app_offline'), // shut down or woken from this page: no drop
			display('d4', 'app_online')
		]);
		const answers: Record<string, DisplayStatus | null> = { d1: 'host_offline', d2: 'app_offline', d3: 'host_offline', d4: null };
		const marked = () => Object.keys(get(dropped_since)).filter((id) => id.startsWith('d')).sort();
		probe_display.mockImplementation(async (ip) => answers[ip.split('.')[3]]);
		const pushed = vi.spyOn(notifications, 'push').mockImplementation(() => {});
		await poll_display_states();
		expect(pushed.mock.calls).toEqual([
			['error', 'Bildschirm d1, Bildschirm d2: Die Bildschirme sind nicht mehr erreichbar.']
		]);
		expect(marked()).toEqual(['d1', 'd2']);

		// the next pass: one is back, the other still gone and not reported again
		answers.d1 = 'app_online';
		await poll_display_states();
		expect(pushed).toHaveBeenCalledTimes(1);
		expect(marked()).toEqual(['d2']);
	});

	it('raises nothing for a display that its group\'s plan shut down', async () => {
		await db.displays.bulkPut([display('d1', 'app_online'), display('d2', 'app_online')]);
		probe_display.mockResolvedValue('host_offline');
		closed_by_schedule_now.mockImplementation(async (id) => id === 'd1');
		const pushed = vi.spyOn(notifications, 'push').mockImplementation(() => {});
		await poll_display_states();
		expect(pushed.mock.calls).toEqual([['error', 'Bildschirm d2: Der Bildschirm ist nicht mehr erreichbar.']]);
		expect(Object.keys(get(dropped_since))).not.toContain('d1');
		expect((await db.displays.get('d1'))?.status).toBe('host_offline');
	});
});

describe('on_display_online', () => {
	it('lists the root folder first, then refreshes the preview', async () => {
		const listing = deferred();
		refresh_folder.mockReturnValue(listing.promise);
		const online = on_display_online(display('1', 'app_online'));
		await until(() => refresh_folder.mock.calls.length === 1);
		expect(refresh_folder.mock.calls[0][1]).toBe('/');
		expect(refresh_preview).not.toHaveBeenCalled();
		listing.resolve();
		await online;
		expect(refresh_preview).toHaveBeenCalledWith('1');
	});

	it('still refreshes the preview when the listing was aborted', async () => {
		refresh_folder.mockRejectedValue(new Error('not a listing'));
		await on_display_online(display('1', 'app_online'));
		expect(refresh_preview).toHaveBeenCalledWith('1');
	});
});

describe('on_display_added', () => {
	it.each([
		['app_online', true],
		['app_offline', false],
		['host_offline', false],
		[null, false]
	] as const)('with the probed state %s brings the display online: %s', async (status, comes_online) => {
		const id = `3${status?.length ?? 0}`;
		await db.displays.put(display(id, status));
		refresh_folder.mockReturnValue(new Promise(() => {})); // not awaited: a listing that never ends
		await on_display_added(id, status);
		await new Promise((resolve) => setImmediate(resolve));
		expect(ids_of(refresh_folder)).toEqual(comes_online ? [id] : []);
		// The add dialog's probe counts as the last one when it was answered.
		expect(last_probe_time(id) !== undefined).toBe(status !== null);
	});

	it('does nothing for a display deleted meanwhile', async () => {
		await on_display_added('missing', 'app_online');
		expect(refresh_folder).not.toHaveBeenCalled();
	});
});

describe('start_status_polling', () => {
	async function fresh_start() {
		// `started` is per page: a fresh module stands for a fresh page
		vi.resetModules();
		return (await import('./polling')).start_status_polling;
	}

	it('empties the file cache, resets previews, runs a pass, then one every 20 s, never two at once', async () => {
		vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
		await db.displays.bulkPut([display('1', 'app_offline'), display('2', 'app_offline')]);
		await db.files.put({ path: '/', name: 'a', size: 1, type: 'text/plain', thumbnail: null });
		await db.files_on_display.put({ display_id: '1', file_primary_key: 'k', date_created: new Date(), loading_data: null });
		probe_display.mockResolvedValue(null);

		const start_status_polling = await fresh_start();
		const started = start_status_polling();
		expect(start_status_polling()).toBe(started);
		await started;
		expect(await db.files.count()).toBe(0);
		expect(await db.files_on_display.count()).toBe(0);
		expect(reset_preview_states).toHaveBeenCalledTimes(1);
		expect(probe_display).toHaveBeenCalledTimes(2);
		expect(vi.getTimerCount()).toBe(1);

		vi.advanceTimersByTime(19_999);
		await new Promise((resolve) => setImmediate(resolve));
		expect(probe_display).toHaveBeenCalledTimes(2);
		// the second pass hangs on its first probe: no third pass starts
		// beside it, the first tick after it ends does
		const hanging = deferred<string | null>();
		probe_display.mockReturnValueOnce(hanging.promise);
		vi.advanceTimersByTime(1);
		await until(() => probe_display.mock.calls.length === 4);
		vi.advanceTimersByTime(40_000);
		await new Promise((resolve) => setImmediate(resolve));
		expect(probe_display).toHaveBeenCalledTimes(4);
		hanging.resolve(null);
		await new Promise((resolve) => setImmediate(resolve));
		vi.advanceTimersByTime(20_000);
		await until(() => probe_display.mock.calls.length === 6);
	});

	it('starts displays that were online before a reload: files and previews as at a start', async () => {
		await db.displays.bulkPut([display('1', 'app_online'), display('2', 'host_offline')]);
		probe_display.mockResolvedValue('app_online');
		const start_status_polling = await fresh_start();
		await start_status_polling();
		await until(() => refresh_preview.mock.calls.length >= 1);
		expect(refresh_preview.mock.calls.map(([id]) => id)).toContain('1');
	});
});
