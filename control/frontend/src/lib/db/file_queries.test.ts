import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db, make_file_primary_key, type FileRecord } from './database';
import { store_thumbnails } from './file_cache';
import { live_store } from './live';
import {
	displays_by_folder_presence,
	folder_contents,
	get_file,
	missing_on_displays
} from './file_queries';

const key = make_file_primary_key;

function element(path: string, name: string, size = 1, type = 'text/plain'): FileRecord {
	return { path, name, size, type, thumbnail: null };
}

async function hold(display_id: string, file: FileRecord, date_created = new Date(0)) {
	await db.files.put(file);
	await db.files_on_display.put({ display_id, file_primary_key: key(file), date_created, loading_data: null });
}

async function add_display(id: string, name = id.toUpperCase()) {
	await db.displays.put({
		id,
		ip: '127.0.0.2',
		mac: null,
		position: 0,
		preview: { currently_updating: false, url: null },
		group_id: 'g',
		name,
		status: null
	});
}

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
});

describe('folder_contents', () => {
	it('gives the elements the given displays hold, folders first, names ignoring case and accents', async () => {
		const zeta = element('/', 'zeta', 4096, 'inode/directory');
		const alpha_folder = element('/', 'Bilder', 4096, 'inode/directory');
		const banana = element('/', 'banane.txt');
		const apple = element('/', 'Äpfel.txt');
		const cherry = element('/', 'Cherry.txt');
		const only_d3 = element('/', 'aaa.txt');
		const elsewhere = element('/Bilder/', 'aaa.png');
		for (const file of [zeta, banana, elsewhere]) await hold('d1', file);
		for (const file of [alpha_folder, apple, cherry, banana]) await hold('d2', file);
		await hold('d3', only_d3);
		await db.files.put(element('/', 'orphan.txt'));

		const names = (await folder_contents('/', ['d1', 'd2'])).map((file) => file.name);
		expect(names).toEqual(['Bilder', 'zeta', 'Äpfel.txt', 'banane.txt', 'Cherry.txt']);
		expect(await folder_contents('/', [])).toEqual([]);
		expect(await folder_contents('/leer/', ['d1'])).toEqual([]);
	});

	it('shows two versions of one name as two elements', async () => {
		await hold('d1', element('/', 'a.txt', 1));
		await hold('d2', element('/', 'a.txt', 2));
		expect((await folder_contents('/', ['d1', 'd2'])).map((file) => file.size).sort()).toEqual([1, 2]);
		expect((await folder_contents('/', ['d2'])).map((file) => file.size)).toEqual([2]);
	});

	it('keeps a folder apart from folders whose paths begin like it, quotes and backslashes included', async () => {
		const odd = '/a "b"\\/';
		await hold('d1', element(odd, 'in.txt'));
		await hold('d1', element(odd + 'c/', 'below.txt'));
		await hold('d1', element('/a "b"\\x/', 'beside.txt'));
		await hold('d1', element('/a "b"/', 'short.txt'));
		expect((await folder_contents(odd, ['d1'])).map((file) => file.name)).toEqual(['in.txt']);
	});
	it('is read again live when an element comes, but not when a preview is stored', async () => {
		// A folder of thousands of files gets its previews in many small writes
		// after the listing; each must not make the open folder read again.
		const pictures = ['a.png', 'b.png', 'c.png'].map((name) => element('/Bilder/', name, 1, 'image/png'));
		for (const picture of pictures.slice(0, 2)) await hold('d1', picture);
		const answers: string[][] = [];
		const view = live_store(() => folder_contents('/Bilder/', ['d1']));
		const stop = view.subscribe((value) => value && answers.push(value.map((file) => file.name)));
		const settle = () => new Promise((resolve) => setTimeout(resolve, 100));
		await settle();
		await store_thumbnails(pictures.slice(0, 2).map((picture) => ({ element: picture, image: new Blob(['x']) })));
		await settle();
		expect(answers).toEqual([['a.png', 'b.png']]);
		await db.transaction('rw', db.files, db.files_on_display, () => hold('d1', pictures[2]));
		await settle();
		stop();
		expect(answers).toEqual([['a.png', 'b.png'], ['a.png', 'b.png', 'c.png']]);
		// the element itself carries no preview image
		expect(Object.keys((await folder_contents('/Bilder/', ['d1']))[0]).sort()).toEqual(['name', 'path', 'size', 'type']);
	});
});

describe('get_file and missing_on_displays', () => {
	it('finds an element by its key and the displays that lack it', async () => {
		const a = element('/x/', 'a "b".txt', 3);
		await hold('d1', a);
		await hold('d3', a);
		expect(await get_file(key(a))).toEqual(a);
		expect(await get_file(key({ ...a, size: 4 }))).toBeNull();
		expect(await get_file('not json')).toBeNull();
		expect(await get_file('"a"')).toBeNull();
		expect(await missing_on_displays(a, ['d3', 'd2', 'd1', 'd4'])).toEqual(['d2', 'd4']);
		expect(await missing_on_displays(a, [])).toEqual([]);
	});
});

describe('displays_by_folder_presence', () => {
	const folder = element('/a/', 'b', 4096, 'inode/directory');

	beforeEach(async () => {
		for (const id of ['d1', 'd2', 'd3']) await add_display(id);
		await hold('d1', folder);
		await hold('d3', folder);
		// same name and parent, but a file: not the folder
		await hold('d2', element('/a/', 'b', 7));
	});

	it.each<[string, string, string[], boolean, string[]]>([
		['holders, in the given order', '/a/b/', ['d3', 'd2', 'd1'], false, ['d3', 'd1']],
		['the displays that lack it', '/a/b/', ['d3', 'd2', 'd1'], true, ['d2']],
		['unknown ids dropped', '/a/b/', ['d9', 'd1'], false, ['d1']],
		['all given displays for a folder the cache does not know', '/a/c/', ['d2', 'd9', 'd1'], true, ['d2', 'd1']],
		['all given displays, not asked missing', '/x/b/', ['d1', 'd2'], false, ['d1', 'd2']],
		['nobody for the root', '/', ['d1', 'd2'], false, []],
		['nobody for the root, missing', '/', ['d1', 'd2'], true, []]
	])('%s', async (_, path, ids, missing, expected) => {
		expect((await displays_by_folder_presence(path, ids, missing)).map((display) => display.id)).toEqual(expected);
	});

	it('counts any version of the folder: its own size differs between file systems and fillings', async () => {
		await add_display('d4');
		await hold('d4', element('/a/', 'b', 20480, 'inode/directory'));
		expect((await displays_by_folder_presence('/a/b/', ['d1', 'd2', 'd3', 'd4'], true)).map((d) => d.id)).toEqual(['d2']);
		expect((await displays_by_folder_presence('/a/b/', ['d4', 'd1'], false)).map((d) => d.id)).toEqual(['d4', 'd1']);
	});

	it('finds a top-level folder under the root', async () => {
		await hold('d2', element('/', 'a', 4096, 'inode/directory'));
		expect((await displays_by_folder_presence('/a/', ['d1', 'd2', 'd3'], true)).map((d) => d.id)).toEqual([
			'd1',
			'd3'
		]);
	});
});
