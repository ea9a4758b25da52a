import { describe, expect, it } from 'vitest';
import { max_name_bytes, unique_file_name } from './unique_file_name';

describe('unique_file_name', () => {
	it.each<[string, string, string[], string]>([
		['a free name stays', 'clip.mp4', ['other.mp4'], 'clip.mp4'],
		['a taken name gets (1)', 'clip.mp4', ['clip.mp4'], 'clip (1).mp4'],
		['(1) taken too gives (2)', 'clip.mp4', ['clip.mp4', 'clip (1).mp4'], 'clip (2).mp4'],
		['a counted name counts on', 'clip (999).mp4', ['clip (999).mp4'], 'clip (1000).mp4'],
		['four digits are no counter', 'clip (1000).mp4', ['clip (1000).mp4'], 'clip (1000) (1).mp4'],
		['no extension', 'README', ['README', 'README (1)'], 'README (2)'],
		['only the last extension moves', 'a.b.pdf', ['a.b.pdf'], 'a.b (1).pdf'],
		['a leading dot is sanitised first', '.hidden.png', ['_hidden.png'], '_hidden (1).png'],
		['a dot-only name', '.', ['_'], '_ (1)'],
		['sanitised before the comparison', 'clip#1.mp4', ['clip_1.mp4'], 'clip_1 (1).mp4'],
		['an empty name is "Datei"', '', ['Datei'], 'Datei (1)'],
		['a counter needs the blank before it', 'clip(3).mp4', ['clip(3).mp4'], 'clip(3) (1).mp4'],
		['names differing in case are not taken', 'Clip.mp4', ['clip.mp4'], 'Clip.mp4']
	])('%s: %s', (_, name, taken, expected) => {
		expect(unique_file_name(name, taken)).toBe(expected);
	});

	it.each<[string, string]>([
		['ASCII', 'a'],
		['umlauts, two bytes each', 'ä']
	])('shortens a long name (%s) to 255 bytes, keeping its extension and room for the counter', (_, letter) => {
		const long = letter.repeat(300) + '.png';
		const first = unique_file_name(long, []);
		expect(new TextEncoder().encode(first).length).toBeLessThanOrEqual(max_name_bytes);
		expect(first.endsWith('.png')).toBe(true);
		const second = unique_file_name(long, [first]);
		expect(new TextEncoder().encode(second).length).toBeLessThanOrEqual(max_name_bytes);
		expect(second.endsWith(' (1).png')).toBe(true);
		expect(second).not.toBe(first);
	});

	it('gives two files of one pick distinct names when each result is added', () => {
		const taken = new Set<string>();
		const names = ['clip.mp4', 'clip.mp4', 'clip.mp4'].map((name) => {
			const unique = unique_file_name(name, taken);
			taken.add(unique);
			return unique;
		});
		expect(names).toEqual(['clip.mp4', 'clip (1).mp4', 'clip (2).mp4']);
	});
});
