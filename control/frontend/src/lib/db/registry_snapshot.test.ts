import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db } from './database';
import { add_display } from './registry';
import { stored_registry } from '$test_support/registry_fixture';
import { read_registry, restore_registry } from './registry_snapshot';

const registry = stored_registry;

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
});

describe('restore_registry', () => {
	it('fills empty tables with unprobed displays without a preview, read back unchanged', async () => {
		expect(await restore_registry(registry)).toBe(true);
		expect(await db.displays.get('d1')).toEqual({
			...registry.displays[1],
			preview: { currently_updating: false, url: null },
			status: null
		});
		expect(await read_registry()).toEqual(registry);
	});

	it('leaves tables that hold a display alone', async () => {
		await add_display('127.0.0.9', null, 'Schon da', 'app_online');
		const before = await read_registry();
		expect(await restore_registry(registry)).toBe(false);
		expect(await read_registry()).toEqual(before);
	});

	it('writes all or nothing', async () => {
		const clash = { ...registry, displays: [...registry.displays, { ...registry.displays[0] }] };
		await expect(restore_registry(clash)).rejects.toThrow();
		expect(await db.displays.count()).toBe(0);
		expect(await db.display_groups.count()).toBe(0);
	});
});
