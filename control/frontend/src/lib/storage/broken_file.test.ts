import { describe, expect, it } from 'vitest';
import { broken_file_warning, copy_stamp, overwrite_question } from './broken_file';

const at = new Date(Date.UTC(2026, 11, 5, 3, 4, 9));

describe('the texts about a file that holds no JSON', () => {
	it('stamps times as the controller names its copies', () => {
		expect(copy_stamp(at)).toBe('20261205T030409Z');
	});

	it('names the file, when it was read and where the parser stopped, with no placeholder left', () => {
		const { message } = broken_file_warning({ place: { line: 3, column: 7 }, found: at }, '/home/op/storage.json');
		expect(message).toMatch(/^Die Datei \/home\/op\/storage\.json enthält kein gültiges JSON \(Zeile 3, Spalte 7\), gelesen am \d\d\.\d\d\.2026 \d\d:\d\d:09\./);
		expect(message).toContain('storage.json.rejected-20261205T030409Z');
		expect(message).not.toMatch(/[<>]/);
		// Without a place from the controller, the rest still reads.
		expect(broken_file_warning({ place: null, found: at }, 'storage.json').message).toMatch(/^Die Datei storage\.json enthält kein gültiges JSON, gelesen/);
	});

	it('asks in the exact words', () => {
		expect(overwrite_question(at)).toBe(
			'Die gespeicherte Datei ist beschädigt. Überschreiben? Eine Kopie wird als storage.json.rejected-20261205T030409Z aufbewahrt'
		);
	});
});
