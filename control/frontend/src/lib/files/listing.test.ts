import 'fake-indexeddb/auto';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import type { api_result } from '$lib/api';
import { db, make_file_primary_key, type FileRecord } from '$lib/db';
import { selected_file_ids } from '$lib/stores/files';
import { move_entry_records, remove_records_below } from '$lib/db/entry_records';
import {
	bash_test_options,
	creation_time_ms,
	make_folder,
	make_temp_folder,
	remove_folder,
	run_bash,
	tools_without,
	truncate_file,
	write_file
} from '$test_support/bash_fixture';
import {
	ListingFormatError,
	listing_script,
	parse_listing,
	parse_stat_time,
	refresh_folder,
	type ListingEntry
} from './listing';

const one_pixel_png = Uint8Array.from(
	atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='),
	(char) => char.charCodeAt(0)
);

// Names that break naive quoting or line-based parsing.
const tricky_names = [
	'a b.png',
	"it's.pdf",
	'say "hi".txt',
	'$HOME $(echo no) `echo no`.txt',
	'back\\slash.txt',
	'line\nbreak.txt',
	'U\u0308bung.txt', // NFD, as macOS copies write it
	'-n',
	'*',
	' trailing '
];
const tricky_folder = "we'ird $dir `x` \"q\"";

function reply(stdout: string, exitCode = 0, stderr = ''): api_result {
	return { ok: true, http_code: 200, json: { stdout, stderr, exitCode } };
}

function line(name: string, type = 'text/plain', size = '1', created = '2024-05-01 12:00:00.000000000 +0000') {
	// as the script prints it: jq's pretty output with its line breaks removed
	return JSON.stringify({ name, type, size, created }, null, 2).replaceAll('\n', '');
}

let root: string;
beforeEach(() => {
	root = make_temp_folder('listing-');
	push.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	remove_folder(root);
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
});

describe('parse_stat_time', () => {
	it.each([
		['nine fractional digits and a positive offset', '2024-05-01 12:34:56.123456789 +0200', '2024-05-01T10:34:56.123Z'],
		['a negative offset with minutes', '2024-12-31 23:59:59.999999999 -0530', '2025-01-01T05:29:59.999Z'],
		['a short fraction', '2024-05-01 00:00:00.5 +0000', '2024-05-01T00:00:00.500Z'],
		['no fraction', '2024-05-01 00:00:00 +0100', '2024-04-30T23:00:00.000Z']
	])('%s', (_, text, iso) => {
		expect(parse_stat_time(text).toISOString()).toBe(iso);
	});
});

describe('parse_listing', () => {
	const ip = '127.0.0.5';
	const command = listing_script('/Fotos/');

	it.each<[string, api_result, ListingEntry[] | null, boolean]>([
		['an unreachable display', { ok: false }, null, false],
		['an answer without JSON', { ok: true, http_code: 200, blob: new Blob(['x']) }, null, false],
		['an empty folder', reply(' \n'), [], false],
		['a missing folder, quietly', reply('', 1, 'bash: line 1: cd: ./Fotos/: No such file or directory\n'), null, false],
		['a failed script, with a toast', reply('', 127, 'bash: line 1: jq: command not found\n'), null, true],
		[
			'entries, hidden ones skipped, the size a number',
			reply(`${line('./.hidden')}\n${line('./a.png', 'image/png', '2048', '2024-05-01 14:00:00.250000000 +0200')}\n\n`),
			[
				{
					folder_element: { path: '/Fotos/', name: 'a.png', type: 'image/png', size: 2048, thumbnail: null },
					date_created: new Date('2024-05-01T12:00:00.250Z')
				}
			],
			false
		],
		[
			"a folder, without its own size (4,096 here, 12,288 elsewhere: one folder on every display)",
			reply(`${line('./Alben', 'inode/directory', '12288', '2024-05-01 14:00:00.250000000 +0200')}\n`),
			[
				{
					folder_element: { path: '/Fotos/', name: 'Alben', type: 'inode/directory', size: 0, thumbnail: null },
					date_created: new Date('2024-05-01T12:00:00.250Z')
				}
			],
			false
		]
	])('%s', (_, result, expected, notified) => {
		expect(parse_listing(ip, '/Fotos/', command, result)).toEqual(expected);
		expect(push).toHaveBeenCalledTimes(notified ? 1 : 0);
	});

	it.each([
		['a line that is no JSON', `${line('./a')}\nbash: warning`],
		['a key missing', '{"name":"./a"}'],
		['an empty size', line('./a', 'text/plain', '')],
		['a size that is no count', line('./a', 'text/plain', 'stat: missing operand')],
		['an empty date', line('./a', 'text/plain', '1', '')],
		['a date that is none', line('./a', 'text/plain', '1', '?')],
		['an empty type', line('./a', '')],
		['a name without "./"', line('a')],
		['an empty name', line('./')]
	])('throws on output that is no complete listing: %s', (_, stdout) => {
		expect(() => parse_listing(ip, '/', command, reply(stdout))).toThrow(ListingFormatError);
	});
});

describe('listing_script in bash', bash_test_options, () => {
	function list(path: string) {
		const command = listing_script(path);
		return parse_listing('127.0.0.2', path, command, { ok: true, http_code: 200, json: run_bash(command, root) });
	}

	it('lists every tricky name intact, with type, size and time', () => {
		for (const name of tricky_names) write_file(`${root}/${name}`, 'hello');
		write_file(`${root}/bild.png`, one_pixel_png);
		write_file(`${root}/.hidden`, '');
		make_folder(`${root}/${tricky_folder}`);

		const entries = list('/')!;
		const by_name = new Map(entries.map((entry) => [entry.folder_element.name, entry]));
		expect([...by_name.keys()].sort()).toEqual([...tricky_names, 'bild.png', tricky_folder].sort());
		// kept as the display spells it: operations must hit the same bytes
		expect(by_name.has('U\u0308bung.txt')).toBe(true);
		expect(by_name.get('say "hi".txt')!.folder_element).toEqual({
			path: '/',
			name: 'say "hi".txt',
			type: 'text/plain',
			size: 5,
			thumbnail: null
		});
		expect(by_name.get('bild.png')!.folder_element.type).toBe('image/png');
		expect(by_name.get(tricky_folder)!.folder_element.type).toBe('inode/directory');

		const expected_time = creation_time_ms(`${root}/a b.png`);
		expect(Math.abs(by_name.get('a b.png')!.date_created.getTime() - expected_time)).toBeLessThan(1);
	});

	it('changes into a folder whose name needs quoting', () => {
		make_folder(`${root}/${tricky_folder}`);
		write_file(`${root}/${tricky_folder}/innen.txt`, 'hello');
		expect(list(`/${tricky_folder}/`)!.map((entry) => entry.folder_element)).toEqual([
			{ path: `/${tricky_folder}/`, name: 'innen.txt', type: 'text/plain', size: 5, thumbnail: null }
		]);
	});

	// Without the fix the script's last command stood for the listing: bare
	// line breaks with status 0, read as an empty folder, or sizes of 0.
	it.each(['find', 'file', 'stat', 'jq', 'xargs'])('fails, with the shell check\'s toast, on a display without %s', (tool) => {
		const area = `${root}/area`;
		write_file(`${area}/a.txt`, 'hello');
		make_folder(`${area}/Ordner`);
		const command = listing_script('/');
		const result = run_bash(command, area, tools_without([tool], root));
		expect(result.exitCode).toBe(127);
		expect(parse_listing('127.0.0.2', '/', command, { ok: true, http_code: 200, json: result })).toBeNull();
		expect(push).toHaveBeenCalledExactlyOnceWith('error', 'Unbekannter Bildschirm: Der Befehl auf dem Bildschirm ist fehlgeschlagen.', expect.stringContaining(tool));
	});

	// The script that started four or five processes per entry, kept here as
	// the reference the faster one must match object for object.
	const per_entry_script = [
		"find . -mindepth 1 -maxdepth 1 -print0 | while IFS= read -r -d '' entry; do",
		'type=$(file -b --mime-type "$entry") || exit;',
		'size=$(stat -c %s "$entry") || exit;',
		'created=$(stat -c %w "$entry") || exit;',
		'if [ "$created" = "-" ]; then created=$(stat -c %y "$entry") || exit; fi;',
		'jq -n --arg name "$entry" --arg type "$type" --arg size "$size" --arg created "$created"',
		"'{name: $name, type: $type, size: $size, created: $created}' | tr -d '\\n' || exit;",
		'echo;',
		'done'
	].join(' ');

	it('prints the same objects as the per-entry script, awkward names and bytes included', () => {
		for (const name of [...tricky_names, '.hidden', 'Ärger ümlaut.txt', '-dash', "'"]) write_file(`${root}/${name}`, 'hello');
		write_file(`${root}/bild.png`, one_pixel_png);
		make_folder(`${root}/${tricky_folder}`);
		// a name that is no UTF-8: both scripts hand it to jq, which replaces the byte
		run_bash("touch \"$(printf 'bad\\377byte')\"", root);
		const objects = (stdout: string) =>
			stdout
				.split('\n')
				.filter((line) => line !== '')
				.map((line) => JSON.stringify(Object.entries(JSON.parse(line)).sort()))
				.sort();
		const fast = run_bash(listing_script('/'), root);
		const slow = run_bash(`set -o pipefail; cd ./ && ${per_entry_script}`, root);
		expect(fast.exitCode).toBe(0);
		expect(slow.exitCode).toBe(0);
		expect(objects(fast.stdout)).toHaveLength(tricky_names.length + 7);
		expect(objects(fast.stdout)).toEqual(objects(slow.stdout));
		expect(fast.stdout).toContain('bad\ufffdbyte');
	});

	it('lists an empty folder and a missing one as empty, quietly', () => {
		make_folder(`${root}/leer`);
		expect(list('/leer/')).toEqual([]);
		expect(list('/fehlt/')).toEqual([]);
		expect(push).not.toHaveBeenCalled();
	});
});

// A stand-in for the agents: shell commands run in bash in the display's
// folder; previews exist for .png files only (415 otherwise, like the agent).
const roots = new Map<string, string>();
const preview_requests: string[] = [];

async function fake_agent(input: string | URL | Request, init?: RequestInit): Promise<Response> {
	const url = new URL(String(input));
	const display_root = roots.get(url.hostname);
	if (display_root === undefined) throw new TypeError('fetch failed');
	const path = decodeURIComponent(url.pathname.replace(/^\/api/, ''));
	const json = { 'content-type': 'application/json' };
	if (path === '/shellCommand') {
		const { command } = JSON.parse(String(init?.body));
		return new Response(JSON.stringify(run_bash(command, display_root)), { headers: json });
	}
	if (path.startsWith('/file/preview/')) {
		preview_requests.push(`${url.hostname} ${path}`);
		if (!path.endsWith('.png')) return new Response('{"description":"no preview"}', { status: 415, headers: json });
		if (path.includes('kaputt')) return new Response('{"description":"broken picture"}', { status: 500, headers: json });
		return new Response(`thumbnail of ${path}`, { headers: { 'content-type': 'image/png' } });
	}
	return new Response('{"description":"not found"}', { status: 404, headers: json });
}

describe('refresh_folder', bash_test_options, () => {
	const d1 = { id: 'd1', ip: '127.0.0.2' };
	const d2 = { id: 'd2', ip: '127.0.0.3' };
	let dir1: string;
	let dir2: string;

	function write(dir: string, path: string, content = 'hello') {
		write_file(`${dir}/${path}`, content);
	}

	// folders as "/path/name/": their own size depends on the file system
	function describe_file([path, name, size, type]: [string, string, number, string]): string {
		return type === 'inode/directory' ? `${path}${name}/` : `${path}${name} ${size}`;
	}

	async function held(display_id: string): Promise<string[]> {
		const records = await db.files_on_display.where('display_id').equals(display_id).toArray();
		return records.map((record) => describe_file(JSON.parse(record.file_primary_key))).sort();
	}

	async function all_elements(): Promise<string[]> {
		return (await db.files.toArray()).map((file) => describe_file([file.path, file.name, file.size, file.type])).sort();
	}

	async function thumbnails_settled() {
		await new Promise((resolve) => setTimeout(resolve, 5));
		// the fetches run one after another behind a 0 ms timer
		await vi.waitFor(async () => {
			const before = preview_requests.length;
			await new Promise((resolve) => setTimeout(resolve, 20));
			expect(preview_requests.length).toBe(before);
		});
	}

	beforeEach(async () => {
		await Promise.all(db.tables.map((table) => table.clear()));
		selected_file_ids.set([]);
		preview_requests.length = 0;
		dir1 = `${root}/d1`;
		dir2 = `${root}/d2`;
		make_folder(dir1);
		make_folder(dir2);
		roots.clear();
		roots.set(d1.ip, dir1).set(d2.ip, dir2);
		vi.stubGlobal('fetch', vi.fn(fake_agent));
	});

	it('walks the whole file area on a first refresh of the root, hidden entries left out', async () => {
		write(dir1, 'a.png');
		write(dir1, 'Ordner/b.txt', 'bb');
		write(dir1, `Ordner/${tricky_folder}/c.pdf`, 'ccc');
		write(dir1, 'Ordner/.versteckt/d.txt');
		write(dir1, '.config');
		await refresh_folder(d1, '/');
		expect(await held('d1')).toEqual([
			'/Ordner/b.txt 2',
			`/Ordner/${tricky_folder}/`,
			`/Ordner/${tricky_folder}/c.pdf 3`,
			'/Ordner/',
			'/a.png 5'
		].sort());
		const presence = await db.files_on_display.get(['d1', make_file_primary_key({ path: '/', name: 'a.png', size: 5, type: 'text/plain' })]);
		expect(presence).toMatchObject({ loading_data: null });
		expect(presence!.date_created).toBeInstanceOf(Date);
		await thumbnails_settled();
	});

	it('fetches thumbnails after the listing, for listed types only, and stores them', async () => {
		write(dir1, 'a.png');
		write(dir1, 'b.pdf');
		write(dir1, 'c.txt');
		make_folder(`${dir1}/Bilder.png`);
		await refresh_folder(d1, '/');
		expect(preview_requests).toEqual([]);
		await thumbnails_settled();
		// a.png by its extension (its content is text), b.pdf by type and 415
		expect(preview_requests.sort()).toEqual(['127.0.0.2 /file/preview/a.png', '127.0.0.2 /file/preview/b.pdf']);
		const thumbnails = new Map((await db.files.toArray()).map((file) => [file.name, file.thumbnail]));
		expect(await thumbnails.get('a.png')?.text()).toBe('thumbnail of /file/preview/a.png');
		expect(thumbnails.get('b.pdf')).toBeNull();
		expect(push).not.toHaveBeenCalled();
	});

	it.each([
		[1, []],
		[2, ['Die Vorschau einer weiteren Datei konnte nicht geladen werden.']],
		[5, ['Die Vorschauen von 4 weiteren Dateien konnten nicht geladen werden.']]
	])('shows the first of %i failed previews of a folder, and sums up the rest in one notice', async (count, summary) => {
		for (let i = 0; i < count; i++) write(dir1, `Bilder/kaputt ${i}.png`);
		write(dir1, 'Bilder/gut.png');
		await refresh_folder(d1, '/');
		await thumbnails_settled();
		expect(preview_requests.length).toBe(count + 1);
		const toasts = push.mock.calls.map(([, title, message]) => [String(title).replace(/^.*?: /, ''), message]);
		expect(toasts[0][0]).toBe('Die Vorschau der Datei konnte nicht geladen werden.');
		expect(toasts[0][1]).toMatch(/broken picture\nFehler 500 bei GET \/api\/file\/preview\/Bilder\/kaputt \d\.png/);
		expect(toasts.slice(1).map(([title]) => title)).toEqual(summary);
		if (count > 1) expect(toasts[1][1]).toBe('Ordner: /Bilder/\nBildschirm-IP: 127.0.0.2');
		const stored = (await db.files.toArray()).filter((file) => file.thumbnail !== null).map((file) => file.name);
		expect(stored).toEqual(['gut.png']);
	});

	it('merges changes: new, deleted and resized entries, unchanged ones untouched', async () => {
		write(dir1, 'bleibt.png');
		write(dir1, 'weg.txt');
		write(dir1, 'wächst.txt');
		write(dir1, 'Ordner/alt.txt');
		await refresh_folder(d1, '/');
		await thumbnails_settled();
		const kept = make_file_primary_key({ path: '/', name: 'bleibt.png', size: 5, type: 'text/plain' });
		selected_file_ids.set([make_file_primary_key({ path: '/', name: 'weg.txt', size: 5, type: 'text/plain' })]);

		remove_folder(`${dir1}/weg.txt`);
		write_file(`${dir1}/wächst.txt`, 'xxxx');
		write(dir1, 'neu.txt');
		preview_requests.length = 0;
		await refresh_folder(d1, '/');
		await thumbnails_settled();

		expect(await held('d1')).toEqual(['/Ordner/', '/Ordner/alt.txt 5', '/bleibt.png 5', '/neu.txt 5', '/wächst.txt 4']);
		expect(await all_elements()).toEqual(await held('d1'));
		expect(get(selected_file_ids)).toEqual([]);
		// not new, so neither rewritten (thumbnail kept) nor asked for again
		expect(await db.files.get(JSON.parse(kept))).toMatchObject({ thumbnail: expect.any(Blob) });
		expect(preview_requests).toEqual([]);
	});

	it('keeps entries whose transfer is running, and only those, when a folder is empty', async () => {
		const uploading: FileRecord = { path: '/', name: 'upload.mp4', size: 9, type: 'video/mp4', thumbnail: null };
		write(dir1, 'a.txt');
		await refresh_folder(d1, '/');
		await db.files.put(uploading);
		await db.files_on_display.put({
			display_id: 'd1',
			file_primary_key: make_file_primary_key(uploading),
			date_created: new Date(),
			loading_data: { type: 'upload', percentage: 40 }
		});
		remove_folder(`${dir1}/a.txt`);
		await refresh_folder(d1, '/');
		expect(await held('d1')).toEqual(['/upload.mp4 9']);
		expect(await all_elements()).toEqual(['/upload.mp4 9']);
	});

	it('keeps an upload that ends while the listing is on its way, which the listing cannot show yet', async () => {
		const uploading: FileRecord = { path: '/', name: 'upload.mp4', size: 9, type: 'video/mp4', thumbnail: null };
		const key = make_file_primary_key(uploading);
		await db.files.put(uploading);
		await db.files_on_display.put({ display_id: 'd1', file_primary_key: key, date_created: new Date(), loading_data: { type: 'upload', percentage: 99 } });
		// The display answers the listing only after the upload has finished in the cache.
		vi.stubGlobal('fetch', async (input: string, init?: RequestInit) => {
			const answer = await fake_agent(input, init);
			await db.files_on_display.update(['d1', key], { loading_data: null });
			return answer;
		});
		await refresh_folder(d1, '/');
		expect(await held('d1')).toEqual(['/upload.mp4 9']);
	});

	it('stores nothing of a listing whose folder, or a folder above it, was renamed or deleted while it was on its way', async () => {
		write(dir1, 'Alt/a.png');
		write(dir1, 'Alt/Innen/b.png');
		await refresh_folder(d1, '/');
		for (const [what, change] of [
			['renamed', () => move_entry_records('d1', [{ from: { path: '/', name: 'Alt' }, to: { path: '/', name: 'Neu' } }])],
			['deleted above', () => db.transaction('rw', db.files, db.files_on_display, () => remove_records_below('d1', ['/Alt/']))]
		] as const) {
			write(dir1, `Alt/Innen/neu-${what.length}.png`);
			// The display answers the listing of /Alt/Innen/ only after the change in the cache.
			vi.stubGlobal('fetch', async (input: string, init?: RequestInit) => {
				const answer = await fake_agent(input, init);
				await change();
				return answer;
			});
			await refresh_folder(d1, '/Alt/Innen/');
			expect((await held('d1')).filter((entry) => entry.startsWith('/Alt/')), what).toEqual([]);
		}
	});

	it('keeps two versions of a name apart and an element while another display holds it', async () => {
		write(dir1, 'gleich.txt');
		write(dir2, 'gleich.txt');
		write(dir1, 'anders.txt', '1');
		write(dir2, 'anders.txt', '22');
		await refresh_folder(d1, '/');
		await refresh_folder(d2, '/');
		expect(await all_elements()).toEqual(['/anders.txt 1', '/anders.txt 2', '/gleich.txt 5']);

		remove_folder(`${dir2}/gleich.txt`);
		truncate_file(`${dir2}/anders.txt`, 1);
		await refresh_folder(d2, '/');
		expect(await held('d1')).toEqual(['/anders.txt 1', '/gleich.txt 5']);
		expect(await held('d2')).toEqual(['/anders.txt 1']);
		expect(await all_elements()).toEqual(['/anders.txt 1', '/gleich.txt 5']);
		await thumbnails_settled();
	});

	it('drops the records below a folder that left the display, on that display only', async () => {
		for (const dir of [dir1, dir2]) {
			write(dir, 'Alt/a.txt');
			write(dir, 'Alt/Innen/b.txt');
		}
		await refresh_folder(d1, '/');
		await refresh_folder(d2, '/');
		remove_folder(`${dir1}/Alt`);
		write(dir1, 'Neu/a.txt');
		await refresh_folder(d1, '/');
		expect(await held('d1')).toEqual(['/Neu/', '/Neu/a.txt 5']);
		expect(await held('d2')).toEqual(['/Alt/', '/Alt/Innen/', '/Alt/Innen/b.txt 5', '/Alt/a.txt 5']);
		await thumbnails_settled();
	});

	it('empties a cached folder that is missing on the display when it is listed', async () => {
		write(dir1, 'Weg/Innen/b.txt');
		await refresh_folder(d1, '/');
		remove_folder(`${dir1}/Weg`);
		await refresh_folder(d1, '/Weg/');
		expect(await held('d1')).toEqual(['/Weg/']);
		await thumbnails_settled();
	});

	it('leaves the cache alone for an unreachable display or a missing folder, without a toast', async () => {
		write(dir1, 'a.txt');
		await refresh_folder(d1, '/');
		const before = await held('d1');
		roots.delete(d1.ip);
		await refresh_folder(d1, '/');
		roots.set(d1.ip, dir1);
		await refresh_folder(d1, '/fehlt/');
		expect(await held('d1')).toEqual(before);
		expect(push).not.toHaveBeenCalled();
	});

	it('writes a listing in one transaction, and nothing at all when the folder did not change', async () => {
		for (const name of ['a.txt', 'b.txt', 'c.txt']) write(dir1, name);
		const transaction = vi.spyOn(db, 'transaction');
		await refresh_folder(d1, '/');
		expect(transaction).toHaveBeenCalledTimes(1);
		await thumbnails_settled();

		transaction.mockClear();
		let writes = 0;
		const count = () => void writes++;
		for (const table of [db.files, db.files_on_display]) {
			table.hook('creating', count);
			table.hook('updating', count);
			table.hook('deleting', count);
		}
		await refresh_folder(d1, '/');
		for (const table of [db.files, db.files_on_display]) {
			table.hook('creating').unsubscribe(count);
			table.hook('updating').unsubscribe(count);
			table.hook('deleting').unsubscribe(count);
		}
		expect(writes).toBe(0);
		expect(transaction).not.toHaveBeenCalled();
		expect(await held('d1')).toEqual(['/a.txt 5', '/b.txt 5', '/c.txt 5']);
	});

	it('merges refreshes of one folder: one listing at a time, and one more for all that asked meanwhile', async () => {
		write(dir1, 'a.txt');
		let listings = 0;
		const shell = vi.mocked(fetch).getMockImplementation()!;
		vi.mocked(fetch).mockImplementation(async (input, init) => {
			if (String(input).includes('/shellCommand')) listings++;
			return shell(input, init);
		});
		const first = refresh_folder(d1, '/');
		// a file that appears after the first listing started must be seen
		// by the refreshes asked for after that
		write(dir1, 'b.txt');
		const others = [refresh_folder(d1, '/'), refresh_folder(d1, '/'), refresh_folder(d2, '/')];
		await Promise.all([first, ...others]);
		// d1 twice (the first run and one shared follow-up), d2 once
		expect(listings).toBe(3);
		expect(await held('d1')).toEqual(['/a.txt 5', '/b.txt 5']);
		await thumbnails_settled();
	});

	it('aborts the walk on output that is no listing, before writing that folder', async () => {
		write(dir1, 'kaputt/a.txt');
		// a display whose jq prints something else than JSON
		make_folder(`${root}/bin`);
		write_file(`${root}/bin/jq`, '#!/bin/sh\necho "not json"\n', 0o755);
		const shell = (vi.mocked(fetch).getMockImplementation())!;
		vi.mocked(fetch).mockImplementation(async (input, init) => {
			const body = init?.body && JSON.parse(String(init.body));
			if (body?.command?.includes("cd './kaputt/'")) {
				body.command = `PATH='${root}/bin':"$PATH"; ${body.command}`;
				return shell(input, { ...init, body: JSON.stringify(body) });
			}
			return shell(input, init);
		});
		await expect(refresh_folder(d1, '/')).rejects.toThrow(ListingFormatError);
		// the root's entry was written before its folder was listed; the
		// broken folder's contents were not
		expect(await held('d1')).toEqual(['/kaputt/']);
	});
});
