import { db, type DisplayRecord, type FileRecord } from '$lib/db';
import { folder_contents } from '$lib/db/file_queries';
import { register_transfer } from '$lib/db/transfer_records';
import { enqueue_transfers, run_transfer_queue } from './queue';
import type { TransferTask } from './task';
import { prepare_folder } from './sync';
import { list_before_writing } from './sync_folder';
import { unique_file_name } from './unique_file_name';

// How long names wait for the displays' listings before they are chosen.
const naming_wait_ms = 1500;

/** Lists the folder on the display and makes it there if missing; never rejects. */
async function prepare_target(path: string, display: DisplayRecord): Promise<void> {
	try {
		await list_before_writing(path, [display]);
		await prepare_folder(path, [display.id]);
	} catch (error) {
		console.error('Preparing an upload failed', display.ip, error);
	}
}

/** A picked file whose name the name rules changed. */
export interface UploadRename {
	picked: string;
	stored: string;
}

/** What an upload has to tell the operator, once, before anything is sent. */
export interface UploadNotes {
	/** Displays left out because the list shows them Offline. */
	on_skipped?: (displays: DisplayRecord[]) => void;
	/** Picked names the rules changed (a counter for a taken name is no such change). */
	on_renamed?: (renames: UploadRename[]) => void;
}

/**
 * Queues one upload per picked file and display into the folder, each file
 * under a name that no entry of the folder on these displays has yet, and
 * runs the queue. Every file is in the explorer, loading at 0 %, before the
 * first byte is sent. Displays the list shows Offline are skipped, as every
 * other action skips them.
 */
export async function queue_uploads(
	files: ArrayLike<File>,
	display_ids: readonly string[],
	path: string,
	notes: UploadNotes = {}
): Promise<void> {
	if (files.length === 0) {
		console.warn('Upload canceled: no selected files');
		return;
	}
	const known = (await db.displays.bulkGet([...display_ids])).filter(
		(display): display is DisplayRecord => display !== undefined && display.ip !== ''
	);
	const skipped = known.filter((display) => display.status === 'host_offline');
	if (skipped.length > 0) notes.on_skipped?.(skipped);
	const targets = known.filter((display) => display.status !== 'host_offline');
	// An element that no display holds would only be purged again.
	if (targets.length === 0) return;
	// Names are chosen against what the displays hold now: each is listed
	// again, side by side, and the folder made where it is missing. Names
	// wait for that only a moment, so a display that answers slowly or not
	// at all does not keep the rows from appearing; its own send waits for
	// its listing, and the check before sending still refuses a taken name.
	const ready = new Map(targets.map((display) => [display.id, prepare_target(path, display)]));
	await Promise.race([Promise.all(ready.values()), new Promise((resolve) => setTimeout(resolve, naming_wait_ms))]);
	const taken = new Set((await folder_contents(path, display_ids)).map((element) => element.name));
	const renames: UploadRename[] = [];
	for (const file of Array.from(files)) {
		const ruled = unique_file_name(file.name, []);
		if (ruled !== file.name.normalize('NFC')) renames.push({ picked: file.name, stored: ruled });
	}
	if (renames.length > 0) notes.on_renamed?.(renames);
	for (const file of Array.from(files)) {
		const name = unique_file_name(file.name, taken);
		taken.add(name);
		const element: FileRecord = { path, name, size: file.size, type: file.type, thumbnail: null };
		const key = await register_transfer(
			element,
			targets.map((display) => display.id),
			{ type: 'upload', percentage: 0 },
			new Date()
		);
		enqueue_transfers(
			targets.map(
				(display): TransferTask => ({
					data: { type: 'upload', file, target_ready: ready.get(display.id) },
					display: { id: display.id, ip: display.ip },
					path,
					file_name: name,
					file_primary_key: key,
					bytes_total: file.size
				})
			)
		);
	}
	await run_transfer_queue();
}
