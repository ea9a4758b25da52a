import 'fake-indexeddb/auto';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import { db, make_file_primary_key, type DisplayRecord } from '$lib/db';
import { folder_contents, missing_on_displays } from '$lib/db/file_queries';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path, selected_file_ids } from '$lib/stores/files';
import { bash_test_options, make_folder, make_temp_folder, remove_folder, run_bash, tools_without, write_file } from '$test_support/bash_fixture';
import { refresh_folder } from './listing';
import { find_changed_folders, open_folder, refresh_current_folder } from './navigation';

// Stand-in agents: shell commands run in bash in the display's folder; every
// command is recorded as "ip tree|list folder".
const roots = new Map<string, string>();
const commands: string[] = [];
// ip → text to print instead of running tree
const broken_tree = new Map<string, string>();
// ip → the PATH of its commands, for a display that lacks tools
const tool_paths = new Map<string, string>();

async function fake_agent(input: string | URL | Request, init?: RequestInit): Promise<Response> {
	const url = new URL(String(input));
	const display_root = roots.get(url.hostname);
	if (display_root === undefined) throw new TypeError('fetch failed');
	const json = { 'content-type': 'application/json' };
	if (url.pathname !== '/api/shellCommand') return new Response('{}', { status: 415, headers: json });
	const { command } = JSON.parse(String(init?.body)) as { command: string };
	const kind = command.includes('tree -J') ? 'tree' : 'list';
	commands.push(`${url.hostname} ${kind} ${/cd '\.(.*?)'/.exec(command)?.[1]}`);
	const reply =
		kind === 'tree' && broken_tree.has(url.hostname)
			? { stdout: broken_tree.get(url.hostname), stderr: '', exitCode: 0 }
			: run_bash(command, display_root, tool_paths.get(url.hostname));
	return new Response(JSON.stringify(reply), { headers: json });
}

let root: string;
const dirs: Record<string, string> = {};

function display(id: string, ip: string): DisplayRecord {
	return {
		id,
		ip,
		mac: null,
		position: 0,
		preview: { currently_updating: false, url: null },
		group_id: 'g',
		name: id,
		status: 'app_online'
	};
}
const d1 = display('d1', '127.0.0.2');
const d2 = display('d2', '127.0.0.3');
const d3 = display('d3', '127.0.0.4');

function write(id: string, path: string, content = 'hello') {
	write_file(`${dirs[id]}/${path}`, content);
}

beforeEach(async () => {
	root = make_temp_folder('navigation-');
	await Promise.all(db.tables.map((table) => table.clear()));
	roots.clear();
	for (const { id, ip } of [d1, d2, d3]) {
		dirs[id] = `${root}/${id}`;
		make_folder(dirs[id]);
		roots.set(ip, dirs[id]);
	}
	commands.length = 0;
	broken_tree.clear();
	tool_paths.clear();
	push.mockReset();
	current_file_path.set('/');
	selected_file_ids.set([]);
	selected_display_ids.set([]);
	vi.stubGlobal('fetch', vi.fn(fake_agent));
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	remove_folder(root);
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
});

// The entries a display holds, as "/path/name".
async function held(id: string): Promise<string[]> {
	const presences = await db.files_on_display.where('display_id').equals(id).toArray();
	return presences.map((presence) => JSON.parse(presence.file_primary_key)).map(([path, name]) => path + name).sort();
}

describe('find_changed_folders', bash_test_options, () => {
	function base() {
		write('d1', 'a.txt');
		write('d1', 'Ordner/b.txt');
		write('d1', 'Ordner/Sub/c.txt');
		write('d1', 'Ordner/Sub/d.txt');
		write('d1', 'Andere/e.txt');
		make_folder(`${dirs.d1}/Leer`);
	}

	it.each<[string, () => void, () => void, string, string[] | null]>([
		['nothing changed', base, () => {}, '/', null],
		['a new file', base, () => write('d1', 'neu.txt'), '/', ['/']],
		['a hidden new file', base, () => write('d1', 'Ordner/.neu'), '/', null],
		['a file that grew, two levels down', base, () => write('d1', 'Ordner/Sub/c.txt', 'longer'), '/', ['/Ordner/Sub/']],
		['a deleted file', base, () => remove_folder(`${dirs.d1}/Ordner/b.txt`), '/', ['/Ordner/']],
		['a deleted folder', base, () => remove_folder(`${dirs.d1}/Andere`), '/', ['/']],
		['a renamed file', base, () => run_bash('mv a.txt z.txt', dirs.d1), '/', ['/']],
		[
			'changes in two folders, as their union',
			base,
			() => {
				write('d1', 'Ordner/Sub/neu.txt');
				write('d1', 'Andere/e.txt', 'e');
			},
			'/',
			['/Ordner/Sub/', '/Andere/']
		],
		['a new file in a folder that was empty', base, () => write('d1', 'Leer/x.txt'), '/', ['/Leer/']],
		['a change below a subfolder navigated to', base, () => write('d1', 'Ordner/Sub/neu.txt'), '/Ordner/', ['/Ordner/Sub/']],
		['a change beside the folder navigated to', base, () => write('d1', 'neu.txt'), '/Ordner/', null],
		['empty on both sides', () => {}, () => {}, '/', null],
		['an empty folder on both sides', base, () => {}, '/Leer/', null],
		['a folder missing on the display, nothing cached', base, () => {}, '/fehlt/', null],
		['a folder missing on the display, cached', base, () => remove_folder(`${dirs.d1}/Ordner`), '/Ordner/', ['/Ordner/']],
		['an unreachable display with a cached folder', base, () => roots.delete(d1.ip), '/', ['/']],
		['files on the display, nothing cached yet', () => {}, () => write('d1', 'a.txt'), '/', ['/']]
	])('%s', async (_, before, change, path, expected) => {
		before();
		await refresh_folder(d1, '/');
		change();
		const changed = await find_changed_folders(d1, path);
		expect(changed === null ? null : [...changed].sort()).toEqual(expected === null ? null : [...expected].sort());
		expect(push).not.toHaveBeenCalled();
	});

	it('compares with what the display itself holds, not with the versions of other displays', async () => {
		write('d1', 'a.txt', '1');
		write('d2', 'a.txt', '2');
		write('d3', 'a.txt', '33');
		await refresh_folder(d1, '/');
		// same name and size as d1's, but d2 holds nothing yet
		expect(await find_changed_folders(d2, '/')).toEqual(new Set(['/']));
		await refresh_folder(d2, '/');
		await refresh_folder(d3, '/');
		// a second version of the name on d3 changes nothing for the others
		for (const d of [d1, d2, d3]) expect(await find_changed_folders(d, '/')).toBeNull();
	});
});

// Each display's commands in the order it got them, displays in address
// order: displays are asked side by side, so only that order is fixed.
function per_display(commands: string[]): string[] {
	const address = (command: string) => command.slice(0, command.indexOf(' '));
	return commands
		.map((command, i) => ({ command, i }))
		.sort((a, b) => address(a.command).localeCompare(address(b.command)) || a.i - b.i)
		.map(({ command }) => command);
}

describe('open_folder', bash_test_options, () => {
	it('switches folder at once, drops the selection, then lists what changed, displays side by side', async () => {
		for (const id of ['d1', 'd2', 'd3']) {
			write(id, 'a.txt');
			write(id, 'Ordner/b.txt');
			write(id, 'Ordner/Sub/c.txt');
		}
		// registered and placed out of id order; d2 unreachable, none selected
		await db.displays.bulkPut([d3, { ...d1, position: 5 }, d2]);
		for (const d of [d1, d2, d3]) await refresh_folder(d, '/');
		write('d3', 'Ordner/Sub/c.txt', 'changed');
		write('d1', 'Ordner/neu.txt');
		roots.delete(d2.ip);

		selected_file_ids.set(['x']);
		commands.length = 0;
		const done = open_folder('/Ordner/');
		expect(get(current_file_path)).toBe('/Ordner/');
		expect(get(selected_file_ids)).toEqual([]);
		await done;

		expect(per_display(commands)).toEqual([
			// the count differs at /Ordner/ already, so its subfolders go unexamined
			'127.0.0.2 tree /Ordner/',
			'127.0.0.2 list /Ordner/',
			// d1's new file is no change for d3; its grown file two levels down is
			'127.0.0.4 tree /Ordner/',
			'127.0.0.4 list /Ordner/Sub/'
		]);
		expect(await held('d1')).toContain('/Ordner/neu.txt');
		expect(await held('d3')).not.toContain('/Ordner/neu.txt');
		expect(await db.files.where('name').equals('c.txt').count()).toBe(2);

		// the next navigation finds everything up to date
		commands.length = 0;
		await open_folder('/Ordner/Sub/');
		expect(per_display(commands)).toEqual(['127.0.0.2 tree /Ordner/Sub/', '127.0.0.4 tree /Ordner/Sub/']);
	});

	it('gives every display its own presence records when they hold the same files and nothing is cached', async () => {
		for (const id of ['d1', 'd2']) {
			write(id, 'a.txt');
			write(id, 'Ordner/b.txt');
		}
		await db.displays.bulkPut([d1, d2]);
		await open_folder('/');
		expect(per_display(commands)).toEqual([
			'127.0.0.2 tree /',
			'127.0.0.2 list /',
			'127.0.0.2 list /Ordner/',
			'127.0.0.3 tree /',
			'127.0.0.3 list /',
			'127.0.0.3 list /Ordner/'
		]);
		const all = ['/Ordner', '/Ordner/b.txt', '/a.txt'];
		expect(await held('d1')).toEqual(all);
		expect(await held('d2')).toEqual(all);
		const [a] = await folder_contents('/', ['d2']);
		expect(a).toMatchObject({ name: 'Ordner' });
		expect(await missing_on_displays(a, ['d1', 'd2'])).toEqual([]);

		// from then on a navigation costs one tree per display
		commands.length = 0;
		await open_folder('/');
		expect(per_display(commands)).toEqual(['127.0.0.2 tree /', '127.0.0.3 tree /']);
	});

	// The display's files changed, so its folder is listed: the listing fails
	// and the cache keeps what it had, not an empty folder or sizes of 0. A
	// failed tree alone only costs the listing it would have spared.
	it.each<[string[], string[]]>([
		[['jq'], ['jq']],
		[['stat'], ['stat']],
		[['tree'], ['tree']],
		[['jq', 'tree'], ['tree', 'jq']]
	])('keeps the cache of a display without %j, with the shell check\'s toasts', async (missing, complaints) => {
		await db.displays.put(d1);
		write('d1', 'a.txt');
		write('d1', 'Ordner/b.txt');
		await open_folder('/');
		const before = (await db.files_on_display.toArray()).map((presence) => presence.file_primary_key).sort();
		write('d1', 'neu.txt');
		tool_paths.set(d1.ip, tools_without(missing, root));
		await open_folder('/');

		const listed = !missing.includes('jq') && !missing.includes('stat');
		const expected = listed ? [...before, make_file_primary_key({ path: '/', name: 'neu.txt', size: 5, type: 'text/plain' })] : before;
		expect((await db.files_on_display.toArray()).map((presence) => presence.file_primary_key).sort()).toEqual(expected.sort());
		expect(push.mock.calls).toEqual(
			complaints.map((tool) => ['error', 'Unbekannter Bildschirm: Der Befehl auf dem Bildschirm ist fehlgeschlagen.', expect.stringContaining(tool)])
		);
	});

	it('goes on with the next display when one prints no tree', async () => {
		await db.displays.bulkPut([d1, d2]);
		write('d1', 'a.txt');
		write('d2', 'b.txt');
		broken_tree.set(d1.ip, 'not json');
		await open_folder('/');
		expect(per_display(commands)).toEqual(['127.0.0.2 tree /', '127.0.0.3 tree /', '127.0.0.3 list /']);
		expect(console.error).toHaveBeenCalledWith('Folder refresh aborted', d1.ip, expect.any(Error));
		expect((await db.files.toArray()).map((file) => file.name)).toEqual(['b.txt']);
	});
});

describe('refresh_current_folder', bash_test_options, () => {
	it('lists the current folder on the selected displays only, and drops the file selection', async () => {
		await db.displays.bulkPut([d1, d2, d3]);
		write('d1', 'Ordner/a.txt');
		write('d3', 'Ordner/c.txt');
		current_file_path.set('/Ordner/');
		selected_display_ids.set(['d3', 'gelöscht', 'd1']);
		selected_file_ids.set(['x']);
		const done = refresh_current_folder();
		expect(get(selected_file_ids)).toEqual([]);
		await done;
		expect(per_display(commands)).toEqual(['127.0.0.2 list /Ordner/', '127.0.0.4 list /Ordner/']);
		expect((await db.files.toArray()).map((file) => file.name).sort()).toEqual(['a.txt', 'c.txt']);
	});

	it('lists side by side and gives up on a display that never answers after 30 s', async () => {
		await db.displays.bulkPut([d1, d2]);
		write('d2', 'b.txt');
		selected_display_ids.set(['d1', 'd2']);
		// d1 accepts the request and says nothing; its time limit is fired by hand.
		const limits: { ms: number; fire: () => void }[] = [];
		vi.spyOn(AbortSignal, 'timeout').mockImplementation((ms: number) => {
			const controller = new AbortController();
			limits.push({ ms, fire: () => controller.abort(new DOMException('timed out', 'TimeoutError')) });
			return controller.signal;
		});
		vi.stubGlobal(
			'fetch',
			vi.fn((input: string | URL | Request, init?: RequestInit) => {
				if (!String(input).includes('127.0.0.2')) return fake_agent(input, init);
				return new Promise((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(init.signal!.reason)));
			})
		);
		let done = false;
		const refreshing = refresh_current_folder().then(() => (done = true));
		await vi.waitFor(async () => expect((await db.files.toArray()).map((file) => file.name)).toEqual(['b.txt']));
		expect(done).toBe(false);
		expect(limits.map((limit) => limit.ms)).toEqual([30_000, 30_000]);
		for (const limit of limits) limit.fire();
		await refreshing;
		expect(push).not.toHaveBeenCalled();
	});
});
