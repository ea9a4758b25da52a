import { db, type DisplayRecord, type FileRecord } from '$lib/db';
import { folder_contents } from '$lib/db/file_queries';
import { register_transfer } from '$lib/db/transfer_records';
import { enqueue_transfers, run_transfer_queue } from './queue';
import type { TransferTask } from './task';
import { prepare_folder } from './sync';
import { list_before_writing } from './sync_folder';
import { unique_file_name } from './unique_file_name';

/**
 * Queues one upload per picked file and display into the folder, each file
 * under a name that no entry of the folder on these displays has yet, and
 * runs the queue. Every file is in the explorer, loading at 0 %, before the
 * first byte is sent.
 */
export async function queue_uploads(
	files: ArrayLike<File>,
	display_ids: readonly string[],
	path: string
): Promise<void> {
	if (files.length === 0) {
		console.warn('Upload canceled: no selected files');
		return;
	}
	const targets = (await db.displays.bulkGet([...display_ids])).filter(
		(display): display is DisplayRecord => display !== undefined && display.ip !== ''
	);
	// An element that no display holds would only be purged again.
	if (targets.length === 0) return;
	// Names are chosen against what the displays hold now, and the folder is
	// made where it is missing before anything is sent into it.
	await list_before_writing(path, targets);
	await prepare_folder(
		path,
		targets.filter((display) => display.status !== 'host_offline').map((display) => display.id)
	);
	const taken = new Set((await folder_contents(path, display_ids)).map((element) => element.name));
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
					data: { type: 'upload', file },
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
