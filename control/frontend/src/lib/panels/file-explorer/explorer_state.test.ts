import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db, make_file_primary_key, store_thumbnails, type FileRecord, type LoadingData } from '$lib/db';
import { get } from 'svelte/store';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path } from '$lib/stores/files';
import {
	current_folder_elements,
	empty_folder_text,
	is_one_file_selected,
	keep_unchanged_rows,
	read_rows,
	read_selected_files,
	watch_rows,
	type RowData
} from './explorer_state';

function element(name: string, type = 'application/pdf'): FileRecord {
	return { path: '/', name, size: 1, type, thumbnail: null };
}

async function hold(display_id: string, file: FileRecord, loading_data: LoadingData | null = null, date = new Date(0)) {
	await db.files.put(file);
	await db.files_on_display.put({ display_id, file_primary_key: make_file_primary_key(file), date_created: date, loading_data });
}

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
	for (const [id, name] of [['d1', 'Foyer'], ['d2', 'Saal'], ['d3', 'Keller']]) {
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
});

// The displays of beforeEach by id; 'gone' has records but no display.
const display_names = new Map([
	['d1', 'Foyer'],
	['d2', 'Saal'],
	['d3', 'Keller']
]);

describe('read_rows', () => {
	it('averages the transfers of the selected displays and names the ones that lack the file', async () => {
		const file = element('clip.mp4', 'video/mp4');
		await hold('d1', file, null, new Date(1000));
		await hold('d2', file, { type: 'upload', percentage: 40 }, new Date(2000));
		const row = (await read_rows([make_file_primary_key(file)], ['d1', 'd2', 'd3'], display_names)).get(make_file_primary_key(file))!;
		expect(row.missing).toEqual(['d3']);
		expect(row.loading).toEqual({ is_loading: true, total_percentage: 70 });
		expect([...row.dates.keys()]).toEqual(['Foyer', 'Saal']);
	});

	it('keeps the dates of displays that are not selected, but not their transfers', async () => {
		const file = element('a.pdf');
		await hold('d1', file);
		await hold('d2', file, { type: 'upload', percentage: 10 });
		const row = (await read_rows([make_file_primary_key(file)], ['d1'], display_names)).get(make_file_primary_key(file))!;
		expect(row.loading.is_loading).toBe(false);
		expect(row.dates.size).toBe(2);
	});

	it('reads many rows at once, each with its own dates in display-id order and its own preview', async () => {
		const a = { ...element('a.png', 'image/png'), thumbnail: new Blob(['a']) };
		const b = element('b.pdf');
		await hold('d3', a, null, new Date(3000));
		await hold('d1', a, null, new Date(1000));
		await hold('gone', a, null, new Date(500)); // display deleted, its records not yet
		await hold('d2', b, null, new Date(9));
		const keys = [a, b, element('never.pdf')].map(make_file_primary_key);
		const rows = await read_rows(keys, ['d1', 'd2'], display_names);
		expect([...rows.keys()]).toEqual(keys);
		expect([...rows.get(keys[0])!.dates]).toEqual([
			['Foyer', new Date(1000)],
			['Keller', new Date(3000)]
		]);
		expect(rows.get(keys[0])!.missing).toEqual(['d2']);
		expect(await rows.get(keys[0])!.preview!.text()).toBe('a');
		expect([...rows.get(keys[1])!.dates]).toEqual([['Saal', new Date(9)]]);
		expect(rows.get(keys[1])!.preview).toBeNull();
		// no record anywhere: missing on all, and looking unfinished, as before the listing came
		expect(rows.get(keys[2])).toEqual({
			missing: ['d1', 'd2'],
			loading: { is_loading: true, total_percentage: 0 },
			dates: new Map(),
			preview: null
		});
		expect((await read_rows([], ['d1'], display_names)).size).toBe(0);
	});

	it('hands the rows on live, a stored preview as a data URL', async () => {
		// The page's FileReader, as far as previews use it.
		class Reader {
			result: string | null = null;
			error = null;
			onload = () => {};
			onerror = () => {};
			readAsDataURL(blob: Blob) {
				void blob.arrayBuffer().then((bytes) => {
					this.result = `data:${blob.type};base64,${btoa(String.fromCharCode(...new Uint8Array(bytes)))}`;
					this.onload();
				});
			}
		}
		vi.stubGlobal('FileReader', Reader);
		selected_display_ids.set(['d1']);
		const a = element('a.png', 'image/png');
		await hold('d1', a);
		const seen: (string | null | undefined)[] = [];
		const stop = watch_rows([make_file_primary_key(a)], (rows) => seen.push(rows.get(make_file_primary_key(a))?.preview));
		await vi.waitFor(() => expect(seen).toEqual([null]));
		await store_thumbnails([{ element: a, image: new Blob(['png!'], { type: 'image/png' }) }]);
		await vi.waitFor(() => expect(seen).toEqual([null, `data:image/png;base64,${btoa('png!')}`]));
		stop();
		vi.unstubAllGlobals();
	});
});

describe('watch_rows', () => {
	it('reads again when a display is renamed, not when its state is written', async () => {
		selected_display_ids.set(['d1']);
		const a = element('a.pdf');
		await hold('d1', a);
		const key = make_file_primary_key(a);
		const seen: string[][] = [];
		const stop = watch_rows([key], (rows) => seen.push([...rows.get(key)!.dates.keys()]));
		await vi.waitFor(() => expect(seen).toEqual([['Foyer']]));
		// What status polls and preview loops write all the time.
		await db.displays.update('d1', { preview: { currently_updating: true, url: 'blob:screen' } });
		await db.displays.update('d2', { position: 3 });
		await new Promise((resolve) => setTimeout(resolve, 100));
		expect(seen).toEqual([['Foyer']]);
		await db.displays.update('d1', { name: 'Foyer Ost' });
		await vi.waitFor(() => expect(seen).toEqual([['Foyer'], ['Foyer Ost']]));
		stop();
	});
});

describe('current_folder_elements', () => {
	const names = () => get(current_folder_elements)?.map((entry) => entry.name);

	it('answers a folder opened again at once, with what changed there meanwhile', async () => {
		selected_display_ids.set(['d1']);
		await hold('d1', { ...element('a.pdf'), path: '/A/' });
		await hold('d1', { ...element('b.pdf'), path: '/B/' });
		const stop = current_folder_elements.subscribe(() => {});
		current_file_path.set('/A/');
		await vi.waitFor(() => expect(names()).toEqual(['a.pdf']));
		current_file_path.set('/B/');
		await vi.waitFor(() => expect(names()).toEqual(['b.pdf']));
		// written while /A/ is not shown; its kept view reads it then
		const read = vi.spyOn(db.files_on_display, 'where');
		await hold('d1', { ...element('c.pdf'), path: '/A/' });
		await vi.waitFor(() => expect(read).toHaveBeenCalled());
		await new Promise((resolve) => setTimeout(resolve, 50));
		read.mockClear();
		current_file_path.set('/A/');
		expect(names()).toEqual(['a.pdf', 'c.pdf']);
		expect(read).not.toHaveBeenCalled();
		stop();
	});
});

describe('selection views', () => {
	it('lists the selected elements in selection order, leaving out keys without one', async () => {
		const a = element('a.pdf');
		const b = element('b.pdf');
		await hold('d1', a);
		await hold('d1', b);
		const keys = [make_file_primary_key(b), make_file_primary_key(element('gone.pdf')), make_file_primary_key(a)];
		expect((await read_selected_files(keys)).map((file) => file.name)).toEqual(['b.pdf', 'a.pdf']);
		vi.spyOn(console, 'error').mockImplementation(() => {});
		expect(await read_selected_files(['not json'])).toEqual([]);
	});

	it.each([
		['one file', [element('a.pdf')], true],
		['one folder', [element('Ordner', 'inode/directory')], false],
		['two files', [element('a.pdf'), element('b.pdf')], false],
		['nothing', [], false]
	])('%s selected → one_file_selected %s', async (_, files, expected) => {
		for (const file of files) await hold('d1', file);
		expect(await is_one_file_selected(files.map(make_file_primary_key))).toBe(expected);
	});

	it('counts a selected key whose element is gone as a file', async () => {
		expect(await is_one_file_selected([make_file_primary_key(element('gone.pdf'))])).toBe(true);
	});
});

describe('empty_folder_text', () => {
	it.each([
		[1, 'Es existieren keine Dateien auf dem ausgewählten Bildschirm im aktuellen Ordner. Klicke auf '],
		[2, 'Es existieren keine Dateien auf den ausgewählten Bildschirmen im aktuellen Ordner. Klicke auf ']
	])('with %i selected display(s)', (count, text) => {
		expect(empty_folder_text(count)).toBe(text);
	});
});

describe('keep_unchanged_rows', () => {
	const row = (changes: Partial<RowData> = {}): RowData => ({
		missing: ['d2'],
		loading: { is_loading: false, total_percentage: 100 },
		dates: new Map([['Foyer', new Date(1000)]]),
		preview: 'data:image/png;base64,AA==',
		...changes
	});

	it.each<[string, Partial<RowData>]>([
		['another display lacks it', { missing: ['d3'] }],
		['it is found everywhere', { missing: [] }],
		['a transfer moved on', { loading: { is_loading: true, total_percentage: 40 } }],
		['another date', { dates: new Map([['Foyer', new Date(2000)]]) }],
		['another display holds it', { dates: new Map([['Foyer', new Date(1000)], ['Saal', new Date(1000)]]) }],
		['its preview came', { preview: 'data:image/png;base64,AB==' }]
	])('draws a row again when %s, and only that row', (_, changes) => {
		const last = new Map([
			['a', row()],
			['b', row()]
		]);
		const next = keep_unchanged_rows(last, new Map([['a', row()], ['b', row(changes)]]));
		expect(next).not.toBe(last);
		expect(next.get('a')).toBe(last.get('a'));
		expect(next.get('b')).not.toBe(last.get('b'));
	});

	it('keeps the last read itself when a read changes nothing, and keeps rows across a move of the window', () => {
		const last = new Map([
			['a', row()],
			['b', row()]
		]);
		// equal values in new objects, as every read gives
		expect(keep_unchanged_rows(last, new Map([['a', row()], ['b', row()]]))).toBe(last);
		const moved = keep_unchanged_rows(last, new Map([['b', row()], ['c', row()]]));
		expect([...moved.keys()]).toEqual(['b', 'c']);
		expect(moved.get('b')).toBe(last.get('b'));
	});
});
