import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push, fetch_thumbnail } = vi.hoisted(() => ({ push: vi.fn(), fetch_thumbnail: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));
vi.mock('../thumbnails', () => ({ fetch_thumbnail }));

import { db } from '$lib/db';
import { selected_file_ids } from '$lib/stores/files';
import { get } from 'svelte/store';
import { bash_test_options, make_temp_folder, remove_folder, write_file } from '$test_support/bash_fixture';
import { name_taken_message, send_file } from './send_file';
import { stalled_message } from './stall';
import type { TransferTask } from './task';
import { add_display, bash_agents, clear_database, element, FakeXhr, hold, presence } from '$test_support/transfer_fakes';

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
let root: string;
beforeEach(async () => {
	await clear_database();
	root = make_temp_folder('send-file-');
	vi.stubGlobal('fetch', vi.fn(bash_agents(new Map([[target.ip, root]]))));
	await add_display('a', 'app_online', target.ip);
	FakeXhr.reset();
	vi.stubGlobal('XMLHttpRequest', FakeXhr);
	push.mockReset();
	fetch_thumbnail.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	key = await hold('a', file, { type: 'upload', percentage: 0 });
});
afterEach(() => {
	remove_folder(root);
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
	vi.useRealTimers();
});

describe('send_file', bash_test_options, () => {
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
		['an unreachable display', 0, '', 'keine Verbindung'],
		['an error status', 500, '', 'HTTP 500'],
		['an error status with the agent\'s description', 414, '{"description":"name too long"}', 'HTTP 414: name too long'],
		['another success status', 201, '', 'HTTP 201']
	])('reports %s once and takes the file off that display', async (_, status, body, error) => {
		await hold('b', file);
		selected_file_ids.set([key]);
		FakeXhr.on_send = (request) => {
			request.responseText = body;
			request.finish(status);
		};
		expect(await send_file(upload_task(key), target, new Blob(['x']))).toBe('failed');

		expect(push).toHaveBeenCalledTimes(1);
		expect(push).toHaveBeenCalledWith(
			'error',
			'A: Fehler beim Dateiupload',
			`Datei: "a#b.mp4"\nFehler: ${error}\nBildschirm-IP: 127.0.0.2`
		);
		expect(await presence('a', key)).toBeUndefined();
		expect(await presence('b', key)).toBeDefined();
		expect(get(selected_file_ids)).toEqual([]);
		expect(console.error).toHaveBeenCalledWith('Error in File-Transfer-Handler:', error);
	});

	it('refuses to replace an entry of the name that is on the display already, and lists the folder there', async () => {
		write_file(`${root}/Neuer Ordner/a#b.mp4`, 'made behind the page\'s back');
		expect(await send_file(upload_task(key), target, new Blob(['x']))).toBe('failed');
		expect(FakeXhr.sent).toEqual([]);
		expect(push).toHaveBeenCalledWith('error', 'A: Fehler beim Dateiupload', expect.stringContaining(name_taken_message));
		// The display's own file is in the cache now, in place of the upload.
		const held = await db.files_on_display.where('display_id').equals('a').toArray();
		expect(held.map((record) => JSON.parse(record.file_primary_key).slice(1, 3))).toEqual([['a#b.mp4', 27]]);
	});

	it('aborts after 30 s without progress, and not while bytes move', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		let request: FakeXhr | undefined;
		FakeXhr.on_send = (sent) => (request = sent);
		const sending = send_file(upload_task(key), target, new Blob(['x']));
		await vi.waitFor(() => expect(request).toBeDefined());
		await vi.advanceTimersByTimeAsync(20_000);
		request!.progress(500);
		await vi.advanceTimersByTimeAsync(20_000);
		expect(request!.aborted).toBe(false);
		await vi.advanceTimersByTimeAsync(10_001);
		expect(request!.aborted).toBe(true);
		expect(await sending).toBe('failed');
		expect(push).toHaveBeenCalledWith('error', 'A: Fehler beim Dateiupload', expect.stringContaining(stalled_message));
		expect(await presence('a', key)).toBeUndefined();
	});

	it('stops quietly when cancelled, and takes the file off that display', async () => {
		const cancel = new AbortController();
		FakeXhr.on_send = () => cancel.abort();
		expect(await send_file(upload_task(key), target, new Blob(['x']), cancel.signal)).toBe('cancelled');
		expect(FakeXhr.sent[0].aborted).toBe(true);
		expect(push).not.toHaveBeenCalled();
		expect(await presence('a', key)).toBeUndefined();
	});

	it('removes the element too when the failed display was its only holder', async () => {
		FakeXhr.on_send = (request) => request.finish(0);
		await send_file(upload_task(key), target, new Blob(['x']));
		expect(await db.files.count()).toBe(0);
	});
});
