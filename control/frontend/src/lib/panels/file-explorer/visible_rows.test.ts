import { describe, expect, it } from 'vitest';
import { data_rows, visible_rows } from './visible_rows';

describe('visible_rows', () => {
	it.each([
		['empty list', 0, 500, 44, 0, 2, { first: 0, end: 0 }],
		['top of a long list', 0, 440, 44, 5000, 2, { first: 0, end: 12 }],
		['scrolled into the middle', 4400, 440, 44, 5000, 2, { first: 98, end: 112 }],
		['the end', 5000 * 44 - 440, 440, 44, 5000, 2, { first: 4988, end: 5000 }],
		['shorter than the viewport', 0, 440, 44, 3, 8, { first: 0, end: 3 }]
	])('%s', (_, scroll_top, height, pitch, count, spare, window) => {
		expect(visible_rows(scroll_top, height, pitch, count, spare)).toEqual(window);
	});
});

describe('data_rows', () => {
	it.each([
		['nothing drawn', { first: 0, end: 0 }, 5000, { first: 0, end: 0 }],
		['the top', { first: 0, end: 29 }, 5000, { first: 0, end: 32 }],
		['across a block border', { first: 20, end: 49 }, 5000, { first: 0, end: 64 }],
		['within one block', { first: 33, end: 60 }, 5000, { first: 32, end: 64 }],
		['the end, cut at the count', { first: 4971, end: 5000 }, 5000, { first: 4960, end: 5000 }]
	])('%s', (_, drawn, count, rows) => {
		expect(data_rows(drawn, count, 32)).toEqual(rows);
	});
});
