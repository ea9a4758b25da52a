import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { add_display, db, read_registry, type StoredRegistry } from '$lib/db';
import { stored_registry } from '$test_support/registry_fixture';
import { load_failed_title, partly_loaded_title, registry_kept_member } from './registry_member';

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

const names = async () => (await read_registry()).displays.map((display) => display.name);

describe('the registry as a kept member', () => {
	it('restores a valid registry into empty tables without a warning', async () => {
		expect(await registry_kept_member.restore(stored_registry, true, true)).toEqual([]);
		expect(await read_registry()).toEqual(stored_registry);
	});

	it('loads every valid display of a hand-edited registry and names the others', async () => {
		const edited = {
			...stored_registry,
			displays: [
				{ ...stored_registry.displays[0], mac: '' },
				{ ...stored_registry.displays[1], ip: 'nirgends' },
				{ ...stored_registry.displays[2], mac: undefined }
			]
		};
		const warnings = await registry_kept_member.restore(JSON.parse(JSON.stringify(edited)), true, true);
		expect(await names()).toEqual(['Keller', 'Saal']);
		expect((await read_registry()).displays.every((display) => display.mac === null)).toBe(true);
		expect(warnings).toEqual([{ title: partly_loaded_title, message: expect.stringContaining("Bildschirm 'Foyer'") }]);
	});

	it('warns about a registry it cannot read at all and loads nothing', async () => {
		const warnings = await registry_kept_member.restore({ ...stored_registry, version: 2 }, true, true);
		expect(warnings.map((warning) => warning.title)).toEqual([load_failed_title]);
		expect(await names()).toEqual([]);
	});

	it('replaces what the tables hold unless they were written from this revision of the file', async () => {
		// adopt into the database, the list afterwards
		const rows: [boolean, string[]][] = [
			[false, ['Schon da']],
			[true, ['Keller', 'Foyer', 'Saal']]
		];
		for (const [adopt, expected] of rows) {
			await Promise.all(db.tables.map((table) => table.clear()));
			await add_display('127.0.0.9', null, 'Schon da', 'app_online');
			await registry_kept_member.restore(stored_registry, true, adopt);
			expect(await names()).toEqual(expected);
		}
		// A file without a list, or with one that can't be read, leaves none.
		for (const [value, present] of [[undefined, false], [{ version: 9 }, true]] as const) {
			await add_display('127.0.0.9', null, 'Schon da', 'app_online');
			await registry_kept_member.restore(value, present, true);
			expect(await names()).toEqual([]);
		}
	});

	it('adopts a merged registry, keeping the states of the displays it had', async () => {
		await registry_kept_member.restore(stored_registry, true, true);
		await db.displays.update('d1', { status: 'app_online' });
		const merged: StoredRegistry = {
			...stored_registry,
			displays: [
				...stored_registry.displays.filter((display) => display.id !== 'd3'),
				{ id: 'n', name: 'Neu', ip: '127.0.0.4', mac: null, group_id: 'g1', position: 2 }
			]
		};
		await registry_kept_member.adopt(merged);
		expect(await read_registry()).toEqual({ ...merged, groups: [{ id: 'g1', position: 1 }] });
		expect((await db.displays.get('d1'))?.status).toBe('app_online');
		expect((await db.displays.get('n'))?.status).toBeNull();
	});

	it('keeps what the list left out in the member it writes, through a merge with another window\'s save', async () => {
		const spoilt = { ...stored_registry.displays[1], ip: 'nirgends' };
		const file = { ...stored_registry, displays: [stored_registry.displays[0], spoilt, stored_registry.displays[2]] };
		await registry_kept_member.restore(file, true, true);
		const kept = [{ reason: 'no valid address', entry: spoilt }];
		expect(await registry_kept_member.current()).toMatchObject({ rejected: kept });

		const mine = (await registry_kept_member.current()) as StoredRegistry;
		const theirs = { ...mine, displays: mine.displays.filter((display) => display.id !== 'd3') };
		expect(registry_kept_member.merge(mine, mine, theirs)).toMatchObject({ rejected: kept });
		// Deleted from the file by the operator: gone here too.
		await registry_kept_member.adopt({ ...theirs, rejected: undefined });
		expect(await registry_kept_member.current()).not.toHaveProperty('rejected');
	});

	it('follows the tables: first the state at start, then each change', async () => {
		const values: unknown[] = [];
		const stop = registry_kept_member.watch((value) => values.push(value));
		await vi.waitFor(() => expect(values.length).toBe(1));
		await add_display('127.0.0.9', null, 'Neu', null);
		await vi.waitFor(() => expect(values.length).toBe(2));
		stop();
		expect((values[1] as StoredRegistry).displays.map((display) => display.name)).toEqual(['Neu']);
	});
});
