import { describe, expect, it } from 'vitest';
import { check_name, is_valid_name, sanitize_file_name } from './names';

describe('check_name', () => {
	const taken = ['Bilder', 'report.pdf'];
	it.each([
		['x'.repeat(50), true, 'Gültiger Name'],
		['x'.repeat(51), false, 'Ungültige Länge'],
		['', false, 'Ungültige Länge'],
		['.versteckt', false, 'Name darf nicht mit . beginnen'],
		['-a', false, 'Name darf nicht mit - beginnen'],
		['a#b', false, 'Nicht erlaubt: #'],
		['café', false, 'Nicht erlaubt: é'],
		['Ausstellung 2027 – Intro', false, 'Nicht erlaubt: –'],
		// Each refused character once, in the order they come.
		['a#b–c#d', false, 'Nicht erlaubt: # –'],
		// A character that would not show is named by its code point.
		['a\u00a0b\tc', false, 'Nicht erlaubt: U+00A0 U+0009'],
		// A slash would make a name a path: "a/../../x" leaves the folder.
		['a/../x', false, 'Nicht erlaubt: /'],
		['_intern', true, 'Gültiger Name'],
		['Äpfel (2) {x} $1,5 + €!=', true, 'Gültiger Name'],
		['Bilder', false, 'Name bereits verwendet'],
		['report.pdf', false, 'Name bereits verwendet'],
		['bilder', true, 'Gültiger Name']
	])('%j → %s %s', (name, valid, message) => {
		expect(check_name(name, taken)).toEqual([valid, message]);
	});

	it('reports the length before a bad first character and that before bad characters', () => {
		expect(check_name('#'.repeat(51), [])[1]).toBe('Ungültige Länge');
		expect(check_name('#a#', [])[1]).toBe('Name darf nicht mit # beginnen');
	});
});

describe('is_valid_name', () => {
	it.each([
		['Bild_1.png', true],
		['_a', true],
		['.a', false],
		['a#', false],
		['', false]
	])('%j → %s', (name, valid) => expect(is_valid_name(name)).toBe(valid));
});

describe('sanitize_file_name', () => {
	it.each([
		['', 'Datei'],
		['.bashrc', '_bashrc'],
		['café.png', 'caf_.png'],
		['a\u0308rger.pdf', 'ärger.pdf'],
		['Plan: 1/2 #3.pdf', 'Plan_ 1_2 _3.pdf'],
		['-rf', '_rf']
	])('%j → %j', (name, expected) => {
		expect(sanitize_file_name(name)).toBe(expected);
		expect(is_valid_name(sanitize_file_name(name))).toBe(true);
	});
});
