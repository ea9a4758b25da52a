// @ts-nocheck -- the web app has no type declarations for Node's modules;
// this file is the one place where tests reach them, behind typed functions.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { ShellReply } from '$lib/api';

/**
 * Runs a command the way the agent does: `bash -c` in the given folder;
 * with `path`, the command finds its programs there only.
 */
export function run_bash(command: string, cwd?: string, path?: string): ShellReply {
	const env = path === undefined ? process.env : { ...process.env, PATH: path };
	const result = spawnSync(bash, ['-c', command], { cwd, env, encoding: 'utf8' });
	return { stdout: result.stdout, stderr: result.stderr, exitCode: result.status ?? -1 };
}

function program_path(name: string): string {
	return spawnSync('bash', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim();
}

const bash = program_path('bash');

// Every program the display's shell commands start.
export const display_tools = ['find', 'file', 'stat', 'jq', 'xargs', 'tr', 'tree', 'mkdir', 'mv', 'rm'];

/**
 * A folder for PATH that holds the display tools but the missing ones: a
 * display PC where those are not installed.
 */
export function tools_without(missing: string[], parent: string): string {
	const folder = mkdtempSync(join(parent, 'bin-'));
	for (const tool of display_tools) {
		if (!missing.includes(tool)) symlinkSync(program_path(tool), join(folder, tool));
	}
	return folder;
}

export function make_temp_folder(prefix: string): string {
	return mkdtempSync(join(tmpdir(), prefix));
}

export function remove_folder(path: string): void {
	rmSync(path, { recursive: true, force: true });
}

export function make_folder(path: string): void {
	mkdirSync(path, { recursive: true });
}

/** Writes a file, making its folders; `mode` for executables. */
export function write_file(path: string, content: string | Uint8Array, mode?: number): void {
	mkdirSync(dirname(path), { recursive: true });
	writeFileSync(path, content, mode === undefined ? undefined : { mode });
}

export function truncate_file(path: string, size: number): void {
	truncateSync(path, size);
}

/** Birth time where the file system keeps one, else the modification time, in ms. */
export function creation_time_ms(path: string): number {
	const stats = statSync(path);
	return stats.birthtimeMs > 0 ? stats.birthtimeMs : stats.mtimeMs;
}

// A case here starts bash a dozen times or more, which on a busy machine
// takes longer than a test's default five seconds.
export const bash_test_options = { timeout: 30_000 };

export function path_exists(path: string): boolean {
	return existsSync(path);
}

export function read_text(path: string): string {
	return readFileSync(path, 'utf8');
}
