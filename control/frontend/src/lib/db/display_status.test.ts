import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db, type DisplayRecord } from './database';
import { power_state, selection_power_state, set_display_status } from './display_status';

function display(id: string, status: DisplayRecord['status']): DisplayRecord {
	return {
		id,
		ip: '127.0.0.2',
		mac: null,
		position: 0,
		preview: { currently_updating: true, url: 'blob:x' },
		group_id: 'g',
		name: id,
		status
	};
}

beforeEach(async () => {
	await db.displays.clear();
	await db.displays.bulkPut([display('on', 'app_online'), display('loading', 'app_offline'), display('off', 'host_offline'), display('new', null)]);
});

describe('power state of a selection', () => {
	it.each([
		[[], 'on'],
		[['app_online'], 'on'],
		[['app_online', 'app_online'], 'on'],
		[['app_offline'], 'off'],
		[['host_offline', null, '', 'app_offline'], 'off'],
		[['app_online', 'app_offline'], 'mixed'],
		[['app_online', null], 'mixed']
	])('%j is %s', (statuses, expected) => {
		expect(power_state(statuses)).toBe(expected);
	});

	it.each([
		[['on'], 'on'],
		[['loading', 'off', 'new'], 'off'],
		[['on', 'new'], 'mixed'],
		// a record deleted while selected counts as not online
		[['on', 'gone'], 'mixed'],
		[['gone'], 'off']
	])('selection_power_state of %j is %s', async (ids, expected) => {
		expect(await selection_power_state(ids)).toBe(expected);
	});

	it('set_display_status writes the status alone', async () => {
		await set_display_status('new', 'app_offline');
		expect(await db.displays.get('new')).toEqual({ ...display('new', null), status: 'app_offline' });
	});
});
