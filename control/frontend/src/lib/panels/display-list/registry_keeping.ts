// Keeps the display registry in the controller's storage document, so that
// the list outlives the browser profile, which is new at every program start.

import { read_storage, storage_file_path, write_storage } from '$lib/api';
import { live_store, read_registry, read_registry_member, restore_registry, with_registry_member } from '$lib/db';
import { notifications } from '$lib/stores/notifications';
import { coalesced_saver } from './coalesced_saver';

/** Long enough to fold the writes of one operator action into one save. */
export const save_delay_ms = 100;

export const load_failed_title = 'Gespeicherte Bildschirmliste konnte nicht geladen werden';
export const load_failed_message =
	`Die Datei ${storage_file_path} enthält keine gültige Bildschirmliste. ` +
	'Sie bleibt unverändert, bis die Bildschirmliste hier geändert wird.';

/** Reads the document, replaces its member "registry" with the tables' registry and writes it back. */
export async function save_registry(): Promise<void> {
	const stored = await read_storage();
	if (stored.state === 'failed') return;
	// A missing or unparsable file has no members to keep.
	const document = stored.state === 'read' ? stored.document : {};
	await write_storage(with_registry_member(document, await read_registry()));
}

/** Fills empty tables from the stored registry; warns when the stored one can't be used. */
export async function restore_stored_registry(): Promise<void> {
	const stored = await read_storage();
	if (stored.state === 'missing' || stored.state === 'failed') return;
	const reading =
		stored.state === 'broken'
			? ({ state: 'invalid', reason: 'the file holds no JSON' } as const)
			: read_registry_member(stored.document);
	if (reading.state === 'valid') {
		await restore_registry(reading.registry);
	} else if (reading.state === 'invalid') {
		console.warn('The stored display registry is not loaded:', reading.reason);
		// Amber: the list is not lost yet, but the next change replaces it.
		notifications.push('error', load_failed_title, load_failed_message, 'bg-amber-800!');
	}
}

/**
 * Saves whenever the registry's stored fields change; status and preview
 * writes leave them alone. The first value is the state at the start, which
 * the file holds already or must keep (a start never writes).
 * Returns the stop function.
 */
export function watch_registry(save: () => Promise<void> = save_registry): () => void {
	const saver = coalesced_saver(save, save_delay_ms);
	let last: string | undefined;
	return live_store(async () => JSON.stringify(await read_registry())).subscribe((text) => {
		if (text === undefined) return;
		if (last !== undefined && text !== last) saver.request();
		last = text;
	});
}

let started: Promise<void> | null = null;

/**
 * Restores the stored registry into empty tables, then keeps the file up to
 * date with every change. Resolves once the restore is done, so the first
 * poll pass probes the restored displays. Later calls return the first
 * call's promise; it never rejects.
 */
export function start_registry_keeping(): Promise<void> {
	started ??= (async () => {
		try {
			await restore_stored_registry();
		} catch (error) {
			console.error('Restoring the stored display registry failed', error);
		}
		watch_registry();
	})();
	return started;
}
