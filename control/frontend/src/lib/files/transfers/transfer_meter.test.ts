import { describe, expect, it } from 'vitest';
import { TransferMeter } from './transfer_meter';
import { queue_line, transfer_line } from './transfer_text';

const MB = 1024 * 1024;

describe('TransferMeter', () => {
	it('sums a file over its displays, measures its rate and forgets it when every leg ended', () => {
		let now = 0;
		const meter = new TransferMeter(() => now);
		meter.planned('k', 'film.mp4', 'to a', 100 * MB);
		meter.planned('k', 'film.mp4', 'to b', 100 * MB);
		meter.progress('k', 'to a', 10 * MB);
		now = 1000;
		meter.progress('k', 'to a', 60 * MB);
		meter.progress('k', 'to b', 40 * MB);
		now = 2000;
		meter.progress('k', 'to b', 140 * MB); // never more than the leg
		expect(meter.state('k')).toMatchObject({ name: 'film.mp4', done: 160 * MB, total: 200 * MB });
		expect(meter.state('k')!.rate).toBeGreaterThan(50 * MB);
		meter.ended('k', 'to a');
		expect(meter.state('k')).toMatchObject({ done: 100 * MB, total: 100 * MB });
		meter.ended('k', 'to b');
		expect(meter.state('k')).toBeNull();
		expect(meter.states().size).toBe(0);
	});
});

describe('transfer texts', () => {
	it.each([
		['no rate yet', { name: 'a', done: 0, total: 100, rate: 0 }, '0 %'],
		['seconds left', { name: 'a', done: 57 * MB, total: 100 * MB, rate: 94 * MB }, '57 % · 94 MB/s · noch 1 s'],
		['minutes left', { name: 'a', done: 1 * MB, total: 2048 * MB, rate: 5.5 * MB }, '0 % · 5,5 MB/s · noch 7 min'],
		['hours left', { name: 'a', done: 0, total: 100 * 1024 * MB, rate: 10 * MB }, '0 % · 10 MB/s · noch 2 h 51 min']
	])('a row: %s', (_, state, expected) => expect(transfer_line(state)).toBe(expected));

	it('the toolbar counts the files under way and what is left of them', () => {
		expect(
			queue_line([
				{ name: 'a', done: 0.6 * 1024 * MB, total: 1.5 * 1024 * MB, rate: 0 },
				{ name: 'b', done: 0, total: 0.5 * 1024 * MB, rate: 0 }
			])
		).toBe('2 Übertragungen · 1,4 GB übrig');
		expect(queue_line([{ name: 'a', done: 0, total: 512, rate: 0 }])).toBe('1 Übertragung · 512 B übrig');
	});
});
