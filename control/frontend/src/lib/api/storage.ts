import { notifications } from '$lib/stores/notifications';
import { api_request, controller_api_base, json_request_init } from './request';

/** Where the controller keeps its storage document, as an operator would look for it. */
export const storage_file_path = '$HOME/.local/share/wvq-vexora/control/storage.json';

// The controller's descriptions of its two ways to fail a read.
const file_unreadable = 'Could not read storage file';
const file_unparsable = 'Could not parse storage file';

/**
 * The storage document as the controller read it: `missing` is a file that
 * could not be read (as after someone deleted it), `broken` one that holds
 * no JSON, `failed` a request that got no usable answer (already reported).
 */
export type StoredDocument =
	| { state: 'read'; document: unknown }
	| { state: 'missing' }
	| { state: 'broken' }
	| { state: 'failed' };

const storage_url = `${controller_api_base}/storage`;

export async function read_storage(): Promise<StoredDocument> {
	// A missing or hand-broken file is the caller's to judge, not a request
	// error worth a toast: its 500 answers come back like a success.
	const result = await api_request(storage_url, undefined, [500]);
	if (result.ok && 'json' in result) return { state: 'read', document: result.json };
	if (result.http_code === undefined) return { state: 'failed' };
	const description = (result.json as { description?: unknown } | undefined)?.description;
	if (result.http_code === 500 && description === file_unreadable) return { state: 'missing' };
	if (result.http_code === 500 && description === file_unparsable) return { state: 'broken' };
	// Any other answer was let through unreported: report it as the wrapper would.
	notifications.push('error', `Fehler ${result.http_code} bei API-Anfrage`, `${storage_url}\n${String(description)}`);
	return { state: 'failed' };
}

/** Replaces the whole document; false when it was not written (the failure is reported). */
export async function write_storage(document: unknown): Promise<boolean> {
	const result = await api_request(storage_url, json_request_init('POST', document));
	return result.ok;
}
