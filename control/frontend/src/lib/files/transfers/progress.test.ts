import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db';
import { progress_percentage, record_progress } from './progress';
import type { TransferTask } from './task';
import { clear_database, element, hold, presence } from '$test_support/transfer_fakes';

function task(key: string, bytes_total: number): TransferTask {
	return {
		data: { type: 'sync', destination_displays: [] },
		display: { id: 'a', ip: '127.0.0.2' },
		path: '/',
		file_name: 'clip.mp4',
		file_primary_key: key,
		bytes_total
	};
}

beforeEach(clear_database);

describe('progress_percentage', () => {
	it.each([
		['nothing sent', 0, 200, 0],
		['a half percent rounds up', 1, 200, 1],
		['1.49 % rounds down', 149, 10000, 1],
		['40 %', 40, 100, 40],
		['99.4 %', 994, 1000, 99],
		['99.5 % stays 99', 995, 1000, 99],
		['all sent stays 99', 1000, 1000, 99],
		['an empty file shows 1', 0, 0, 1]
	])('%s', (_, bytes, total, expected) => {
		expect(progress_percentage(bytes, total)).toBe(expected);
	});
});

describe('record_progress', () => {
	it('writes the type and percentage into the named display\'s record', async () => {
		const file = element('/', 'clip.mp4', 1000);
		const key = await hold('a', file, { type: 'sync_download', percentage: 0 });
		await hold('b', file, { type: 'sync_upload', percentage: 0 });
		const transfer = task(key, 1000);
		await record_progress('sync_download', transfer, 400, Date.now());
		await record_progress('sync_upload', transfer, 995, Date.now(), 'b');
		expect((await presence('a', key))?.loading_data).toEqual({ type: 'sync_download', percentage: 40 });
		expect((await presence('b', key))?.loading_data).toEqual({ type: 'sync_upload', percentage: 99 });
	});

	it('never creates a record', async () => {
		const key = await hold('a', element('/', 'clip.mp4', 1000));
		await record_progress('upload', task(key, 1000), 500, Date.now(), 'gone');
		expect(await presence('gone', key)).toBeUndefined();
		expect(await db.files_on_display.count()).toBe(1);
	});

	it('writes only when the percentage changes', async () => {
		const key = await hold('a', element('/', 'clip.mp4', 1000), { type: 'upload', percentage: 0 });
		const update = vi.spyOn(db.files_on_display, 'update');
		const transfer = task(key, 1000);
		for (const bytes of [1, 2, 3, 10, 11, 12, 14, 1000]) await record_progress('upload', transfer, bytes, 0);
		// 0 %, 1 %, 99 %
		expect(update).toHaveBeenCalledTimes(3);
		expect((await presence('a', key))?.loading_data).toEqual({ type: 'upload', percentage: 99 });
		update.mockRestore();
	});
});
