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
	| { state: 'broken'; etag: string | null }
	| { state: 'missing' }
	| { state: 'unreachable' }
	| { state: 'failed' };

/** `changed`: the document is no longer the one the tag named (another window wrote it). */
export type StorageWrite =
	| { state: 'written'; etag: string | null }
	| { state: 'changed' }
	| { state: 'unreachable' }
	| { state: 'failed' };

export const storage_url = `${controller_api_base}/storage`;

async function description_of(response: Response): Promise<string> {
	try {
		const body = (await response.json()) as { description?: unknown };
		return String(body?.description ?? '');
	} catch {
		return '';
	}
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

export async function read_storage(): Promise<StoredDocument> {
	const response = await storage_fetch({});
	if (response === undefined) return { state: 'unreachable' };
	const etag = response.headers.get('etag');
	if (response.ok) {
		try {
			return { state: 'read', document: JSON.parse(await response.text()), etag };
		} catch {
			return { state: 'unreachable' };
		}
	}
	const description = await description_of(response);
	// A missing or hand-broken file is the caller's to judge, not worth a toast.
	if (response.status === 500 && description === file_unreadable) return { state: 'missing' };
	if (response.status === 500 && description === file_unparsable) return { state: 'broken', etag };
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
