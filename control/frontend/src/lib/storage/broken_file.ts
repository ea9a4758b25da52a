// What the operator is told about a storage file that holds no JSON, and
// asked before a change replaces it. The controller keeps the replaced file
// as storage.json.rejected-<UTC time of the write>.

import { two } from '$lib/date_text';
import type { BrokenFile } from './storage_saver';

export const broken_file_title = 'Gespeicherte Daten konnten nicht gelesen werden';

/** The UTC time in the form of the controller's copy names: 20261215T031245Z. */
export function copy_stamp(at: Date): string {
	return (
		`${at.getUTCFullYear()}${two(at.getUTCMonth() + 1)}${two(at.getUTCDate())}` +
		`T${two(at.getUTCHours())}${two(at.getUTCMinutes())}${two(at.getUTCSeconds())}Z`
	);
}

function local_time(at: Date): string {
	return `${two(at.getDate())}.${two(at.getMonth() + 1)}.${at.getFullYear()} ${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
}

/** The lasting warning: the file, when it was found so, and where its parser stopped. */
export function broken_file_warning(file: BrokenFile, path: string): { title: string; message: string } {
	const place = file.place === null ? '' : ` (Zeile ${file.place.line}, Spalte ${file.place.column})`;
	return {
		title: broken_file_title,
		message:
			`Die Datei ${path} enthält kein gültiges JSON${place}, gelesen am ${local_time(file.found)}. ` +
			'Sie wird erst nach Rückfrage bei einer Änderung ersetzt und dann daneben aufbewahrt, ' +
			`etwa als storage.json.rejected-${copy_stamp(file.found)}.`
	};
}

/** Asked before an explicit change replaces the file. */
export function overwrite_question(now: Date): string {
	return `Die gespeicherte Datei ist beschädigt. Überschreiben? Eine Kopie wird als storage.json.rejected-${copy_stamp(now)} aufbewahrt`;
}
