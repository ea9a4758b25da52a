import 'fake-indexeddb/auto';
import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { selected_file_ids } from '$lib/stores/files';
import { db, make_file_primary_key, type FileRecord } from './database';
import { move_entry_records } from './entry_records';

const folder = (path: string, name: string): FileRecord => ({ path, name, size: 4096, type: 'inode/directory', thumbnail: null });
const file = (path: string, name: string, thumbnail: Blob | null = null): FileRecord => ({
	path,
	name,
	size: 1,
	type: 'image/png',
	thumbnail
});

async function hold(display_id: string, element: FileRecord, date = new Date(1000)) {
	await db.files.put(element);
	await db.files_on_display.put({ display_id, file_primary_key: make_file_primary_key(element), date_created: date, loading_data: null });
}

/** What the display holds, as "path+name", sorted. */
async function held(display_id: string): Promise<string[]> {
	const presences = await db.files_on_display.where('display_id').equals(display_id).toArray();
	return presences.map((presence) => JSON.parse(presence.file_primary_key).slice(0, 2).join('')).sort();
}

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
	selected_file_ids.set([]);
});

describe('move_entry_records', () => {
	it('moves many entries of one display in one call, folders with what is below them, keeping dates and previews', async () => {
		const picture = file('/von/', 'a.png', new Blob(['preview']));
		const entries = [picture, file('/von/', 'b.png'), folder('/von/', 'Ordner'), file('/von/Ordner/', 'innen.png')];
		for (const entry of entries) await hold('d1', entry, new Date(2000));
		// Another display keeps its own copies where they are.
		await hold('d2', picture);
		selected_file_ids.set([make_file_primary_key(picture)]);

		await move_entry_records(
			'd1',
			['a.png', 'Ordner', 'nie.png'].map((name) => ({ from: { path: '/von/', name }, to: { path: '/nach/', name } }))
		);

		expect(await held('d1')).toEqual(['/nach/Ordner', '/nach/Ordner/innen.png', '/nach/a.png', '/von/b.png']);
		expect(await held('d2')).toEqual(['/von/a.png']);
		const moved = await db.files.get(['/nach/', 'a.png', 1, 'image/png']);
		expect(await moved?.thumbnail?.text()).toBe('preview');
		const presence = await db.files_on_display.get(['d1', make_file_primary_key(moved!)]);
		expect(presence?.date_created).toEqual(new Date(2000));
		// The old folder's records are orphans now and gone; the picture's stays for d2.
		expect(await db.files.where('path').equals('/von/Ordner/').count()).toBe(0);
		expect(await db.files.get(['/von/', 'a.png', 1, 'image/png'])).toBeDefined();
		expect(get(selected_file_ids)).toEqual([]);
	});

	it('does nothing for no moves', async () => {
		await hold('d1', file('/von/', 'a.png'));
		await move_entry_records('d1', []);
		expect(await held('d1')).toEqual(['/von/a.png']);
	});
});
