import { describe, expect, it } from 'vitest';
import { visible_rows } from './visible_rows';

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
