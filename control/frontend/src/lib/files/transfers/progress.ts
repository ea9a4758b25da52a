import type { LoadingData } from '$lib/db';
import { set_loading_data } from '$lib/db/transfer_records';
import type { TransferTask } from './task';
import { publish_transfer_states, transfer_meter } from './transfer_meter';

/** Whole percent, halves upward, never 100 while the transfer runs; an empty file shows 1. */
export function progress_percentage(bytes: number, bytes_total: number): number {
	if (bytes_total <= 0) return 1;
	return Math.min(99, Math.round((bytes / bytes_total) * 100));
}

// Progress events come many times a second and a sync reads a large file in
// thousands of chunks; each write redraws the row, so only a changed
// percentage reaches the database. Per task and display, since a sync writes
// to the source and to each destination in turn.
const last_written = new WeakMap<TransferTask, Map<string, number>>();

/**
 * Writes the progress of a transfer into the display's presence record of
 * the file; a record that doesn't exist (the transfer failed, the display
 * was forgotten) is not created.
 */
export function record_progress(
	type: LoadingData['type'],
	task: TransferTask,
	bytes: number,
	// When the transfer began; the meter measures its rate from the bytes as they come.
	_start_time: number,
	display_id: string = task.display.id
): Promise<void> {
	transfer_meter.progress(task.file_primary_key, `${type === 'sync_download' ? 'from' : 'to'} ${display_id}`, bytes);
	publish_transfer_states();
	const percentage = progress_percentage(bytes, task.bytes_total);
	let written = last_written.get(task);
	if (written === undefined) last_written.set(task, (written = new Map()));
	const marker = `${type} ${display_id}`;
	if (written.get(marker) === percentage) return Promise.resolve();
	written.set(marker, percentage);
	return set_loading_data(display_id, task.file_primary_key, { type, percentage });
}
