import { purge_orphan_files, remove_file_from_display } from '$lib/db';
import { notifications } from '$lib/stores/notifications';
import type { ShortDisplay, TransferTask } from './task';

/** An HTTP status as the operator reads it: 0 means the request never got an answer. */
export function status_text(status: number): string {
	return status === 0 ? 'keine Verbindung' : `HTTP ${status}`;
}

export function transfer_failure_title(task: TransferTask): string {
	return task.data.type === 'upload' ? 'Fehler beim Dateiupload' : 'Fehler beim Synchronisieren von Dateien';
}

/**
 * Tells the operator that a transfer failed and takes the file off the
 * displays it did not reach. `failed_targets` are those displays; by default
 * the upload's target, or every destination of a sync. A sync passes only
 * the ones still outstanding, since a destination that already got the file
 * holds it and must keep its record.
 */
export async function report_transfer_failure(
	task: TransferTask,
	error: string,
	failed_targets: readonly ShortDisplay[] = task.data.type === 'upload' ? [task.display] : task.data.destination_displays
): Promise<void> {
	console.error('Error in File-Transfer-Handler:', error);
	notifications.push(
		'error',
		transfer_failure_title(task),
		`Datei: "${task.file_name}", Bildschirm-IP: ${task.display.ip}\nFehler: ${error}`
	);
	for (const target of failed_targets) await remove_file_from_display(target.id, task.file_primary_key);
	await purge_orphan_files();
}
