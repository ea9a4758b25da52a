// Stand-ins for the browser facilities that transfers use and Node lacks:
// XMLHttpRequest with upload progress and the origin-private file system.
import { db, make_file_primary_key, type DisplayRecord, type FileRecord, type LoadingData } from '$lib/db';
import type { DisplayStatus } from '$lib/api/status';
import { run_bash } from './bash_fixture';

/** A request that the test answers: `progress` sends upload events, `finish` ends it. */
export class FakeXhr {
	static sent: FakeXhr[] = [];
	/** Called when a request is sent, to answer it right there. */
	static on_send: ((request: FakeXhr) => void) | null = null;
	method = '';
	url = '';
	headers: Record<string, string> = {};
	body: unknown = undefined;
	status = 0;
	responseText = '';
	aborted = false;
	upload: { onprogress: ((event: { loaded: number }) => void) | null } = { onprogress: null };
	onprogress: (() => void) | null = null;
	onloadend: (() => void) | null = null;

	open(method: string, url: string): void {
		this.method = method;
		this.url = url;
	}
	setRequestHeader(name: string, value: string): void {
		this.headers[name] = value;
	}
	send(body: unknown): void {
		this.body = body;
		FakeXhr.sent.push(this);
		FakeXhr.on_send?.(this);
	}
	progress(loaded: number): void {
		this.upload.onprogress?.({ loaded });
	}
	finish(status: number): void {
		this.status = status;
		this.onloadend?.();
	}
	abort(): void {
		if (this.aborted) return;
		this.aborted = true;
		this.finish(0);
	}
	static reset(): void {
		FakeXhr.sent = [];
		FakeXhr.on_send = null;
	}
}

/** An in-memory origin-private file system root; `files` shows what exists. */
export class FakeOpfs {
	files = new Map<string, Uint8Array[]>();
	removed: string[] = [];
	/** Set to make writes fail after this many chunks. */
	fail_after_chunks = Infinity;

	root(): FileSystemDirectoryHandle {
		const fs = this;
		return {
			async getFileHandle(name: string, options?: { create?: boolean }) {
				if (!fs.files.has(name)) {
					if (!options?.create) throw new DOMException('not found', 'NotFoundError');
					fs.files.set(name, []);
				}
				return {
					async createWritable() {
						const chunks: Uint8Array[] = [];
						return {
							async write(chunk: Uint8Array) {
								if (chunks.length >= fs.fail_after_chunks) throw new Error('disk full');
								// The browser takes its own copy; the caller may reuse its buffer.
								chunks.push(chunk.slice());
							},
							async close() {
								fs.files.set(name, chunks);
							},
							async abort() {}
						};
					},
					async getFile() {
						return new File(fs.files.get(name)! as BlobPart[], name);
					}
				};
			},
			async removeEntry(name: string) {
				fs.files.delete(name);
				fs.removed.push(name);
			}
		} as unknown as FileSystemDirectoryHandle;
	}
}

export async function clear_database(): Promise<void> {
	await Promise.all(db.tables.map((table) => table.clear()));
}

export async function add_display(id: string, status: DisplayStatus | null = 'app_online', ip = '127.0.0.2'): Promise<DisplayRecord> {
	const display: DisplayRecord = {
		id,
		ip,
		mac: null,
		position: 0,
		preview: { currently_updating: false, url: null },
		group_id: 'g',
		name: id.toUpperCase(),
		status
	};
	await db.displays.put(display);
	return display;
}

export function element(path: string, name: string, size = 10, type = 'video/mp4'): FileRecord {
	return { path, name, size, type, thumbnail: null };
}

/** Puts the element into the cache as held by the display; returns its key. */
export async function hold(display_id: string, file: FileRecord, loading_data: LoadingData | null = null): Promise<string> {
	const key = make_file_primary_key(file);
	if ((await db.files.get([file.path, file.name, file.size, file.type])) === undefined) await db.files.put(file);
	await db.files_on_display.put({ display_id, file_primary_key: key, date_created: new Date(0), loading_data });
	return key;
}

export function presence(display_id: string, key: string) {
	return db.files_on_display.get([display_id, key]);
}

/**
 * Stand-in agents for `fetch`: a shell command runs in bash in the
 * display's folder (ip → folder in `roots`); a display not in `roots` is
 * unreachable. Anything else is answered 404.
 */
export function bash_agents(roots: Map<string, string>) {
	return async (input: string | URL | Request, init?: RequestInit): Promise<Response> => {
		const url = new URL(String(input));
		const root = roots.get(url.hostname);
		if (root === undefined) throw new TypeError('fetch failed');
		const json = { 'content-type': 'application/json' };
		if (url.pathname !== '/api/shellCommand') return new Response('{"description":"not found"}', { status: 404, headers: json });
		const { command } = JSON.parse(String(init?.body)) as { command: string };
		return new Response(JSON.stringify(run_bash(command, root)), { headers: json });
	};
}
