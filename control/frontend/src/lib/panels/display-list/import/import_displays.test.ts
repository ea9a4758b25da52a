import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { build_display_id_groups, db, list_display_groups } from '$lib/db';
import { check_import, export_csv, import_rows } from './import_displays';

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
});

describe('import and export', () => {
	it('adds the valid rows into groups found by their title or made by name, and exports them back', async () => {
		await db.display_groups.bulkPut([
			{ id: 'g1', position: 0 },
			{ id: 'g2', position: 1, name: 'Saal' }
		]);
		await db.displays.put({
			id: 'old',
			ip: '127.0.0.2',
			mac: null,
			position: 0,
			preview: { currently_updating: false, url: null },
			group_id: 'g2',
			name: 'Bühne',
			status: 'app_online'
		});
		const rows = await check_import(
			'name,ip,mac,group,wake_address\nA,127.0.0.3,,Gruppe 1,\nB,127.0.0.4,d4-81-a6-c4-bf-3f,Saal,127.0.0.255\nBühne,127.0.0.5\nC,127.0.0.6,,Foyer\nD,300.0.0.1\n'
		);
		expect(rows.map((row) => row.problems)).toEqual([[], [], ['Name bereits verwendet'], [], ['Ungültige IP-Adresse']]);
		expect(await import_rows(rows)).toBe(3);
		expect((await list_display_groups()).map((group) => group.name ?? null)).toEqual([null, 'Saal', 'Foyer']);
		expect((await build_display_id_groups()).map((group) => group.displays.length)).toEqual([1, 2, 1]);

		const text = await export_csv();
		expect(text).toBe(
			'\uFEFFname;ip;mac;group;wake_address\r\n' +
				'A;127.0.0.3;;Gruppe 1;\r\n' +
				'Bühne;127.0.0.2;;Saal;\r\n' +
				'B;127.0.0.4;d4-81-a6-c4-bf-3f;Saal;127.0.0.255\r\n' +
				'C;127.0.0.6;;Foyer;\r\n'
		);
		// Read back into an empty list, it makes the same list.
		await Promise.all(db.tables.map((table) => table.clear()));
		expect(await import_rows(await check_import(text))).toBe(4);
		expect(await export_csv()).toBe(text);
	});
});
