import { notifications } from '$lib/stores/notifications';
import { controller_api_base } from './request';

/** Where the controller keeps its storage document, as an operator would look for it. */
export const storage_file_path = '$HOME/.local/share/wvq-vexora/control/storage.json';

// The controller's descriptions of its two ways to fail a read.
const file_unreadable = 'Could not read storage file';
const file_unparsable = 'Could not parse storage file';

/** A controller that takes longer than this is treated as gone. */
export const storage_timeout_ms = 10000;

/**
 * The storage document as the controller read it, with its tag for a
 * compare-and-swap write: `missing` is a file that could not be read (as
 * after someone deleted it), `broken` one that holds no JSON (the next write
 * keeps it beside the new one), `unreachable` a controller that did not
 * answer, `failed` any other answer (already reported).
 */
export type StoredDocument =
	| { state: 'read'; document: unknown; etag: string | null }
	| { state: 'broken'; etag: string | null; place: ParsePlace | null }
	| { state: 'missing' }
	| { state: 'unreachable' }
	| { state: 'failed' };

/** Where the controller's parser stopped in a file that holds no JSON (from 1). */
export interface ParsePlace {
	line: number;
	column: number;
}

/** A conditional read: the document the page holds is still the stored one. */
export type StoredCheck = StoredDocument | { state: 'unchanged' };

/** `changed`: the document is no longer the one the tag named (another window wrote it). */
export type StorageWrite =
	| { state: 'written'; etag: string | null }
	| { state: 'changed' }
	| { state: 'unreachable' }
	| { state: 'failed' };

export const storage_url = `${controller_api_base}/storage`;

async function failure_of(response: Response): Promise<{ description: string; place: ParsePlace | null }> {
	try {
		const body = (await response.json()) as { description?: unknown; line?: unknown; column?: unknown };
		const place =
			Number.isSafeInteger(body?.line) && Number.isSafeInteger(body?.column)
				? { line: body.line as number, column: body.column as number }
				: null;
		return { description: String(body?.description ?? ''), place };
	} catch {
		return { description: '', place: null };
	}
}

async function description_of(response: Response): Promise<string> {
	return (await failure_of(response)).description;
}

function report(status: number, description: string): void {
	notifications.push('error', `Fehler ${status} bei API-Anfrage`, `${storage_url}\n${description}`);
}

// Undefined when the controller gave no answer in time.
async function storage_fetch(init: RequestInit): Promise<Response | undefined> {
	try {
		// The document changes under other writers: never from a cache.
		return await fetch(storage_url, { cache: 'no-store', signal: AbortSignal.timeout(storage_timeout_ms), ...init });
	} catch {
		return undefined;
	}
}

export function read_storage(): Promise<StoredDocument> {
	return check_storage(null) as Promise<StoredDocument>;
}

/**
 * Reads the document unless it is still the one `etag` names (then
 * `unchanged`, a reply without a body): cheap enough to ask every few seconds.
 */
export async function check_storage(etag: string | null): Promise<StoredCheck> {
	const response = await storage_fetch(etag === null ? {} : { headers: { 'if-none-match': etag } });
	if (response === undefined) return { state: 'unreachable' };
	if (response.status === 304) return { state: 'unchanged' };
	etag = response.headers.get('etag');
	if (response.ok) {
		try {
			return { state: 'read', document: JSON.parse(await response.text()), etag };
		} catch {
			return { state: 'unreachable' };
		}
	}
	const { description, place } = await failure_of(response);
	// A missing or hand-broken file is the caller's to judge, not worth a toast.
	if (response.status === 500 && description === file_unreadable) return { state: 'missing' };
	if (response.status === 500 && description === file_unparsable) return { state: 'broken', etag, place };
	report(response.status, description);
	return { state: 'failed' };
}

/**
 * Replaces the whole document, but only while it is still the one `etag`
 * names (null: whatever is there). With `keepalive` the request outlives the
 * page that sends it.
 */
export async function write_storage(document: unknown, etag: string | null, keepalive = false): Promise<StorageWrite> {
	const headers: Record<string, string> = { 'content-type': 'application/json' };
	if (etag !== null) headers['if-match'] = etag;
	const response = await storage_fetch({ method: 'POST', headers, body: JSON.stringify(document), keepalive });
	if (response === undefined) return { state: 'unreachable' };
	if (response.ok) return { state: 'written', etag: response.headers.get('etag') };
	if (response.status === 412) return { state: 'changed' };
	report(response.status, await description_of(response));
	return { state: 'failed' };
}

/** The storage file as it is now, indented as stored, for a backup; null when it can't be read. */
export async function read_storage_backup(): Promise<string | null> {
	const response = await fetch(`${storage_url}?pretty`, {
		cache: 'no-store',
		signal: AbortSignal.timeout(storage_timeout_ms)
	}).catch(() => undefined);
	if (response === undefined) return null;
	if (!response.ok) {
		report(response.status, await description_of(response));
		return null;
	}
	return response.text();
}

/**
 * Replaces the stored document with a backup's text; the controller checks
 * it like any write and keeps the replaced file beside it. A refusal is
 * reported; false then.
 */
export async function restore_storage(text: string): Promise<boolean> {
	const response = await fetch(`${storage_url}/restore`, {
		method: 'POST',
		headers: { 'content-type': 'application/json' },
		body: text,
		cache: 'no-store',
		signal: AbortSignal.timeout(storage_timeout_ms)
	}).catch(() => undefined);
	if (response === undefined) {
		report(0, 'Controller nicht erreichbar');
		return false;
	}
	if (response.ok) return true;
	report(response.status, await description_of(response));
	return false;
}
