import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import { add_display, db, delete_display, read_registry, type StoredRegistry } from '$lib/db';
import { empty_registry, stored_registry } from '$lib/db/registry_fixture';
import { load_failed_title, restore_stored_registry, save_registry, watch_registry } from './registry_keeping';

// The controller's storage routes over one file: `undefined` is a missing
// file, a text that is no JSON a hand-broken one.
let file: unknown;
let posts: unknown[];
let get_status: number;

function controller(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
	const url = String(input);
	expect(url).toMatch(/^http:\/\/127\.0\.0\.1:8080\/api\/storage\?=\d+$/);
	const json = (body: unknown, status = 200) =>
		Promise.resolve(new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } }));
	if (init?.method === 'POST') {
		file = JSON.parse(String(init.body));
		posts.push(file);
		return json({});
	}
	if (get_status !== 200) return json({ description: 'Forbidden origin' }, get_status);
	if (file === undefined) return json({ description: 'Could not read storage file' }, 500);
	if (file instanceof Broken) return json({ description: 'Could not parse storage file' }, 500);
	return json(file);
}
class Broken {}

const registry = stored_registry;
const empty = empty_registry;

beforeEach(async () => {
	await Promise.all(db.tables.map((table) => table.clear()));
	file = {};
	posts = [];
	get_status = 200;
	vi.stubGlobal('fetch', vi.fn(controller));
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
	push.mockReset();
});

describe('restore_stored_registry', () => {
	it.each<[string, unknown, StoredRegistry, boolean]>([
		['a valid registry', { other: 1, registry }, registry, false],
		['an empty registry', { registry: empty }, empty, false],
		['a missing file', undefined, empty, false],
		['a document that is no object', [registry], empty, false],
		['a document without the member', { other: 1 }, empty, false],
		['an unknown version', { registry: { ...registry, version: 2 } }, empty, true],
		['a duplicate name', { registry: { ...registry, displays: registry.displays.map((d) => ({ ...d, name: 'X' })) } }, empty, true],
		['a file that holds no JSON', new Broken(), empty, true]
	])('from %s fills the tables with what is valid, warns otherwise, and writes nothing', async (_, stored, expected, warns) => {
		file = stored;
		await restore_stored_registry();
		expect(await read_registry()).toEqual(expected);
		expect(push.mock.calls.map(([type, title]) => [type, title])).toEqual(warns ? [['error', load_failed_title]] : []);
		expect(posts).toEqual([]);
	});

	it('keeps what the tables hold already (a reload)', async () => {
		await add_display('127.0.0.9', null, 'Saal', null);
		const before = await read_registry();
		file = { registry };
		await restore_stored_registry();
		expect(await read_registry()).toEqual(before);
	});
});

describe('save_registry', () => {
	it.each<[string, unknown, Record<string, unknown>]>([
		['keeps the other members and replaces the old registry', { a: [1, { b: null }], registry: { version: 9 } }, { a: [1, { b: null }] }],
		['creates the document of a missing file', undefined, {}],
		['replaces a file that holds no JSON', new Broken(), {}],
		['replaces a document that is no object', 'text', {}]
	])('%s', async (_, stored, others) => {
		file = stored;
		await add_display('127.0.0.2', null, 'Foyer', 'app_online');
		await save_registry();
		expect(posts).toEqual([{ ...others, registry: await read_registry() }]);
	});

	it('writes nothing when the document could not be read, and says so', async () => {
		get_status = 403;
		await save_registry();
		expect(posts).toEqual([]);
		expect(push).toHaveBeenCalledWith('error', 'Fehler 403 bei API-Anfrage', expect.stringContaining('Forbidden origin'));
	});
});

describe('watch_registry', () => {
	it('saves after changes of the stored fields only, never for the state it starts with', async () => {
		file = { registry };
		await restore_stored_registry();
		const save = vi.fn(save_registry);
		const stop = watch_registry(save);
		try {
			// Status and preview writes, as the poller and the previews make them.
			await new Promise((resolve) => setTimeout(resolve, 50));
			await db.displays.update('d1', { status: 'app_online' });
			await db.displays.update('d3', { preview: { currently_updating: true, url: 'blob:x' } });
			await new Promise((resolve) => setTimeout(resolve, 300));
			expect(save).not.toHaveBeenCalled();

			await add_display('127.0.0.3', null, 'Bühne', null);
			await vi.waitFor(() => expect(posts).toHaveLength(1));
			expect((posts[0] as { registry: StoredRegistry }).registry).toEqual(await read_registry());

			// Deleting every display is a change like any other.
			for (const { id } of await db.displays.toArray()) await delete_display(id);
			await vi.waitFor(() => expect(posts.at(-1)).toEqual({ registry: empty }));
			expect(save.mock.calls.length).toBeLessThanOrEqual(3);
		} finally {
			stop();
		}
	});
});
