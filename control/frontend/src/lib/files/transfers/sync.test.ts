import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const { push, enqueue_transfers, run_transfer_queue, create_folder_path, refresh_folder, list_before_writing } = vi.hoisted(() => ({
	push: vi.fn(),
	list_before_writing: vi.fn(),
	enqueue_transfers: vi.fn(),
	run_transfer_queue: vi.fn(),
	create_folder_path: vi.fn(),
	refresh_folder: vi.fn()
}));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));
vi.mock('./queue', () => ({ enqueue_transfers, run_transfer_queue }));
vi.mock('./sync_folder', () => ({ create_folder_path, list_before_writing }));
vi.mock('../listing', () => ({ refresh_folder }));

import { db } from '$lib/db';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path, selected_file_ids } from '$lib/stores/files';
import { left_out_title, nothing_to_sync_title, synchronise_files, synchronise_selection } from './sync';
import type { TransferTask } from './task';
import { add_display, clear_database, element, hold, presence } from '$test_support/transfer_fakes';

const queued = (): TransferTask[] => enqueue_transfers.mock.calls.flatMap(([tasks]) => tasks);
const summary = (task: TransferTask) => ({
	name: task.file_name,
	from: task.display.id,
	to: task.data.type === 'sync' ? task.data.destination_displays.map((display) => display.id) : []
});

beforeEach(async () => {
	await clear_database();
	for (const mock of [push, enqueue_transfers, run_transfer_queue, create_folder_path, refresh_folder, list_before_writing]) mock.mockReset();
	await add_display('a', 'app_online', '127.0.0.2');
	await add_display('b', 'app_online', '127.0.0.3');
	await add_display('c', 'app_online', '127.0.0.4');
	await add_display('d', 'host_offline', '127.0.0.200');
	// Every display has the folder, so no folder is made unless a test takes one away.
	for (const id of ['a', 'b', 'c', 'd']) await hold(id, element('/', 'Filme', 4096, 'inode/directory'));
});

describe('synchronise_files', () => {
	it('copies each version from its first holder to the online displays that lack it, with their records written first', async () => {
		const clip = await hold('b', element('/Filme/', 'clip.mp4', 10));
		await hold('c', element('/Filme/', 'clip.mp4', 10));
		const intro = await hold('a', element('/Filme/', 'intro.png', 5, 'image/png'));
		run_transfer_queue.mockImplementation(async () => {
			// By the time the queue runs, every destination shows its copy as loading.
			expect((await presence('a', clip))?.loading_data).toEqual({ type: 'sync_upload', percentage: 0 });
			expect((await presence('b', intro))?.loading_data).toEqual({ type: 'sync_upload', percentage: 0 });
			expect((await presence('c', intro))?.loading_data).toEqual({ type: 'sync_upload', percentage: 0 });
		});
		await synchronise_files([clip, intro], ['c', 'b', 'a', 'd']);

		expect(queued().map(summary)).toEqual([
			{ name: 'clip.mp4', from: 'b', to: ['a'] },
			{ name: 'intro.png', from: 'a', to: ['c', 'b'] }
		]);
		expect(queued()[0]).toEqual(
			expect.objectContaining({ path: '/Filme/', file_primary_key: clip, bytes_total: 10, display: { id: 'b', ip: '127.0.0.3' } })
		);
		expect(run_transfer_queue).toHaveBeenCalledTimes(1);
		expect(await presence('d', clip)).toBeUndefined();
		expect(push).not.toHaveBeenCalled();
		expect(create_folder_path).not.toHaveBeenCalled();
	});

	it('leaves out a display holding another version of the name, and never sends two versions to one display', async () => {
		const long = await hold('a', element('/Filme/', 'clip.mp4', 10));
		const short = await hold('b', element('/Filme/', 'clip.mp4', 7));
		await synchronise_files([long, short], ['a', 'b', 'c']);

		// c gets the first version only; a and b keep theirs.
		expect(queued().map(summary)).toEqual([{ name: 'clip.mp4', from: 'a', to: ['c'] }]);
		expect(await presence('c', short)).toBeUndefined();
		expect(push).toHaveBeenCalledTimes(1);
		expect(push).toHaveBeenCalledWith(
			'info',
			left_out_title,
			'Auf diesen Bildschirmen liegt eine andere Datei mit gleichem Namen:\n"clip.mp4": B\n"clip.mp4": A, C'
		);
	});

	it('makes the folder first on destinations whose cache lacks it, and lists it there', async () => {
		await db.files_on_display.delete(['c', JSON.stringify(['/', 'Filme', 4096, 'inode/directory'])]);
		const clip = await hold('a', element('/Filme/', 'clip.mp4', 10));
		const order: string[] = [];
		create_folder_path.mockImplementation(async (path, displays) => order.push(`create ${path} on ${displays.map((d: { id: string }) => d.id)}`));
		refresh_folder.mockImplementation(async (display, path) => order.push(`list ${path} on ${display.id}`));
		run_transfer_queue.mockImplementation(async () => order.push('run'));
		await synchronise_files([clip], ['a', 'b', 'c']);
		expect(order).toEqual(['create /Filme/ on c', 'list / on c', 'run']);
	});

	it('lists the folder on every online display before planning, and plans with what it found', async () => {
		const clip = await hold('a', element('/Filme/', 'clip.mp4', 10));
		list_before_writing.mockImplementation(async (path: string, displays: { id: string }[]) => {
			expect(path).toBe('/Filme/');
			expect(displays.map((display) => display.id).sort()).toEqual(['a', 'b', 'c']);
			// c holds another version, made there behind the page's back.
			await hold('c', element('/Filme/', 'clip.mp4', 99));
		});
		await synchronise_files([clip], ['a', 'b', 'c', 'd']);
		expect(queued().map(summary)).toEqual([{ name: 'clip.mp4', from: 'a', to: ['b'] }]);
		expect(push).toHaveBeenCalledWith('info', left_out_title, expect.stringContaining('"clip.mp4": C'));
	});

	it.each([
		['fewer than two selected displays are online', ['a', 'd'], 'Zum Synchronisieren müssen mindestens zwei ausgewählte Bildschirme online sein.'],
		['every online display has the files', ['a', 'b'], 'Alle ausgewählten Bildschirme, die online sind, haben diese Dateien bereits.']
	])('says there is nothing to do when %s', async (_, display_ids, message) => {
		const clip = await hold('a', element('/Filme/', 'clip.mp4', 10));
		await hold('b', element('/Filme/', 'clip.mp4', 10));
		await synchronise_files([clip], display_ids);
		expect(push).toHaveBeenCalledWith('info', nothing_to_sync_title, message);
		expect(enqueue_transfers).not.toHaveBeenCalled();
		expect(run_transfer_queue).not.toHaveBeenCalled();
	});
});

describe('synchronise_selection', () => {
	it('works on the selected entries when there are any, else on the files of the current folder', async () => {
		const clip = await hold('a', element('/Filme/', 'clip.mp4', 10));
		await hold('a', element('/Filme/', 'intro.png', 5, 'image/png'));
		await hold('a', element('/Filme/', 'Sub', 4096, 'inode/directory'));
		await hold('a', element('/Filme/Sub/', 'deep.mp4', 3));
		selected_display_ids.set(['a', 'b']);
		current_file_path.set('/Filme/');

		selected_file_ids.set([clip]);
		await synchronise_selection();
		expect(queued().map((task) => task.file_name)).toEqual(['clip.mp4']);

		enqueue_transfers.mockReset();
		selected_file_ids.set([]);
		await synchronise_selection();
		// clip.mp4 is on its way to b already and is not queued twice.
		expect(queued().map((task) => task.file_name)).toEqual(['intro.png']);
	});

	it('says so when only folders are selected', async () => {
		selected_display_ids.set(['a', 'b']);
		selected_file_ids.set([JSON.stringify(['/', 'Filme', 4096, 'inode/directory'])]);
		await synchronise_selection();
		expect(push).toHaveBeenCalledWith('info', nothing_to_sync_title, expect.stringContaining('Ordner werden nicht synchronisiert'));
		expect(enqueue_transfers).not.toHaveBeenCalled();
	});
});
