// A backup of the storage document: downloaded as the file holds it, and
// played back through the controller, which checks it like any write and
// keeps the file it replaces as storage.json.replaced-<UTC time>.

import { read_storage_backup, restore_storage } from '$lib/api/storage';
import { notifications } from '$lib/stores/notifications';

export const backup_file_name = 'storage.json';
export const not_a_backup_title = 'Keine Sicherung';
export const restored_title = 'Sicherung eingespielt';

/** Saves the storage file as it is now through the browser's download. */
export async function download_backup(): Promise<void> {
	const text = await read_storage_backup();
	if (text === null) return;
	const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
	const link = document.createElement('a');
	link.href = url;
	link.download = backup_file_name;
	link.click();
	// The download has taken the bytes by then.
	setTimeout(() => URL.revokeObjectURL(url), 60000);
}

/**
 * Why a picked file is no backup of this page's document, or null. The
 * controller checks the JSON itself; this only keeps a stray JSON file (one
 * without the list or the plans) from emptying the list.
 */
export function backup_problem(text: string): string | null {
	let document: unknown;
	try {
		document = JSON.parse(text);
	} catch {
		return 'Die Datei enthält kein gültiges JSON.';
	}
	if (typeof document !== 'object' || document === null || Array.isArray(document)) return 'Die Datei enthält kein JSON-Objekt.';
	if (!('registry' in document) && !('schedules' in document)) {
		return 'Die Datei enthält weder eine Bildschirmliste („registry“) noch Zeitpläne („schedules“).';
	}
	return null;
}

/**
 * Replaces the stored document with the picked file; every window then
 * follows (`follow` lets this one do so at once). True once stored.
 */
export async function play_back_backup(file: File, follow: () => Promise<void>): Promise<boolean> {
	const text = await file.text();
	const problem = backup_problem(text);
	if (problem !== null) {
		notifications.push('error', not_a_backup_title, `${file.name}: ${problem}`);
		return false;
	}
	if (!(await restore_storage(text))) return false;
	await follow();
	notifications.push('success', restored_title, `${file.name} wurde eingespielt; die vorige Datei liegt als storage.json.replaced-… daneben.`);
	return true;
}
