// @ts-nocheck -- the web app has no type declarations for Node's modules;
// this file is the one place where tests reach them, behind typed functions.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { ShellReply } from '$lib/api';

/** Runs a command the way the agent does: `bash -c` in the given folder. */
export function run_bash(command: string, cwd?: string): ShellReply {
	const result = spawnSync('bash', ['-c', command], { cwd, encoding: 'utf8' });
	return { stdout: result.stdout, stderr: result.stderr, exitCode: result.status ?? -1 };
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

export function path_exists(path: string): boolean {
	return existsSync(path);
}

export function read_text(path: string): string {
	return readFileSync(path, 'utf8');
}
