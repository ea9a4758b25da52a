import 'fake-indexeddb/auto';
import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { selected_file_ids } from '$lib/stores/files';
import { db, make_file_primary_key, type FileRecord } from './database';
import { forget_display_files, purge_orphan_files, remove_file_from_display } from './file_cache';

const a: FileRecord = { path: '/', name: 'a.png', size: 1, type: 'image/png', thumbnail: null };
const b: FileRecord = { path: '/Ordner/', name: 'b.pdf', size: 2, type: 'application/pdf', thumbnail: null };
const c: FileRecord = { path: '/', name: 'Ordner', size: 4096, type: 'inode/directory', thumbnail: null };
const key = make_file_primary_key;

async function hold(display_id: string, ...files: FileRecord[]) {
	await db.files.bulkPut(files);
	await db.files_on_display.bulkPut(
		files.map((file) => ({
			display_id,
			file_primary_key: key(file),
			date_created: new Date(0),
			loading_data: null
		}))
	);
}

async function held_by(display_id: string): Promise<string[]> {
	return (await db.files_on_display.where('display_id').equals(display_id).toArray()).map((p) => p.file_primary_key);
}

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
	selected_file_ids.set([]);
});

describe('remove_file_from_display', () => {
	it('deletes the presence record and deselects the key, keeping the folder element', async () => {
		await hold('d1', a, b);
		await hold('d2', a);
		selected_file_ids.set([key(b), key(a)]);
		await remove_file_from_display('d1', key(a));
		expect(await held_by('d1')).toEqual([key(b)]);
		expect(await held_by('d2')).toEqual([key(a)]);
		expect(get(selected_file_ids)).toEqual([key(b)]);
		expect(await db.files.count()).toBe(2);
	});

	it('leaves the selection alone when the display does not hold the file', async () => {
		await hold('d2', a);
		selected_file_ids.set([key(a)]);
		await remove_file_from_display('d1', key(a));
		expect(get(selected_file_ids)).toEqual([key(a)]);
		expect(await held_by('d2')).toEqual([key(a)]);
	});
});

describe('purge_orphan_files', () => {
	it('deletes exactly the folder elements without presence records', async () => {
		await hold('d1', a, c);
		await hold('d2', c);
		await db.files.put(b);
		await db.files.put({ ...a, size: 99 });
		await purge_orphan_files();
		expect((await db.files.toArray()).map(key).sort()).toEqual([key(a), key(c)].sort());
	});

	// A refresh stores an element and its presence record in one transaction;
	// wherever that lands during a purge, the new element must survive.
	it('never deletes an element stored while it runs', async () => {
		const store = (file: FileRecord) => db.transaction('rw', db.files, db.files_on_display, () => hold('d2', file));
		for (let turns = 0; turns < 12; turns++) {
			await Promise.all(db.tables.map((table) => table.clear()));
			await hold('d1', a);
			await db.files.put(b);
			const purge = purge_orphan_files();
			for (let i = 0; i < turns; i++) await new Promise((resolve) => setTimeout(resolve, 0));
			await Promise.all([purge, store(c)]);
			const elements = (await db.files.toArray()).map(key).sort();
			expect({ turns, elements }).toEqual({ turns, elements: [key(a), key(c)].sort() });
		}
	});

	it('empties the files table when no display holds anything', async () => {
		await db.files.bulkPut([a, b]);
		await purge_orphan_files();
		expect(await db.files.count()).toBe(0);
	});
});

describe('forget_display_files', () => {
	it("drops the display's records, its orphaned files and their selection", async () => {
		await hold('d1', a, b, c);
		await hold('d2', c);
		selected_file_ids.set([key(c), key(b), 'other']);
		await forget_display_files('d1');
		expect(await db.files_on_display.toArray()).toEqual([
			{ display_id: 'd2', file_primary_key: key(c), date_created: new Date(0), loading_data: null }
		]);
		expect(await db.files.toArray()).toEqual([c]);
		expect(get(selected_file_ids)).toEqual(['other']);
	});
});
