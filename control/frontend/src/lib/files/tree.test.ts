import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import type { api_result } from '$lib/api';
import { bash_test_options, make_folder, make_temp_folder, remove_folder, run_bash, tools_without, write_file } from '$test_support/bash_fixture';
import { ListingFormatError } from './listing';
import { parse_tree, tree_script, type TreeEntry } from './tree';

const tricky_names = [
	'a b.png',
	"it's.pdf",
	'say "hi".txt',
	'$HOME $(echo no) `echo no`.txt',
	'back\\slash.txt',
	'line\nbreak.txt',
	'tab\there',
	'Übung.txt',
	'-n',
	'*'
];
const tricky_folder = "we'ird $dir `x` \"q\"";

function reply(stdout: string, exitCode = 0, stderr = ''): api_result {
	return { ok: true, http_code: 200, json: { stdout, stderr, exitCode } };
}

let root: string;
beforeEach(() => {
	root = make_temp_folder('tree-');
	push.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	remove_folder(root);
	vi.restoreAllMocks();
});

function tree(path: string, tool_path?: string): TreeEntry[] | null {
	const command = tree_script(path);
	return parse_tree('127.0.0.2', path, command, { ok: true, http_code: 200, json: run_bash(command, root, tool_path) });
}

// Entries by name, folder sizes left out: they depend on the file system.
function shape(entries: TreeEntry[] | null | undefined): unknown {
	if (entries == null) return entries;
	return Object.fromEntries(
		entries.map((entry) => [
			entry.name,
			entry.type === 'directory' ? { contents: shape(entry.contents) } : `${entry.type} ${entry.size}`
		])
	);
}

describe('tree_script in bash', bash_test_options, () => {
	it('gives every tricky name intact with its size, nested folders with their contents, hidden ones left out', () => {
		for (const [i, name] of tricky_names.entries()) write_file(`${root}/${name}`, 'x'.repeat(i));
		write_file(`${root}/${tricky_folder}/innen/tief.txt`, 'hello');
		make_folder(`${root}/${tricky_folder}/leer`);
		write_file(`${root}/.hidden/a.txt`, '');
		write_file(`${root}/${tricky_folder}/.versteckt`, '');

		expect(shape(tree('/'))).toEqual({
			...Object.fromEntries(tricky_names.map((name, i) => [name, `file ${i}`])),
			[tricky_folder]: { contents: { innen: { contents: { 'tief.txt': 'file 5' } }, leer: { contents: undefined } } }
		});
	});

	it('changes into a folder whose name needs quoting, and gives nothing for an empty or missing one', () => {
		write_file(`${root}/${tricky_folder}/innen/tief.txt`, 'hello');
		make_folder(`${root}/leer`);
		expect(shape(tree(`/${tricky_folder}/`))).toEqual({ innen: { contents: { 'tief.txt': 'file 5' } } });
		expect(tree(`/${tricky_folder}/innen/`)).toEqual([{ type: 'file', name: 'tief.txt', size: 5 }]);
		expect(tree('/leer/')).toBeNull();
		expect(tree('/fehlt/')).toBeNull();
		expect(push).not.toHaveBeenCalled();
	});

	it("fails, with the shell check's toast, on a display without tree", () => {
		write_file(`${root}/a.txt`, 'hello');
		expect(tree('/', tools_without(['tree'], root))).toBeNull();
		expect(push).toHaveBeenCalledExactlyOnceWith('error', 'Unbekannter Bildschirm: Der Befehl auf dem Bildschirm ist fehlgeschlagen.', expect.stringContaining('tree: command not found'));
	});
});

describe('parse_tree', () => {
	const command = tree_script('/');
	const folder = (contents: unknown) => JSON.stringify([{ type: 'directory', name: '.', size: 4096, contents }, { type: 'report' }]);

	it.each<[string, api_result, TreeEntry[] | null, boolean]>([
		['an unreachable display', { ok: false }, null, false],
		['an answer without JSON', { ok: true, http_code: 200, blob: new Blob(['x']) }, null, false],
		['empty output', reply(' \n'), null, false],
		['a missing folder, quietly', reply('', 1, "bash: line 1: cd: './x/': No such file or directory\n"), null, false],
		['tree not installed, with a toast', reply('', 127, 'bash: line 1: tree: command not found\n'), null, true],
		['no contents', reply(JSON.stringify([{ type: 'directory', name: '.', size: 4096 }])), null, false],
		['empty contents', reply(folder([])), [], false],
		[
			"an unreadable folder's error left out",
			reply(folder([{ type: 'directory', name: 'zu', size: 4096, contents: [{ error: 'error opening dir' }] }])),
			[{ type: 'directory', name: 'zu', size: 4096, contents: [] }],
			false
		]
	])('%s', (_, result, expected, notified) => {
		expect(parse_tree('127.0.0.5', '/', command, result)).toEqual(expected);
		expect(push).toHaveBeenCalledTimes(notified ? 1 : 0);
	});

	it.each([
		['no JSON', 'tree v1.8.0: -J unknown'],
		['no array', '{"contents": []}'],
		['an entry without a size', folder([{ type: 'file', name: 'a' }])],
		['contents that are no list', folder({ a: 1 })],
		['a broken nested entry', folder([{ type: 'directory', name: 'd', size: 1, contents: [{ name: 'x' }] }])]
	])('throws on output that is no tree: %s', (_, stdout) => {
		expect(() => parse_tree('127.0.0.5', '/', command, reply(stdout))).toThrow(ListingFormatError);
	});
});
