import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));
vi.mock('../thumbnails', () => ({ fetch_thumbnail: vi.fn() }));

import { db, make_file_primary_key } from '$lib/db';
import { bash_test_options, make_folder, make_temp_folder, path_exists, remove_folder, write_file } from '$test_support/bash_fixture';
import { queue_uploads } from './uploads';
import { add_display, bash_agents, clear_database, element, FakeXhr, hold } from '$test_support/transfer_fakes';

// Display a's disk; b (127.0.0.200) is shown Offline, c (127.0.0.201) is not but never answers.
let root: string;
const roots = new Map<string, string>();

beforeEach(async () => {
	await clear_database();
	FakeXhr.reset();
	vi.stubGlobal('XMLHttpRequest', FakeXhr);
	root = make_temp_folder('uploads-');
	roots.clear();
	roots.set('127.0.0.2', root);
	vi.stubGlobal('fetch', vi.fn(bash_agents(roots)));
	push.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	await add_display('a', 'app_online', '127.0.0.2');
	await add_display('b', 'host_offline', '127.0.0.200');
	await add_display('c', 'app_offline', '127.0.0.201');
});
afterEach(() => {
	remove_folder(root);
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

const picked = (name: string, content: string, type = 'video/mp4') => new File([content], name, { type });

describe('queue_uploads', bash_test_options, () => {
	it('warns and queues nothing when no file was picked', async () => {
		await queue_uploads([], ['a'], '/');
		expect(console.warn).toHaveBeenCalledWith('Upload canceled: no selected files');
		expect(await db.files.count()).toBe(0);
	});

	it('gives every file a free name, shows all of them loading before the first byte, and sends file by file to every display not shown Offline', async () => {
		write_file(`${root}/Filme/clip.mp4`, 'x'.repeat(99));
		const snapshots: unknown[] = [];
		FakeXhr.on_send = (request) => {
			if (FakeXhr.sent.length === 1) {
				snapshots.push(db.files_on_display.toArray());
			}
			// c does not answer: the browser ends its request with status 0
			setTimeout(() => request.finish(request.url.includes('127.0.0.201') ? 0 : 200), 0);
		};
		const skipped: string[][] = [];
		await queue_uploads(
			[picked('clip.mp4', 'abc'), picked('clip.mp4', 'hello'), picked('', '')],
			['a', 'b', 'c', 'nobody'],
			'/Filme/',
			{ on_skipped: (displays) => skipped.push(displays.map((display) => display.id)) }
		);
		// b is named once and gets nothing: no request, no record, no toast.
		expect(skipped).toEqual([['b']]);

		const keys = [
			make_file_primary_key(element('/Filme/', 'clip (1).mp4', 3)),
			make_file_primary_key(element('/Filme/', 'clip (2).mp4', 5)),
			make_file_primary_key({ path: '/Filme/', name: 'Datei', size: 0, type: 'video/mp4' })
		];
		const at_first_send = (await snapshots[0]) as { display_id: string; file_primary_key: string; loading_data: unknown }[];
		for (const key of keys) {
			expect(at_first_send).not.toContainEqual(expect.objectContaining({ display_id: 'b', file_primary_key: key }));
			for (const display_id of ['a', 'c']) {
				expect(at_first_send).toContainEqual(
					expect.objectContaining({ display_id, file_primary_key: key, loading_data: { type: 'upload', percentage: 0 } })
				);
			}
		}
		// c fails already at the check for a taken name, before any body is sent.
		expect(FakeXhr.sent.map((request) => request.url)).toEqual([
			'http://127.0.0.2:1323/api/file/Filme/clip%20(1).mp4',
			'http://127.0.0.2:1323/api/file/Filme/clip%20(2).mp4',
			'http://127.0.0.2:1323/api/file/Filme/Datei'
		]);
		// Done on a, gone from c after one "keine Verbindung" per file; nothing for the unknown id.
		const records = await db.files_on_display.toArray();
		expect(records.filter((r) => keys.includes(r.file_primary_key)).map((r) => [r.display_id, r.loading_data])).toEqual([
			['a', null],
			['a', null],
			['a', null]
		]);
		expect(push.mock.calls.map(([, title, message]) => `${title}: ${message.split('\n')[1]}`)).toEqual([
			'C: Fehler beim Dateiupload: Fehler: keine Verbindung',
			'C: Fehler beim Dateiupload: Fehler: keine Verbindung',
			'C: Fehler beim Dateiupload: Fehler: keine Verbindung'
		]);
	});

	it('does not take names of displays that are not given, nor keep an element when no display is known', async () => {
		await add_display('c', 'app_online', '127.0.0.4');
		await hold('c', element('/', 'clip.mp4', 3));
		FakeXhr.on_send = (request) => request.finish(200);
		await queue_uploads([picked('clip.mp4', 'abc')], ['a'], '/');
		expect(FakeXhr.sent.map((request) => request.url)).toEqual(['http://127.0.0.2:1323/api/file/clip.mp4']);

		await queue_uploads([picked('x.mp4', 'abc')], ['nobody'], '/');
		expect(await db.files.where('name').equals('x.mp4').count()).toBe(0);
	});

	it('chooses names against what the display holds now, not what the cache last saw', async () => {
		make_folder(`${root}/Filme`);
		// Made on the display behind the page's back: the cache knows nothing of it.
		write_file(`${root}/Filme/logo.png`, 'old');
		FakeXhr.on_send = (request) => request.finish(200);
		await queue_uploads([picked('logo.png', 'new', 'image/png')], ['a'], '/Filme/');
		expect(FakeXhr.sent.map((request) => request.url)).toEqual(['http://127.0.0.2:1323/api/file/Filme/logo%20(1).png']);
	});

	it('names the picked names the rules change, once, and not a counter for a taken name', async () => {
		write_file(`${root}/clip.mp4`, 'old');
		FakeXhr.on_send = (request) => request.finish(200);
		const renamed: unknown[] = [];
		await queue_uploads(
			[picked('Ausstellung 2027 – Intro.mp4', 'a'), picked('clip.mp4', 'b'), picked('.env', 'c')],
			['a'],
			'/',
			{ on_renamed: (renames) => renamed.push(renames) }
		);
		expect(renamed).toEqual([
			[
				{ picked: 'Ausstellung 2027 – Intro.mp4', stored: 'Ausstellung 2027 _ Intro.mp4' },
				{ picked: '.env', stored: '_env' }
			]
		]);
		expect(FakeXhr.sent.map((request) => decodeURIComponent(request.url))).toEqual([
			'http://127.0.0.2:1323/api/file/Ausstellung 2027 _ Intro.mp4',
			'http://127.0.0.2:1323/api/file/clip (1).mp4',
			'http://127.0.0.2:1323/api/file/_env'
		]);
	});

	it('makes the folder first on a display that lacks it', async () => {
		FakeXhr.on_send = (request) => request.finish(200);
		await queue_uploads([picked('a.mp4', 'abc')], ['a'], '/Neu/Tief/');
		expect(path_exists(`${root}/Neu/Tief`)).toBe(true);
		expect(FakeXhr.sent.map((request) => request.url)).toEqual(['http://127.0.0.2:1323/api/file/Neu/Tief/a.mp4']);
		expect(push).not.toHaveBeenCalled();
	});
});
