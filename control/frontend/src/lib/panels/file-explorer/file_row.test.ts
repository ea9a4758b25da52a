import { describe, expect, it } from 'vitest';
import { file_types } from '$lib/files/file_types';
import { date_text, displayed_name, format_size, loading_summary, type_label } from './file_row';

describe('format_size', () => {
	it.each([
		[0, undefined, '0 B'],
		[5, undefined, '5,00 B'],
		[1023, undefined, '1023 B'],
		[1536, undefined, '1,50 KB'],
		[1152, undefined, '1,13 KB'],
		[1152, 3, '1,125 KB'],
		[10240, undefined, '10,0 KB'],
		[1048575, undefined, '1024 KB'],
		[1048576, undefined, '1,00 MB'],
		[5 * 1024 ** 3, undefined, '5,00 GB'],
		[1024 ** 5, undefined, '1024 TB']
	])('%d bytes (%s digits) → %s', (size, digits, text) => {
		expect(format_size(size, digits)).toBe(text);
	});
});

describe('date_text', () => {
	const now = new Date(2024, 4, 10, 15, 0);
	const earlier = new Date(2024, 2, 5, 9, 7);
	const dates = (...entries: [string, Date][]) => new Map(entries);

	it('is empty without a display', () => {
		expect(date_text(dates(), now)).toEqual({ short: '', long: '' });
	});

	it('writes one date short and long, today as the time alone', () => {
		expect(date_text(dates(['Foyer', earlier]), now)).toEqual({ short: '05.03.24', long: '05.03.2024 09:07' });
		expect(date_text(dates(['Foyer', new Date(2024, 4, 10, 8, 5)]), now)).toEqual({
			short: '08:05',
			long: '10.05.2024 08:05'
		});
	});

	it('shows a date that all displays share once', () => {
		expect(date_text(dates(['Foyer', earlier], ['Saal', new Date(earlier)]), now).short).toBe('05.03.24');
	});

	it('says "versch." with one line per display when the dates differ', () => {
		const text = date_text(dates(['Foyer', earlier], ['Saal', new Date(2024, 3, 1, 10, 0)]), now);
		expect(text).toEqual({ short: 'versch.', long: 'Foyer: 05.03.2024 09:07\nSaal: 01.04.2024 10:00' });
	});

	it('compares each form on its own: same earlier day, other minute', () => {
		const text = date_text(dates(['Foyer', earlier], ['Saal', new Date(2024, 2, 5, 9, 8)]), now);
		expect(text).toEqual({ short: '05.03.24', long: 'Foyer: 05.03.2024 09:07\nSaal: 05.03.2024 09:08' });
	});

	it('tells different minutes today apart', () => {
		const text = date_text(dates(['Foyer', new Date(2024, 4, 10, 9, 7)], ['Saal', new Date(2024, 4, 10, 9, 8)]), now);
		expect(text.short).toBe('versch.');
	});
});

describe('loading_summary', () => {
	const upload = (percentage: number) => ({ loading_data: { type: 'upload' as const, percentage } });
	it.each([
		['no record yet', [], { is_loading: true, total_percentage: 0 }],
		['all complete', [{ loading_data: null }, { loading_data: null }], { is_loading: false, total_percentage: 100 }],
		['one done, one at 40 %', [{ loading_data: null }, upload(40)], { is_loading: true, total_percentage: 70 }],
		['two running', [upload(10), upload(30)], { is_loading: true, total_percentage: 20 }]
	])('%s', (_, records, summary) => {
		expect(loading_summary(records)).toEqual(summary);
	});
});

describe('displayed name and type', () => {
	const pdf = file_types.find((row) => row.display_name === 'PDF')!;
	it.each([
		[{ name: 'report.pdf', type: 'application/pdf' }, pdf, 'report', 'PDF'],
		[{ name: 'pdf', type: 'text/plain' }, null, 'pdf', '?'],
		[{ name: 'notes.txt', type: 'text/plain' }, null, 'notes.txt', '?'],
		[{ name: 'Bilder.png', type: 'inode/directory' }, null, 'Bilder.png', 'Ordner']
	])('%j', (element, type, name, label) => {
		expect(displayed_name(element, type)).toBe(name);
		expect(type_label(element, type)).toBe(label);
	});
});
