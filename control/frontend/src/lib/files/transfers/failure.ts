import { db, purge_orphan_files, remove_file_from_display } from '$lib/db';
import { address_detail, notify_display_failure } from '$lib/api/display_failure';
import type { ShortDisplay, TransferTask } from './task';

/** An HTTP status as the operator reads it: 0 means the request never got an answer. */
export function status_text(status: number): string {
	return status === 0 ? 'keine Verbindung' : `HTTP ${status}`;
}

/** A failed answer: its status, and the agent's own `description` when its body carries one. */
export function describe_answer(status: number, body: string): string {
	try {
		const value: unknown = JSON.parse(body);
		if (value !== null && typeof value === 'object' && 'description' in value) {
			return `${status_text(status)}: ${String(value.description)}`;
		}
	} catch {
		// No JSON: the status alone.
	}
	return status_text(status);
}

/** describe_answer for a fetch answer; a body that can't be read leaves the status alone. */
export async function answer_detail(response: Response): Promise<string> {
	const body = await response.text().catch(() => '');
	return describe_answer(response.status, body);
}

export function transfer_failure_title(task: TransferTask): string {
	return task.data.type === 'upload' ? 'Fehler beim Dateiupload' : 'Fehler beim Synchronisieren von Dateien';
}

/** Takes the file off the displays a transfer did not reach, with no word to the operator. */
export async function remove_transfer_records(task: TransferTask, targets: readonly ShortDisplay[]): Promise<void> {
	for (const target of targets) await remove_file_from_display(target.id, task.file_primary_key);
	await purge_orphan_files();
}

/** The displays a task would still write the file to. */
export function task_targets(task: TransferTask): readonly ShortDisplay[] {
	return task.data.type === 'upload' ? [task.display] : task.data.destination_displays;
}

/** "Foyer: <title>" about one file, with the file, the error and the display's address below. */
export async function notify_file_failure(display: ShortDisplay, title: string, file_name: string, error: string): Promise<void> {
	const name = (await db.displays.get(display.id))?.name ?? display.ip;
	notify_display_failure(name, title, [`Datei: "${file_name}"`, `Fehler: ${error}`, address_detail(display.ip)]);
}

/**
 * Tells the operator that a transfer failed on display `at` and takes the
 * file off the displays it did not reach. `failed_targets` are those
 * displays; by default the upload's target, or every destination of a
 * sync. A sync passes only the ones still outstanding, since a destination
 * that already got the file holds it and must keep its record. `at` is the
 * display that failed: the target of an upload or of a sync's copy, the
 * source when a sync could not read the file.
 */
export async function report_transfer_failure(
	task: TransferTask,
	error: string,
	failed_targets: readonly ShortDisplay[] = task_targets(task),
	at: ShortDisplay = task.display
): Promise<void> {
	console.error('Error in File-Transfer-Handler:', error);
	await notify_file_failure(at, transfer_failure_title(task), task.file_name, error);
	await remove_transfer_records(task, failed_targets);
}
