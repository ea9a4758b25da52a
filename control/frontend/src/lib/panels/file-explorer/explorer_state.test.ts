import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db, make_file_primary_key, type FileRecord, type LoadingData } from '$lib/db';
import { empty_folder_text, is_one_file_selected, read_row_presence, read_selected_files } from './explorer_state';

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

describe('read_row_presence', () => {
	it('averages the transfers of the selected displays and names the ones that lack the file', async () => {
		const file = element('clip.mp4', 'video/mp4');
		await hold('d1', file, null, new Date(1000));
		await hold('d2', file, { type: 'upload', percentage: 40 }, new Date(2000));
		const presence = await read_row_presence(make_file_primary_key(file), ['d1', 'd2', 'd3']);
		expect(presence.missing).toEqual(['d3']);
		expect(presence.loading).toEqual({ is_loading: true, total_percentage: 70 });
		expect([...presence.dates.keys()]).toEqual(['Foyer', 'Saal']);
	});

	it('keeps the dates of displays that are not selected, but not their transfers', async () => {
		const file = element('a.pdf');
		await hold('d1', file);
		await hold('d2', file, { type: 'upload', percentage: 10 });
		const presence = await read_row_presence(make_file_primary_key(file), ['d1']);
		expect(presence.loading.is_loading).toBe(false);
		expect(presence.dates.size).toBe(2);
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
