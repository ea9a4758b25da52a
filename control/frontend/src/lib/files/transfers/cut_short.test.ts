import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { make_temp_folder, path_exists, remove_folder, run_bash, write_file } from '$test_support/bash_fixture';
import { add_display, clear_database, element, hold } from '$test_support/transfer_fakes';
import { remove_unfinished_command } from '../file_commands';
import { cut_short_text, find_cut_short, type CutShort } from './cut_short';

describe('find_cut_short', () => {
	beforeEach(async () => {
		await clear_database();
		await add_display('a', 'app_online', '127.0.0.2');
		await add_display('b', 'app_online', '127.0.0.3');
	});

	it('finds the files the displays were still receiving, and nothing finished or only being read', async () => {
		await hold('a', element('/Filme/', 'Intro.mp4', 300), { type: 'upload', percentage: 40 });
		await hold('b', element('/Filme/', 'Intro.mp4', 300), { type: 'sync_upload', percentage: 0 });
		await hold('a', element('/', 'fertig.png', 5));
		await hold('a', element('/', 'quelle.png', 7), { type: 'sync_download', percentage: 50 });
		const found = (await find_cut_short()).sort((x, y) => x.display_id.localeCompare(y.display_id));
		expect(found).toEqual([
			{ display_id: 'a', display_name: 'A', ip: '127.0.0.2', path: '/Filme/', name: 'Intro.mp4', size: 300 },
			{ display_id: 'b', display_name: 'B', ip: '127.0.0.3', path: '/Filme/', name: 'Intro.mp4', size: 300 }
		]);
	});
});

describe('cut_short_text', () => {
	const cut = (name: string, display_name: string, path = '/'): CutShort => ({ display_id: display_name, display_name, ip: '', path, name, size: 1 });
	it('names each file once with the displays it did not reach', () => {
		expect(cut_short_text([cut('Intro.mp4', 'Foyer'), cut('Plan.png', 'Foyer'), cut('Intro.mp4', 'Saal')])).toBe(
			'Intro.mp4 (Foyer, Saal), Plan.png (Foyer)'
		);
		// The same name in two folders is two files.
		expect(cut_short_text([cut('a.png', 'Foyer', '/x/'), cut('a.png', 'Foyer', '/y/')])).toBe('a.png (Foyer), a.png (Foyer)');
	});
});

describe('remove_unfinished_command', () => {
	let root: string;
	beforeEach(() => (root = make_temp_folder('cut-short-')));
	afterEach(() => remove_folder(root));

	it('removes a piece of the wrong size, keeps a whole file, and minds odd names', () => {
		const odd = "it's -rf $(x).mp4";
		write_file(`${root}/Filme/${odd}`, 'abc');
		write_file(`${root}/Filme/ganz.mp4`, 'abcdef');
		for (const [name, size] of [[odd, 6], ['ganz.mp4', 6], ['fehlt.mp4', 6]] as const) {
			expect(run_bash(remove_unfinished_command('/Filme/', name, size), root).exitCode).toBe(0);
		}
		expect(path_exists(`${root}/Filme/${odd}`)).toBe(false);
		expect(path_exists(`${root}/Filme/ganz.mp4`)).toBe(true);
	});
});
