import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));
vi.mock('../thumbnails', () => ({ fetch_thumbnail: vi.fn() }));

import { db, make_file_primary_key } from '$lib/db';
import { queue_uploads } from './uploads';
import { add_display, clear_database, element, FakeXhr, hold } from './test_fakes';

beforeEach(async () => {
	await clear_database();
	FakeXhr.reset();
	vi.stubGlobal('XMLHttpRequest', FakeXhr);
	push.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	await add_display('a', 'app_online', '127.0.0.2');
	await add_display('b', 'host_offline', '127.0.0.200');
});
afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

const picked = (name: string, content: string, type = 'video/mp4') => new File([content], name, { type });

describe('queue_uploads', () => {
	it('warns and queues nothing when no file was picked', async () => {
		await queue_uploads([], ['a'], '/');
		expect(console.warn).toHaveBeenCalledWith('Upload canceled: no selected files');
		expect(await db.files.count()).toBe(0);
	});

	it('gives every file a free name, shows all of them loading before the first byte, and sends file by file to every display', async () => {
		await hold('a', element('/Filme/', 'clip.mp4', 99));
		const snapshots: unknown[] = [];
		FakeXhr.on_send = (request) => {
			if (FakeXhr.sent.length === 1) {
				snapshots.push(db.files_on_display.toArray());
			}
			// b is offline: the browser ends its request with status 0
			setTimeout(() => request.finish(request.url.includes('127.0.0.200') ? 0 : 200), 0);
		};
		await queue_uploads([picked('clip.mp4', 'abc'), picked('clip.mp4', 'hello'), picked('', '')], ['a', 'b', 'nobody'], '/Filme/');

		const keys = [
			make_file_primary_key(element('/Filme/', 'clip (1).mp4', 3)),
			make_file_primary_key(element('/Filme/', 'clip (2).mp4', 5)),
			make_file_primary_key({ path: '/Filme/', name: 'Datei', size: 0, type: 'video/mp4' })
		];
		const at_first_send = (await snapshots[0]) as { display_id: string; file_primary_key: string; loading_data: unknown }[];
		for (const key of keys) {
			for (const display_id of ['a', 'b']) {
				expect(at_first_send).toContainEqual(
					expect.objectContaining({ display_id, file_primary_key: key, loading_data: { type: 'upload', percentage: 0 } })
				);
			}
		}
		expect(FakeXhr.sent.map((request) => request.url)).toEqual([
			'http://127.0.0.2:1323/api/file/Filme/clip%20(1).mp4',
			'http://127.0.0.200:1323/api/file/Filme/clip%20(1).mp4',
			'http://127.0.0.2:1323/api/file/Filme/clip%20(2).mp4',
			'http://127.0.0.200:1323/api/file/Filme/clip%20(2).mp4',
			'http://127.0.0.2:1323/api/file/Filme/Datei',
			'http://127.0.0.200:1323/api/file/Filme/Datei'
		]);
		// Done on a, gone from b after one "keine Verbindung" per file; nothing for the unknown id.
		const records = await db.files_on_display.toArray();
		expect(records.filter((r) => keys.includes(r.file_primary_key)).map((r) => [r.display_id, r.loading_data])).toEqual([
			['a', null],
			['a', null],
			['a', null]
		]);
		expect(push.mock.calls.map(([, title, message]) => `${title}: ${message.split('\n')[1]}`)).toEqual([
			'Fehler beim Dateiupload: Fehler: keine Verbindung',
			'Fehler beim Dateiupload: Fehler: keine Verbindung',
			'Fehler beim Dateiupload: Fehler: keine Verbindung'
		]);
	});

	it('does not take names of displays that are not given, nor keep an element when no display is known', async () => {
		await hold('c', element('/', 'clip.mp4', 3));
		FakeXhr.on_send = (request) => request.finish(200);
		await queue_uploads([picked('clip.mp4', 'abc')], ['a'], '/');
		expect(FakeXhr.sent.map((request) => request.url)).toEqual(['http://127.0.0.2:1323/api/file/clip.mp4']);

		await queue_uploads([picked('x.mp4', 'abc')], ['nobody'], '/');
		expect(await db.files.where('name').equals('x.mp4').count()).toBe(0);
	});
});
