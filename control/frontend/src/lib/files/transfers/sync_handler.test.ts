import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));
vi.mock('../thumbnails', () => ({ fetch_thumbnail: vi.fn() }));

import { stalled_message } from './stall';
import { no_opfs_message, sync_handler } from './sync_handler';
import type { TransferTask } from './task';
import { add_display, clear_database, element, FakeOpfs, FakeXhr, hold, presence } from '$test_support/transfer_fakes';

const file = element('/Filme/', 'clip.mp4', 6);
const source = { id: 'a', ip: '127.0.0.2' };
const destinations = [
	{ id: 'b', ip: '127.0.0.3' },
	{ id: 'c', ip: '127.0.0.4' }
];

let key: string;
let opfs: FakeOpfs;
const sync_task = (): TransferTask => ({
	data: { type: 'sync', destination_displays: destinations },
	display: source,
	path: file.path,
	file_name: file.name,
	file_primary_key: key,
	bytes_total: file.size
});

// A byte stream, as a browser's fetch gives, or a plain stream of chunks.
function answer_with(chunks: string[], status = 200, type: 'bytes' | undefined = undefined) {
	const fetch = vi.fn(async (input: string | URL | Request) => {
		// The check for a taken name before each copy: free.
		if (String(input).includes('/api/shellCommand')) {
			return new Response('{"stdout":"","stderr":"","exitCode":0}', { headers: { 'content-type': 'application/json' } });
		}
		const body = new ReadableStream({
			type,
			start(controller: ReadableStreamDefaultController<Uint8Array> | ReadableByteStreamController) {
				for (const chunk of chunks) controller.enqueue(new TextEncoder().encode(chunk));
				controller.close();
			}
		} as UnderlyingDefaultSource<Uint8Array>);
		return new Response(body, { status });
	});
	vi.stubGlobal('fetch', fetch);
	return fetch;
}

beforeEach(async () => {
	await clear_database();
	FakeXhr.reset();
	opfs = new FakeOpfs();
	vi.stubGlobal('XMLHttpRequest', FakeXhr);
	vi.stubGlobal('navigator', { storage: { getDirectory: async () => opfs.root() } });
	push.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	for (const { id, ip } of [source, ...destinations]) await add_display(id, 'app_online', ip);
	key = await hold('a', file);
	for (const { id } of destinations) await hold(id, file, { type: 'sync_upload', percentage: 0 });
});
afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('sync_handler', () => {
	it.each([
		['a byte stream', 'bytes' as const],
		['a stream of chunks', undefined]
	])('streams the source (%s) into a temporary file, sends that file to each destination, then removes it', async (_, type) => {
		const fetch = answer_with(['abc', 'def'], 200, type);
		const source_progress: unknown[] = [];
		const bodies: string[] = [];
		FakeXhr.on_send = (request) => {
			source_progress.push(presence('a', key).then((record) => record?.loading_data));
			void (request.body as Blob).text().then((text) => {
				bodies.push(text);
				request.finish(200);
			});
		};
		await sync_handler(sync_task());

		// Never through the browser's HTTP cache, which would keep a copy in the profile.
		expect(fetch).toHaveBeenCalledWith(
			'http://127.0.0.2:1323/api/file/Filme/clip.mp4',
			expect.objectContaining({ cache: 'no-store', signal: expect.any(AbortSignal) })
		);
		expect(FakeXhr.sent.map((request) => request.url)).toEqual([
			'http://127.0.0.3:1323/api/file/Filme/clip.mp4',
			'http://127.0.0.4:1323/api/file/Filme/clip.mp4'
		]);
		expect(bodies).toEqual(['abcdef', 'abcdef']);
		// The download's progress sat on the source while the copies went out; it is gone afterwards.
		expect(await source_progress[0]).toEqual({ type: 'sync_download', percentage: 99 });
		expect((await presence('a', key))?.loading_data).toBeNull();
		for (const { id } of destinations) expect((await presence(id, key))?.loading_data).toBeNull();
		expect(opfs.files.size).toBe(0);
		expect(opfs.removed).toEqual([expect.stringMatching(/^sync-[0-9a-f-]{36}\.tmp$/)]);
		expect(push).not.toHaveBeenCalled();
	});

	it('takes the file off only the destination that failed, and names that destination', async () => {
		answer_with(['abcdef']);
		FakeXhr.on_send = (request) => request.finish(request.url.includes('127.0.0.3') ? 0 : 200);
		await sync_handler(sync_task());
		expect(push).toHaveBeenCalledWith(
			'error',
			'B: Fehler beim Synchronisieren von Dateien',
			'Datei: "clip.mp4"\nFehler: keine Verbindung\nBildschirm-IP: 127.0.0.3'
		);
		expect(await presence('b', key)).toBeUndefined();
		expect((await presence('c', key))?.loading_data).toBeNull();
		expect(opfs.files.size).toBe(0);
	});

	it.each([
		['the source answers with an error', () => answer_with(['{"description":"not found"}'], 404), 'HTTP 404: not found'],
		['the source cannot be reached', () => vi.stubGlobal('fetch', vi.fn().mockRejectedValue(new TypeError('Failed to fetch'))), 'TypeError: Failed to fetch'],
		['writing the temporary file fails', () => ((opfs.fail_after_chunks = 1), answer_with(['abc', 'def'])), 'Error: disk full'],
		['there is no origin-private file system', () => vi.stubGlobal('navigator', {}), no_opfs_message]
	])('when %s: reports it, removes the destinations\' records and leaves no temporary file', async (_, arrange, error) => {
		arrange();
		await sync_handler(sync_task());
		expect(push).toHaveBeenCalledTimes(1);
		expect(push).toHaveBeenCalledWith(
			'error',
			'A: Fehler beim Synchronisieren von Dateien',
			`Datei: "clip.mp4"\nFehler: ${error}\nBildschirm-IP: 127.0.0.2`
		);
		for (const { id } of destinations) expect(await presence(id, key)).toBeUndefined();
		expect(await presence('a', key)).toEqual(expect.objectContaining({ loading_data: null }));
		expect(FakeXhr.sent).toEqual([]);
		expect(opfs.files.size).toBe(0);
	});

	it('aborts a read that stalls for 30 s and reports it', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		const fetch = vi.fn(
			(_: unknown, init?: RequestInit) =>
				new Promise((_resolve, reject) =>
					init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
				)
		);
		vi.stubGlobal('fetch', fetch);
		const running = sync_handler(sync_task());
		await vi.waitFor(() => expect(fetch).toHaveBeenCalled());
		await vi.advanceTimersByTimeAsync(29_000);
		expect(push).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1_001);
		await running;
		vi.useRealTimers();
		expect(push).toHaveBeenCalledWith('error', 'A: Fehler beim Synchronisieren von Dateien', expect.stringContaining(stalled_message));
		for (const { id } of destinations) expect(await presence(id, key)).toBeUndefined();
	});
});
