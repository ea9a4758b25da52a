import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push, fetch_thumbnail } = vi.hoisted(() => ({ push: vi.fn(), fetch_thumbnail: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));
vi.mock('../thumbnails', () => ({ fetch_thumbnail }));

import { db } from '$lib/db';
import { selected_file_ids } from '$lib/stores/files';
import { get } from 'svelte/store';
import { send_file } from './send_file';
import type { TransferTask } from './task';
import { clear_database, element, FakeXhr, hold, presence } from './test_fakes';

const file = element('/Neuer Ordner/', 'a#b.mp4', 1000);
const target = { id: 'a', ip: '127.0.0.2' };

function upload_task(key: string): TransferTask {
	return {
		data: { type: 'upload', file: new File(['x'], 'a#b.mp4') },
		display: target,
		path: file.path,
		file_name: file.name,
		file_primary_key: key,
		bytes_total: 1000
	};
}

let key: string;
beforeEach(async () => {
	await clear_database();
	FakeXhr.reset();
	vi.stubGlobal('XMLHttpRequest', FakeXhr);
	push.mockReset();
	fetch_thumbnail.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	key = await hold('a', file, { type: 'upload', percentage: 0 });
});
afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
	vi.useRealTimers();
});

describe('send_file', () => {
	it('posts the body to the agent file URL and shows progress while it goes', async () => {
		const body = new Blob(['x']);
		let shown_while_sending: unknown;
		FakeXhr.on_send = async (request) => {
			request.progress(250);
			request.progress(500);
			// the page writes progress without waiting; look once it has landed
			await vi.waitFor(async () => expect((await presence('a', key))?.loading_data?.percentage).toBe(50), { timeout: 5000 });
			shown_while_sending = (await presence('a', key))?.loading_data;
			request.progress(1000);
			request.finish(200);
		};
		await send_file(upload_task(key), target, body);

		const [request] = FakeXhr.sent;
		expect(request.method).toBe('POST');
		expect(request.url).toBe('http://127.0.0.2:1323/api/file/Neuer%20Ordner/a%23b.mp4');
		expect(request.headers).toEqual({ 'content-type': 'application/octet-stream' });
		expect(request.body).toBe(body);
		expect(shown_while_sending).toEqual({ type: 'upload', percentage: 50 });
		// Its thumbnail fetch comes 10 ms later; let it land here, not in the next test.
		await vi.waitFor(() => expect(fetch_thumbnail).toHaveBeenCalledTimes(1), { timeout: 5000 });
	});

	it('marks the file complete on 200, even when progress writes were still under way, and fetches the thumbnail 10 ms later', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
		vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
		FakeXhr.on_send = (request) => {
			request.progress(990);
			request.finish(200);
		};
		await send_file(upload_task(key), target, new Blob(['x']));
		const record = await presence('a', key);
		expect(record?.loading_data).toBeNull();
		expect(record?.date_created).toEqual(new Date('2026-03-01T10:00:00Z'));

		expect(fetch_thumbnail).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(10);
		await vi.waitFor(() => expect(fetch_thumbnail).toHaveBeenCalledWith('127.0.0.2', file.path, file), { timeout: 5000 });
		expect(push).not.toHaveBeenCalled();
	});

	it.each([
		['an unreachable display', 0, 'keine Verbindung'],
		['an error status', 500, 'HTTP 500'],
		['another success status', 201, 'HTTP 201']
	])('reports %s once and takes the file off that display', async (_, status, error) => {
		await hold('b', file);
		selected_file_ids.set([key]);
		FakeXhr.on_send = (request) => request.finish(status);
		await send_file(upload_task(key), target, new Blob(['x']));

		expect(push).toHaveBeenCalledTimes(1);
		expect(push).toHaveBeenCalledWith(
			'error',
			'Fehler beim Dateiupload',
			`Datei: "a#b.mp4", Bildschirm-IP: 127.0.0.2\nFehler: ${error}`
		);
		expect(await presence('a', key)).toBeUndefined();
		expect(await presence('b', key)).toBeDefined();
		expect(get(selected_file_ids)).toEqual([]);
		expect(console.error).toHaveBeenCalledWith('Error in File-Transfer-Handler:', error);
	});

	it('removes the element too when the failed display was its only holder', async () => {
		FakeXhr.on_send = (request) => request.finish(0);
		await send_file(upload_task(key), target, new Blob(['x']));
		expect(await db.files.count()).toBe(0);
	});
});
