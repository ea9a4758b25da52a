import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '$lib/db';
import { find_file_source } from './source';
import { add_display, clear_database, element, hold } from '$test_support/transfer_fakes';

const clip = element('/', 'clip.mp4', 10);

beforeEach(async () => {
	await clear_database();
	await add_display('d1', 'app_online', '127.0.0.11');
	await add_display('d2', 'app_online', '127.0.0.12');
	await add_display('d3', 'host_offline', '127.0.0.13');
	await add_display('d4', 'app_online', '127.0.0.14');
	await add_display('d5', 'app_offline', '127.0.0.15');
});

describe('find_file_source', () => {
	it('takes the first online holder by display id, and lists the online displays that lack the file in the given order', async () => {
		const key = await hold('d4', clip);
		await hold('d2', clip);
		await hold('d3', clip);
		const source = await find_file_source(key, ['d5', 'd4', 'd3', 'd2', 'd1']);
		expect(source?.short_display_with_file).toEqual({ id: 'd2', ip: '127.0.0.12' });
		expect(source?.file_on_display.display_id).toBe('d2');
		expect(source?.file).toEqual(clip);
		expect(source?.short_displays_without_file).toEqual([{ id: 'd1', ip: '127.0.0.11' }]);
	});

	it.each([
		['only offline displays hold it', ['d3', 'd5'], ['d1', 'd3', 'd5']],
		['the online holder is not among the given displays', ['d2'], ['d1', 'd4']],
		['no display holds it', [], ['d1', 'd2']]
	])('gives nothing when %s', async (_, holders, given) => {
		await db.files.put(clip);
		for (const id of holders) await hold(id, clip);
		expect(await find_file_source(JSON.stringify(['/', 'clip.mp4', 10, 'video/mp4']), given)).toBeNull();
	});

	it('does not read from a display that is still receiving the file, nor count it as lacking', async () => {
		const key = await hold('d1', clip, { type: 'upload', percentage: 40 });
		await hold('d2', clip, { type: 'sync_upload', percentage: 0 });
		await hold('d4', clip);
		const source = await find_file_source(key, ['d1', 'd2', 'd4']);
		expect(source?.short_display_with_file.id).toBe('d4');
		expect(source?.short_displays_without_file).toEqual([]);
		expect(await find_file_source(key, ['d1', 'd2'])).toBeNull();
	});

	it('reads from a source while it is being read by a sync', async () => {
		const key = await hold('d2', clip, { type: 'sync_download', percentage: 50 });
		expect((await find_file_source(key, ['d1', 'd2']))?.short_display_with_file.id).toBe('d2');
	});

	it('gives nothing when the source has no address', async () => {
		await add_display('d0', 'app_online', '');
		const key = await hold('d0', clip);
		expect(await find_file_source(key, ['d0', 'd1'])).toBeNull();
	});
});
