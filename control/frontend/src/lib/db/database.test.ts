import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db, make_file_primary_key, parse_file_primary_key, type FileRecord } from './database';
import { files_with_path_and_name } from './file_cache';

function file(path: string, name: string, size: number, type: string): FileRecord {
	return { path, name, size, type, thumbnail: null };
}

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
});

describe('FileDatabase schema', () => {
	it('is version 1 with the four tables, their keys and indexes', () => {
		expect(db.name).toBe('FileDatabase');
		expect(db.verno).toBe(1);
		const schema = Object.fromEntries(
			db.tables.map((table) => [
				table.name,
				[table.schema.primKey.src, ...table.schema.indexes.map((index) => index.src)]
			])
		);
		expect(schema).toEqual({
			files: ['[path+name+size+type]', 'path', 'name', 'size', 'type', 'thumbnail'],
			files_on_display: ['[display_id+file_primary_key]', 'display_id', 'file_primary_key', 'date_created', 'loading_data'],
			displays: ['id', 'ip', 'mac', 'position', 'preview', 'group_id', 'name', 'status'],
			display_groups: ['id', 'position']
		});
	});

	it('stores records whose indexed fields hold no valid key', async () => {
		await db.files.put({ ...file('/', 'a.png', 3, 'image/png'), thumbnail: new Blob([new Uint8Array([1, 2, 3])]) });
		await db.files_on_display.put({
			display_id: 'd',
			file_primary_key: '["/","a.png",3,"image/png"]',
			date_created: new Date(0),
			loading_data: { type: 'upload', percentage: 5 }
		});
		expect(await db.files.where('path').equals('/').count()).toBe(1);
		expect(await db.files_on_display.where('display_id').equals('d').count()).toBe(1);
	});
});

describe('make_file_primary_key', () => {
	it.each([
		[file('/', 'a.png', 12, 'image/png'), '["/","a.png",12,"image/png"]'],
		[file('/Neuer Ordner/', 'sag "hi"\\\n.txt', 0, 'text/plain'), '["/Neuer Ordner/","sag \\"hi\\"\\\\\\n.txt",0,"text/plain"]'],
		[file('/', 'Ordner', 4096, 'inode/directory'), '["/","Ordner",4096,"inode/directory"]']
	])('gives the compact JSON text of the compound key', (record, expected) => {
		expect(make_file_primary_key(record)).toBe(expected);
	});

	it('ignores the thumbnail, so a fetched preview keeps the key', () => {
		const plain = file('/', 'a.png', 12, 'image/png');
		const with_thumbnail: FileRecord = { ...plain, thumbnail: new Blob(['x']) };
		expect(make_file_primary_key(with_thumbnail)).toBe(make_file_primary_key(plain));
	});

	it('parses back to the primary key of the stored record', async () => {
		const record = file('/a/', 'b c.pdf', 1234, 'application/pdf');
		await db.files.put(record);
		const key = parse_file_primary_key(make_file_primary_key(record));
		expect(key).toHaveLength(4);
		expect(typeof key[2]).toBe('number');
		expect(await db.files.get(key)).toEqual(record);
	});
});

describe('files with one path and name', () => {
	it('finds every size and type of the entry and nothing else', async () => {
		await db.files.bulkPut([
			file('/a/', 'x.png', 10, 'image/png'),
			file('/a/', 'x.png', 11, 'image/png'),
			file('/a/', 'x.png', 10, 'application/octet-stream'),
			file('/a/', 'x.png.bak', 10, 'image/png'),
			file('/a/', 'x.pn', 10, 'image/png'),
			file('/a/b/', 'x.png', 10, 'image/png'),
			file('/', 'x.png', 10, 'image/png')
		]);
		const found = await files_with_path_and_name('/a/', 'x.png');
		expect(found.map(({ size, type }) => [size, type])).toEqual([
			[10, 'application/octet-stream'],
			[10, 'image/png'],
			[11, 'image/png']
		]);
	});
});
