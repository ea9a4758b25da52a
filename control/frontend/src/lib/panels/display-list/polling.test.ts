import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Node's own, unlike setTimeout never faked here: lets database work run.
declare function setImmediate(callback: (...args: unknown[]) => void): unknown;

const mocks = vi.hoisted(() => ({
	probe_display: vi.fn<(ip: string) => Promise<string | null>>(),
	refresh_folder: vi.fn<(display: { id: string }, path?: string) => Promise<void>>(),
	refresh_preview: vi.fn<(id: string) => Promise<void>>(),
	reset_preview_states: vi.fn<() => Promise<void>>()
}));
vi.mock('$lib/api', async (original) => ({
	...(await original<typeof import('$lib/api')>()),
	probe_display: mocks.probe_display
}));
vi.mock('$lib/files/listing', () => ({ refresh_folder: mocks.refresh_folder }));
vi.mock('./preview', () => ({
	refresh_preview: mocks.refresh_preview,
	reset_preview_states: mocks.reset_preview_states
}));

import type { DisplayStatus } from '$lib/api';
import { db, type DisplayRecord } from '$lib/db';
import { display_record } from '$lib/db/test_displays';
import { on_display_online, poll_display_states } from './polling';

const { probe_display, refresh_folder, refresh_preview, reset_preview_states } = mocks;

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
	reset_preview_states.mockResolvedValue();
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

	it('decides on the state stored when the answer comes: overlapping passes bring a display online once', async () => {
		await db.displays.put(display('1', 'host_offline'));
		const answers = [deferred<string | null>(), deferred<string | null>()];
		probe_display.mockImplementation(() => answers[probe_display.mock.calls.length - 1].promise);
		const first = poll_display_states();
		await until(() => probe_display.mock.calls.length === 1);
		const second = poll_display_states();
		await until(() => probe_display.mock.calls.length === 2);
		answers[0].resolve('app_online');
		await first;
		answers[1].resolve('app_online');
		await second;
		expect(refresh_folder).toHaveBeenCalledTimes(1);
	});

	it('probes one display after another and does not wait for a display coming online', async () => {
		await db.displays.bulkPut([display('1', null), display('2', null)]);
		const answers = [deferred<string | null>(), deferred<string | null>()];
		probe_display.mockImplementation(() => answers[probe_display.mock.calls.length - 1].promise);
		refresh_folder.mockReturnValue(new Promise(() => {})); // a listing that never ends
		const pass = poll_display_states();
		await until(() => probe_display.mock.calls.length === 1);
		await new Promise((resolve) => setImmediate(resolve));
		expect(probe_display).toHaveBeenCalledTimes(1);
		answers[0].resolve('app_online');
		await until(() => probe_display.mock.calls.length === 2);
		answers[1].resolve('app_offline');
		await pass;
		expect(ids_of(refresh_folder)).toEqual(['1']);
		expect(refresh_preview).not.toHaveBeenCalled();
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

describe('start_status_polling', () => {
	async function fresh_start() {
		// `started` is per page: a fresh module stands for a fresh page
		vi.resetModules();
		return (await import('./polling')).start_status_polling;
	}

	it('empties the file cache, resets previews, runs a pass, then one every 20 s, on time', async () => {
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
		// the second pass hangs on its first probe; the third starts anyway
		probe_display.mockReturnValueOnce(new Promise(() => {}));
		vi.advanceTimersByTime(1);
		await until(() => probe_display.mock.calls.length === 3);
		vi.advanceTimersByTime(20_000);
		await until(() => probe_display.mock.calls.length === 5);
	});
});
