import { describe, expect, it } from 'vitest';
import {
	invalid_group_name,
	invalid_wake_address,
	name_twice,
	parse_csv,
	read_import,
	too_many_fields,
	write_csv,
	type ExportRow
} from './display_csv';

const fields = (text: string) => parse_csv(text).map((row) => row.fields);

describe('parse_csv', () => {
	it.each([
		['semicolons', 'a;b;c\nd;e;f', [['a', 'b', 'c'], ['d', 'e', 'f']]],
		['commas', 'a,b,c\r\nd,e,f\r\n', [['a', 'b', 'c'], ['d', 'e', 'f']]],
		['the separator the first line uses more', 'a;b,c;d\nx;y,z', [['a', 'b,c', 'd'], ['x', 'y,z']]],
		['a BOM', '\uFEFFa;b', [['a', 'b']]],
		['separators in quotes not counted', '"A, B, C";192.0.2.1', [['A, B, C', '192.0.2.1']]],
		['quotes around separators, quotes and line breaks', '"Saal; links";"say ""hi""";"two\nlines"', [['Saal; links', 'say "hi"', 'two\nlines']]],
		['blank lines and a missing last line break', '\n\na;b\n  \nc;d', [['a', 'b'], ['c', 'd']]],
		['empty fields', 'a;;;', [['a', '', '', '']]]
	])('reads %s', (_, text, expected) => {
		expect(fields(text)).toEqual(expected);
	});

	it('numbers rows by their line in the file, line breaks in quotes counted', () => {
		expect(parse_csv('a\n"b\nc"\n\nd').map((row) => row.line)).toEqual([1, 2, 5]);
	});
});

describe('read_import', () => {
	const taken = new Set(['Foyer']);

	it('takes the header line as optional, and every row with its problems in German', () => {
		const text = [
			'name;ip;mac;group;wake_address',
			'Saal;127.0.4.3;D4:81:A6:C4:BF:3F;Erdgeschoss;192.0.2.255',
			'Foyer;127.0.4.4', // taken already
			'Kasse;8.8.8.8;D481A6C4BF3F', // two problems
			';127.0.0.5',
			'Lager;127.0.0.6;;' + 'G'.repeat(51),
			'Büro;127.0.0.7;;;224.0.0.1',
			'Doppelt;127.0.0.8',
			'Doppelt;127.0.0.9',
			'Extra;127.0.0.10;;;;surplus'
		].join('\n');
		const rows = read_import(text, taken);
		expect(rows.map((row) => [row.line, row.name, row.problems])).toEqual([
			[2, 'Saal', []],
			[3, 'Foyer', ['Name bereits verwendet']],
			[4, 'Kasse', ['Ungültige IP-Adresse', 'Ungültige MAC-Adresse']],
			[5, '', ['Ungültige Länge']],
			[6, 'Lager', [invalid_group_name]],
			[7, 'Büro', [invalid_wake_address]],
			[8, 'Doppelt', [name_twice]],
			[9, 'Doppelt', [name_twice]],
			[10, 'Extra', [too_many_fields]]
		]);
		expect(rows[0]).toMatchObject({ ip: '127.0.4.3', mac: 'D4:81:A6:C4:BF:3F', group: 'Erdgeschoss', wake_address: '192.0.2.255' });
	});

	it('reads a file without header, with commas and blanks around fields', () => {
		const rows = read_import('\uFEFF Saal , 127.0.4.3 ,,Foyer\n', new Set());
		expect(rows).toEqual([
			{ line: 1, name: 'Saal', ip: '127.0.4.3', mac: '', group: 'Foyer', wake_address: '', problems: [] }
		]);
	});
});

describe('write_csv', () => {
	it('writes what read_import reads back, quoting where needed', () => {
		const rows: ExportRow[] = [
			{ name: 'Saal; "links"', ip: '127.0.4.3', mac: 'D4:81:A6:C4:BF:3F', group: 'Gruppe 1', wake_address: '192.0.2.255' },
			{ name: 'Kasse', ip: '127.0.0.5', mac: null, group: 'Foyer, oben' }
		];
		const text = write_csv(rows);
		expect(text.startsWith('\uFEFFname;ip;mac;group;wake_address\r\n')).toBe(true);
		const back = read_import(text, new Set());
		expect(back.map(({ name, ip, mac, group, wake_address, problems }) => ({ name, ip, mac, group, wake_address, problems }))).toEqual([
			{ name: 'Saal; "links"', ip: '127.0.4.3', mac: 'D4:81:A6:C4:BF:3F', group: 'Gruppe 1', wake_address: '192.0.2.255', problems: [] },
			{ name: 'Kasse', ip: '127.0.0.5', mac: '', group: 'Foyer, oben', wake_address: '', problems: [] }
		]);
	});
});
