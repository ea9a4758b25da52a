import 'fake-indexeddb/auto';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import { db, files_with_path_and_name, make_file_primary_key, type DisplayRecord } from '$lib/db';
import { file_clipboard } from '$lib/stores/clipboard';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path, selected_file_ids } from '$lib/stores/files';
import { bash_test_options, make_folder, make_temp_folder, path_exists, remove_folder, run_bash, write_file } from '$test_support/bash_fixture';
import { can_paste, cut_selected_files, move_into_itself_title, name_taken_title, not_pasted_title, paste_files } from './cut_paste';
import { refresh_folder } from './listing';
import { create_folder, for_selected_files_per_display } from './operations';

// Stand-in agents: every shell command runs in bash in the display's own
// folder and is recorded as "ip command".
const roots = new Map<string, string>();
const commands: string[] = [];
// The folder listings, as "ip folder".
const listings: string[] = [];
// Displays that take every other command and never answer a move.
const hung_moves = new Set<string>();

async function fake_agent(input: string | URL | Request, init?: RequestInit): Promise<Response> {
	const url = new URL(String(input));
	const display_root = roots.get(url.hostname);
	if (display_root === undefined) throw new TypeError('fetch failed');
	const json = { 'content-type': 'application/json' };
	if (url.pathname !== '/api/shellCommand') return new Response('{}', { status: 415, headers: json });
	const { command } = JSON.parse(String(init?.body)) as { command: string };
	if (hung_moves.has(url.hostname) && command.includes('mv -n')) throw new DOMException('signal timed out', 'TimeoutError');
	const listed = /^set -o pipefail; cd '\.([^']*)'/.exec(command);
	if (listed !== null) listings.push(`${url.hostname} ${listed[1]}`);
	else commands.push(`${url.hostname} ${command}`);
	return new Response(JSON.stringify(run_bash(command, display_root)), { headers: json });
}

function display(id: string, ip: string): DisplayRecord {
	return {
		id,
		ip,
		mac: null,
		position: 0,
		preview: { currently_updating: false, url: null },
		group_id: 'g',
		name: `Name ${id}`,
		status: 'app_online'
	};
}
const d1 = display('d1', '127.0.0.2');
const d2 = display('d2', '127.0.0.3');
const d3 = display('d3', '127.0.0.4');

let root: string;
const dir = (display: DisplayRecord, relative = '') => `${root}/${display.id}/${relative}`;

beforeEach(async () => {
	root = make_temp_folder('operations-');
	await Promise.all(db.tables.map((table) => table.clear()));
	roots.clear();
	hung_moves.clear();
	for (const each of [d1, d2, d3]) {
		make_folder(dir(each));
		roots.set(each.ip, dir(each));
	}
	await db.displays.bulkPut([d1, d2, d3]);
	commands.length = 0;
	listings.length = 0;
	push.mockReset();
	current_file_path.set('/');
	selected_file_ids.set([]);
	selected_display_ids.set([]);
	file_clipboard.set(null);
	vi.stubGlobal('fetch', vi.fn(fake_agent));
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	remove_folder(root);
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
});

async function list_all(...displays: DisplayRecord[]) {
	for (const each of displays) await refresh_folder(each, '/');
}

async function key_of(path: string, name: string): Promise<string> {
	const [element] = await files_with_path_and_name(path, name);
	if (element === undefined) throw new Error(`${path}${name} not cached`);
	return make_file_primary_key(element);
}

describe('create_folder', bash_test_options, () => {
	it('starts below the deepest part of the path each display holds, filling in the rest', async () => {
		// d1 holds /a/b/, d2 only /a/, d3 nothing: /a/b/ is known from d1.
		make_folder(dir(d1, 'a/b'));
		make_folder(dir(d2, 'a'));
		await list_all(d1, d2, d3);
		await create_folder('Neu', '/a/b/', ['d1', 'd2', 'd3']);
		expect(commands).toEqual([
			`${d1.ip} cd './a/b/' && mkdir -- 'Neu' && cd -- 'Neu'`,
			`${d2.ip} cd './a/' && { [ -d 'b' ] || mkdir -- 'b'; } && cd -- 'b' && mkdir -- 'Neu' && cd -- 'Neu'`,
			`${d3.ip} cd './' && { [ -d 'a' ] || mkdir -- 'a'; } && cd -- 'a' && { [ -d 'b' ] || mkdir -- 'b'; } && cd -- 'b' && mkdir -- 'Neu' && cd -- 'Neu'`
		]);
		for (const each of [d1, d2, d3]) expect(path_exists(dir(each, 'a/b/Neu'))).toBe(true);
	});

	it('fills the path in from the root where the cache knows none of it', async () => {
		await create_folder('Neu', '/x/y/', ['d1']);
		expect(commands).toEqual([
			`${d1.ip} cd './' && { [ -d 'x' ] || mkdir -- 'x'; } && cd -- 'x' && { [ -d 'y' ] || mkdir -- 'y'; } && cd -- 'y' && mkdir -- 'Neu' && cd -- 'Neu'`
		]);
		expect(path_exists(dir(d1, 'x/y/Neu'))).toBe(true);
	});

	it('treats a folder whose own size differs on another display as held there', async () => {
		// ext4 grows a folder with its entries: the two displays list two versions of /a/.
		make_folder(dir(d1, 'a'));
		make_folder(dir(d2, 'a'));
		for (let i = 0; i < 300; i++) write_file(dir(d2, `a/eine-datei-mit-langem-namen-${i}.txt`), '');
		await list_all(d1, d2);
		commands.length = 0;
		await create_folder('Neu', '/a/', ['d1', 'd2']);
		expect(commands).toEqual([`${d1.ip} cd './a/' && mkdir -- 'Neu' && cd -- 'Neu'`, `${d2.ip} cd './a/' && mkdir -- 'Neu' && cd -- 'Neu'`]);
		expect(push).not.toHaveBeenCalled();
	});

	it('makes the folder in the root directly', async () => {
		await create_folder('Neu', '/', ['d2']);
		expect(commands).toEqual([`${d2.ip} cd './' && mkdir -- 'Neu' && cd -- 'Neu'`]);
	});
});

describe('for_selected_files_per_display', () => {
	it('runs once per selected display that holds selected entries, with the names it holds, in selection order', async () => {
		write_file(dir(d1, 'a.txt'), 'a');
		write_file(dir(d1, 'b.txt'), 'b');
		write_file(dir(d2, 'a.txt'), 'a');
		write_file(dir(d3, 'b.txt'), 'b');
		await list_all(d1, d2, d3);
		selected_display_ids.set(['d3', 'd2', 'd1']);
		selected_file_ids.set([await key_of('/', 'b.txt')]);
		const calls: string[] = [];
		await for_selected_files_per_display((ip, names) => void calls.push(`${ip} ${names.join(',')}`));
		expect(calls).toEqual([`${d3.ip} b.txt`, `${d1.ip} b.txt`]);
	});
});

describe('cut and paste', bash_test_options, () => {
	async function cut(path: string, ...names: string[]) {
		current_file_path.set(path);
		selected_file_ids.set(await Promise.all(names.map((name) => key_of(path, name))));
		await cut_selected_files();
	}

	it('moves the cut entries on every selected display that holds them, then empties the clipboard', async () => {
		for (const each of [d1, d2]) {
			write_file(dir(each, 'von/Plakat.png'), 'p');
			write_file(dir(each, 'von/Ordner/inner'), 'i');
			make_folder(dir(each, 'nach'));
		}
		await list_all(d1, d2, d3);
		selected_display_ids.set(['d1', 'd2', 'd3']);
		await cut('/von/', 'Plakat.png', 'Ordner');
		expect(can_paste(get(file_clipboard), '/von/')).toBe(false);
		current_file_path.set('/nach/');
		expect(can_paste(get(file_clipboard), '/nach/')).toBe(true);

		listings.length = 0;
		await paste_files();

		for (const each of [d1, d2]) {
			expect(path_exists(dir(each, 'nach/Plakat.png'))).toBe(true);
			expect(path_exists(dir(each, 'nach/Ordner/inner'))).toBe(true);
			expect(path_exists(dir(each, 'von/Plakat.png'))).toBe(false);
		}
		expect(commands.filter((command) => command.includes('mv -n'))).toHaveLength(2);
		// The source before the move, then both folders once where it ran;
		// d3, selected but not cut on, sees the target too.
		expect(listings.sort()).toEqual([
			'127.0.0.2 /nach/',
			'127.0.0.2 /von/',
			'127.0.0.2 /von/',
			'127.0.0.3 /nach/',
			'127.0.0.3 /von/',
			'127.0.0.3 /von/',
			'127.0.0.4 /nach/'
		]);
		expect(get(file_clipboard)).toBeNull();
		// Both folders were listed again: the cache follows the disks.
		expect((await db.files.where('path').equals('/nach/').toArray()).map((element) => element.name).sort()).toEqual(['Ordner', 'Plakat.png']);
		expect(await db.files.where('path').equals('/von/').count()).toBe(0);
		expect(push).not.toHaveBeenCalled();
	});

	it('leaves a name taken in the target in place and reports it once for that display', async () => {
		for (const each of [d1, d2]) {
			write_file(dir(each, 'von/a.png'), 'a');
			write_file(dir(each, 'von/b.png'), 'b');
			make_folder(dir(each, 'nach'));
		}
		write_file(dir(d2, 'nach/a.png'), 'old');
		await list_all(d1, d2);
		selected_display_ids.set(['d1', 'd2']);
		await cut('/von/', 'a.png', 'b.png');
		current_file_path.set('/nach/');
		await paste_files();
		expect(path_exists(dir(d1, 'von/a.png'))).toBe(false);
		expect(path_exists(dir(d2, 'von/a.png'))).toBe(true);
		expect(path_exists(dir(d2, 'nach/b.png'))).toBe(true);
		expect(push).toHaveBeenCalledTimes(1);
		expect(push.mock.calls[0][0]).toBe('error');
		expect(push.mock.calls[0][1]).toBe(`Name d2: ${name_taken_title}`);
		expect(push.mock.calls[0][2]).toContain('a.png');
	});

	it('moves on the displays it was cut on, whatever is selected at paste time, and names the ones left out', async () => {
		for (const each of [d1, d2, d3]) {
			write_file(dir(each, 'von/a.png'), 'a');
			make_folder(dir(each, 'nach'));
		}
		await list_all(d1, d2, d3);
		selected_display_ids.set(['d1', 'd2']);
		await cut('/von/', 'a.png');
		// d2 loses the file behind the page's back; d3 is selected only now.
		remove_folder(dir(d2, 'von'));
		selected_display_ids.set(['d1', 'd3']);
		current_file_path.set('/nach/');
		await paste_files();
		expect(path_exists(dir(d1, 'nach/a.png'))).toBe(true);
		expect(path_exists(dir(d3, 'von/a.png'))).toBe(true);
		expect(path_exists(dir(d3, 'nach/a.png'))).toBe(false);
		expect(push).toHaveBeenCalledTimes(1);
		expect(push.mock.calls[0].slice(0, 3)).toEqual(['info', not_pasted_title, 'Eingefügt auf: Name d1\nNicht eingefügt auf: Name d2']);
		expect(get(file_clipboard)).toBeNull();
	});

	it('keeps the entries cut on a display whose move got no answer, and says what happened where', async () => {
		for (const each of [d1, d2]) {
			write_file(dir(each, 'von/a.png'), 'a');
			make_folder(dir(each, 'nach'));
		}
		await list_all(d1, d2);
		selected_display_ids.set(['d1', 'd2']);
		await cut('/von/', 'a.png');
		const cut_keys = get(file_clipboard)!.keys;
		hung_moves.add(d2.ip);
		current_file_path.set('/nach/');
		await paste_files();
		expect(path_exists(dir(d1, 'nach/a.png'))).toBe(true);
		expect(path_exists(dir(d2, 'von/a.png'))).toBe(true);
		expect(push.mock.calls.map((call) => call.slice(0, 3))).toEqual([
			['info', not_pasted_title, 'Eingefügt auf: Name d1\nKeine Antwort: Name d2 (dort weiter ausgeschnitten)']
		]);
		// Pasted again once d2 answers, into any folder: it moves there alone.
		expect(get(file_clipboard)).toEqual({ folder: '/von/', keys: cut_keys, display_ids: ['d2'] });
		hung_moves.clear();
		push.mockReset();
		await paste_files();
		expect(path_exists(dir(d2, 'nach/a.png'))).toBe(true);
		expect(get(file_clipboard)).toBeNull();
		expect(push).not.toHaveBeenCalled();
	});

	it('says so when a cut file has vanished everywhere', async () => {
		write_file(dir(d1, 'von/weg.png'), 'a');
		await list_all(d1);
		selected_display_ids.set(['d1']);
		await cut('/von/', 'weg.png');
		remove_folder(dir(d1, 'von'));
		make_folder(dir(d1, 'nach'));
		current_file_path.set('/nach/');
		await paste_files();
		expect(push).toHaveBeenCalledTimes(1);
		expect(push.mock.calls[0][2]).toContain('Nicht mehr vorhanden: weg.png');
	});

	it('makes the target folder first on a display that lacks it', async () => {
		for (const each of [d1, d2]) write_file(dir(each, 'von/a.png'), 'a');
		make_folder(dir(d1, 'nach/tief'));
		await list_all(d1, d2);
		selected_display_ids.set(['d1', 'd2']);
		await cut('/von/', 'a.png');
		current_file_path.set('/nach/tief/');
		await paste_files();
		for (const each of [d1, d2]) {
			expect(path_exists(dir(each, 'nach/tief/a.png'))).toBe(true);
			expect(path_exists(dir(each, 'von/a.png'))).toBe(false);
		}
		expect(push).not.toHaveBeenCalled();
	});

	it('refuses to move a folder into itself or below it', async () => {
		write_file(dir(d1, 'Ordner/Unter/x'), 'x');
		await list_all(d1);
		selected_display_ids.set(['d1']);
		await cut('/', 'Ordner');
		for (const target of ['/Ordner/', '/Ordner/Unter/']) {
			current_file_path.set(target);
			await paste_files();
		}
		expect(push).toHaveBeenCalledTimes(2);
		expect(push.mock.calls.every((call) => call[1] === move_into_itself_title)).toBe(true);
		expect(commands.filter((command) => command.includes('mv -n'))).toEqual([]);
		// Still cut: it can go elsewhere.
		expect(get(file_clipboard)?.keys).toHaveLength(1);
	});
});
