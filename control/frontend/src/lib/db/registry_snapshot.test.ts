import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db } from './database';
import { add_display } from './registry';
import { stored_registry } from '$test_support/registry_fixture';
import { adopt_registry, read_registry } from './registry_snapshot';

const registry = stored_registry;

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
});

describe('adopt_registry', () => {
	it('fills empty tables with unprobed displays without a preview, read back unchanged', async () => {
		await adopt_registry(registry);
		expect(await db.displays.get('d1')).toEqual({
			...registry.displays[1],
			preview: { currently_updating: false, url: null },
			status: null
		});
		expect(await read_registry()).toEqual(registry);
	});

	it('replaces what the tables hold', async () => {
		await add_display('127.0.0.9', null, 'Schon da', 'app_online');
		await adopt_registry(registry);
		expect(await read_registry()).toEqual(registry);
	});

	it('writes all or nothing', async () => {
		await add_display('127.0.0.9', null, 'Schon da', 'app_online');
		const before = await read_registry();
		const clash = { ...registry, groups: [...registry.groups, { ...registry.groups[0] }] };
		await expect(adopt_registry(clash)).rejects.toThrow();
		expect(await read_registry()).toEqual(before);
	});
});
