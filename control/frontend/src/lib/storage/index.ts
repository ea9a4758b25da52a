// Keeps the page's part of the controller's storage document, so that what
// the operator set up outlives the browser profile, which is new at every
// program start.

import { check_storage, read_storage, write_storage } from '$lib/api/storage';
import { broken_file_warning, overwrite_question } from './broken_file';
import { local_revision_store } from './revision_store';
import { read_storage_path } from '$lib/api/info';
import { report_controller_reached, report_controller_unreachable } from '$lib/stores/controller_reachability';
import { notifications } from '$lib/stores/notifications';
import type { KeptMember } from './kept_member';
import { registry_kept_member } from './registry_member';
import { schedules_kept_member } from './schedules_member';
import { StorageSaver, type BrokenFile } from './storage_saver';

/** Every member of the document this page keeps; a new one is added here. */
export const kept_members: readonly KeptMember[] = [registry_kept_member, schedules_kept_member];

export const storage_saver = new StorageSaver(
	kept_members,
	{ read: read_storage, check: check_storage, write: write_storage },
	{
		unreachable: () => report_controller_unreachable('saver'),
		saved: () => report_controller_reached('saver'),
		// Amber: nothing is lost yet, but the next change replaces it.
		warn: ({ title, message }) => notifications.push('error', title, message, 'bg-amber-800!'),
		broken: (file) => void show_broken_warning(file),
		confirm_overwrite: async () => window.confirm(overwrite_question(new Date()))
	},
	local_revision_store
);

// The lasting warning about a file that holds no JSON, while there is one.
let broken_warning: number | null = null;
let broken_shown: BrokenFile | null = null;

async function show_broken_warning(file: BrokenFile | null): Promise<void> {
	broken_shown = file;
	// Named by its real path, which only the controller knows.
	const path = file === null ? '' : await read_storage_path();
	if (broken_shown !== file) return;
	if (broken_warning !== null) notifications.remove(broken_warning);
	broken_warning = null;
	if (file === null) return;
	const { title, message } = broken_file_warning(file, path);
	broken_warning = notifications.push_lasting('error', title, message, 'bg-amber-800!');
}

let started: Promise<void> | null = null;

/**
 * Restores the stored members into the page, then keeps the document up to
 * date with every change and sends the last one when the page goes away.
 * Resolves once the restore is done, so the first poll pass probes the
 * restored displays. Later calls return the first call's promise; it never
 * rejects.
 */
export function start_storage_keeping(): Promise<void> {
	started ??= (async () => {
		try {
			await storage_saver.start();
		} catch (error) {
			console.error('Restoring the stored document failed', error);
		}
		addEventListener('pagehide', () => storage_saver.flush_on_close());
	})();
	return started;
}
