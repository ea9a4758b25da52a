import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import { db, files_with_path_and_name, make_file_primary_key } from '$lib/db';
import { bash_test_options, make_temp_folder, path_exists, remove_folder, write_file } from '$test_support/bash_fixture';
import { refresh_folder } from '$lib/files/listing';
import { enqueue_transfers, queued_transfers } from '$lib/files/transfers/queue';
import { add_display, bash_agents, clear_database, element, hold } from '$test_support/transfer_fakes';
import { delete_entries, rename_on_displays, uploads_cancelled_title } from './entry_changes';

const ips = { d1: '127.0.0.2', d2: '127.0.0.3', d3: '127.0.0.4' };
let root: string;
const dir = (id: string, relative = '') => `${root}/${id}/${relative}`;
const roots = new Map<string, string>();
// Requests in the order they reach the agents: "ip list" or "ip other".
const seen: string[] = [];

beforeEach(async () => {
	await clear_database();
	root = make_temp_folder('entry-changes-');
	roots.clear();
	seen.length = 0;
	for (const [id, ip] of Object.entries(ips)) {
		await add_display(id, 'app_online', ip);
		write_file(dir(id, '.keep'), '');
		roots.set(ip, dir(id));
	}
	const agents = bash_agents(roots);
	vi.stubGlobal(
		'fetch',
		vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
			const command = String(JSON.parse(String(init?.body ?? '{}')).command ?? '');
			seen.push(`${new URL(String(input)).hostname} ${command.includes('find . -mindepth') ? 'list' : 'other'}`);
			return agents(input, init);
		})
	);
	push.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	remove_folder(root);
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

async function list_all() {
	for (const [id, ip] of Object.entries(ips)) await refresh_folder({ id, ip }, '/');
}

async function names_on(id: string): Promise<string[]> {
	const records = await db.files_on_display.where('display_id').equals(id).toArray();
	return records.map((record) => JSON.parse(record.file_primary_key).slice(0, 2).join('')).sort();
}

describe('rename_on_displays', bash_test_options, () => {
	it('renames side by side on the displays captured at opening, nowhere else', async () => {
		for (const id of ['d1', 'd2', 'd3']) write_file(dir(id, 'Ordner/innen.png'), 'x');
		await list_all();
		const [folder] = await files_with_path_and_name('/', 'Ordner');
		seen.length = 0;
		await rename_on_displays(folder, 'Neu', ['d1', 'd2']);
		for (const id of ['d1', 'd2']) {
			expect(path_exists(dir(id, 'Neu/innen.png'))).toBe(true);
			expect(await names_on(id)).toEqual(['/Neu', '/Neu/innen.png']);
		}
		expect(path_exists(dir('d3', 'Ordner/innen.png'))).toBe(true);
		expect(await names_on('d3')).toEqual(['/Ordner', '/Ordner/innen.png']);
		// Both commands went out before any listing: side by side, not one display after another.
		expect(seen.slice(0, 2).sort()).toEqual(['127.0.0.2 other', '127.0.0.3 other']);
	});

	it('moves the cache at once, so a delete right after reaches every display', async () => {
		for (const id of ['d1', 'd2']) write_file(dir(id, 'alt.png'), 'x');
		await list_all();
		const [file] = await files_with_path_and_name('/', 'alt.png');
		// Listings fail from here on: only the rename's own result can tell the cache.
		const agents = bash_agents(roots);
		vi.mocked(fetch).mockImplementation(async (input, init) => {
			const command = String(JSON.parse(String(init?.body ?? '{}')).command ?? '');
			if (command.includes('find . -mindepth')) throw new TypeError('fetch failed');
			return agents(input, init);
		});
		await rename_on_displays(file, 'neu.png', ['d1', 'd2']);
		const [renamed] = await files_with_path_and_name('/', 'neu.png');
		await delete_entries({ path: '/', keys: [make_file_primary_key(renamed)], display_ids: ['d1', 'd2'] });
		for (const id of ['d1', 'd2']) expect(path_exists(dir(id, 'neu.png'))).toBe(false);
	});
});

describe('delete_entries', bash_test_options, () => {
	it('deletes on the displays captured at opening only', async () => {
		for (const id of ['d1', 'd2']) write_file(dir(id, 'weg.png'), 'x');
		await list_all();
		const [file] = await files_with_path_and_name('/', 'weg.png');
		await delete_entries({ path: '/', keys: [make_file_primary_key(file)], display_ids: ['d1'] });
		expect(path_exists(dir('d1', 'weg.png'))).toBe(false);
		expect(path_exists(dir('d2', 'weg.png'))).toBe(true);
	});

	it('cancels the uploads queued into the deleted folder on those displays, and says so', async () => {
		write_file(dir('d1', 'Ordner/a.png'), 'x');
		await list_all();
		const [folder] = await files_with_path_and_name('/', 'Ordner');
		const upload = (display: string, path: string, key: string) => ({
			data: { type: 'upload' as const, file: new File(['x'], 'neu.png') },
			display: { id: display, ip: ips[display as keyof typeof ips] },
			path,
			file_name: 'neu.png',
			file_primary_key: key,
			bytes_total: 1
		});
		const below = await hold('d1', element('/Ordner/Tief/', 'neu.png', 1), { type: 'upload', percentage: 0 });
		const elsewhere = await hold('d1', element('/Anders/', 'neu.png', 1), { type: 'upload', percentage: 0 });
		// Not run: queued only.
		enqueue_transfers([upload('d1', '/Ordner/Tief/', below), upload('d1', '/Anders/', elsewhere)]);
		await delete_entries({ path: '/', keys: [make_file_primary_key(folder)], display_ids: ['d1'] });
		expect(queued_transfers().map((task) => task.path)).toEqual(['/Anders/']);
		expect(push).toHaveBeenCalledWith('info', uploads_cancelled_title, 'Der Zielordner wurde gelöscht:\n"/Ordner/Tief/neu.png"');
		expect(path_exists(dir('d1', 'Ordner'))).toBe(false);
	});
});
