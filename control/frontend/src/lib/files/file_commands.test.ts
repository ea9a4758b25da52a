import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { make_folder, make_temp_folder, path_exists, read_text, remove_folder, run_bash, write_file } from '$test_support/bash_fixture';
import {
	folder_chain_command,
	move_command,
	parse_taken_indexes,
	remove_command,
	rename_command
} from './file_commands';

// Every command runs for real in bash, in a temporary file area, with names
// that would change a command's meaning if they were not taken literally.
const awkward = ["it's", 'a "b"', '$HOME', '-rf', 'zwei\nZeilen', '`x`', '*'];

let area: string;
beforeEach(() => {
	area = make_temp_folder('wvq-file-commands-');
});
afterEach(() => remove_folder(area));

const at = (relative: string) => `${area}/${relative}`;
const run = (command: string) => run_bash(command, area);

describe('folder_chain_command', () => {
	it('creates each awkward name as one folder, nested in order', () => {
		make_folder(at('a b'));
		const result = run(folder_chain_command('/a b/', awkward));
		expect(result.exitCode).toBe(0);
		expect(path_exists(at(`a b/${awkward.join('/')}`))).toBe(true);
	});

	it('enters a folder on the way that exists, and makes the rest below it', () => {
		make_folder(at('x/taken'));
		const result = run(folder_chain_command('/x/', ['taken', 'new']));
		expect(result.exitCode).toBe(0);
		expect(path_exists(at('x/taken/new'))).toBe(true);
	});

	it('refuses a last name that exists, unless it may', () => {
		make_folder(at('y/da'));
		expect(run(folder_chain_command('/y/', ['da'])).exitCode).not.toBe(0);
		expect(run(folder_chain_command('/y/', ['da'], true)).exitCode).toBe(0);
	});

	it('stops at a file in the way and leaves what follows uncreated', () => {
		write_file(at('z/datei'), 'x');
		const result = run(folder_chain_command('/z/', ['datei', 'new'], true));
		expect(result.exitCode).not.toBe(0);
		expect(path_exists(at('z/new'))).toBe(false);
	});

	it('does nothing when the base folder is missing', () => {
		const result = run(folder_chain_command('/missing/', ['new']));
		expect(result.exitCode).not.toBe(0);
		expect(path_exists(at('new'))).toBe(false);
	});
});

describe('rename_command', () => {
	it.each(awkward.map((name) => [name]))('renames %j and back', (name) => {
		write_file(at(`f/${name}`), 'content');
		expect(run(rename_command('/f/', name, 'plain')).exitCode).toBe(0);
		expect(read_text(at('f/plain'))).toBe('content');
		expect(run(rename_command('/f/', 'plain', name)).exitCode).toBe(0);
		expect(read_text(at(`f/${name}`))).toBe('content');
	});

	it('refuses a taken name instead of replacing a file or moving into a folder', () => {
		write_file(at('f/a.png'), 'a');
		write_file(at('f/b.png'), 'b');
		make_folder(at('f/Ordner'));
		const onto_file = run(rename_command('/f/', 'a.png', 'b.png'));
		expect(onto_file.exitCode).not.toBe(0);
		expect(onto_file.stderr).toContain('b.png: Name bereits vergeben');
		expect(run(rename_command('/f/', 'a.png', 'Ordner')).exitCode).not.toBe(0);
		expect(read_text(at('f/a.png'))).toBe('a');
		expect(read_text(at('f/b.png'))).toBe('b');
		expect(path_exists(at('f/Ordner/a.png'))).toBe(false);
	});
});

describe('remove_command', () => {
	it('removes awkward names, folders with their contents, and nothing else', () => {
		for (const name of awkward) write_file(at(`f/${name}/inner`), 'x');
		write_file(at('f/keep'), 'x');
		expect(run(remove_command('/f/', awkward)).exitCode).toBe(0);
		for (const name of awkward) expect(path_exists(at(`f/${name}`))).toBe(false);
		expect(path_exists(at('f/keep'))).toBe(true);
	});

	it('stops at the first failure', () => {
		write_file(at('f/b'), 'x');
		expect(run(remove_command('/f/', ['missing', 'b'])).exitCode).not.toBe(0);
		expect(path_exists(at('f/b'))).toBe(true);
	});
});

describe('move_command', () => {
	it('moves awkward names and folders into the target', () => {
		for (const name of awkward) write_file(at(`von/${name}`), name);
		write_file(at('von/Ordner/inner'), 'x');
		make_folder(at('nach'));
		const names = [...awkward, 'Ordner'];
		const result = run(move_command('/von/', '/nach/', names));
		expect(result.exitCode).toBe(0);
		expect(parse_taken_indexes(result.stdout)).toEqual([]);
		for (const name of awkward) expect(read_text(at(`nach/${name}`))).toBe(name);
		expect(path_exists(at('nach/Ordner/inner'))).toBe(true);
		expect(path_exists(at('von/Ordner'))).toBe(false);
	});

	it('leaves a name taken in the target where it is and reports it by index', () => {
		write_file(at('von/a'), 'new a');
		write_file(at('von/b'), 'new b');
		write_file(at('von/c'), 'new c');
		write_file(at('nach/b'), 'old b');
		make_folder(at('nach/c'));
		const result = run(move_command('/von/', '/nach/', ['a', 'b', 'c']));
		expect(parse_taken_indexes(result.stdout)).toEqual([1, 2]);
		expect(read_text(at('nach/a'))).toBe('new a');
		expect(read_text(at('nach/b'))).toBe('old b');
		expect(read_text(at('von/b'))).toBe('new b');
		expect(path_exists(at('nach/c/c'))).toBe(false);
		expect(path_exists(at('von/c'))).toBe(true);
	});

	it('fails without moving anything when the target folder is missing', () => {
		write_file(at('von/a'), 'x');
		const result = run(move_command('/von/', '/nach/', ['a']));
		expect(result.exitCode).not.toBe(0);
		expect(path_exists(at('von/a'))).toBe(true);
		expect(path_exists(at('nach'))).toBe(false);
	});
});
