import { describe, expect, it } from 'vitest';
import { fit_collapsed, hidden_segment_label, path_segments, segment_target } from './path_bar';

describe('path segments', () => {
	it('splits a path into folders and builds the target of the first k', () => {
		expect(path_segments('/')).toEqual([]);
		const segments = path_segments('/a/b c/d/');
		expect(segments).toEqual(['a', 'b c', 'd']);
		expect([0, 1, 3].map((k) => segment_target(segments, k))).toEqual(['/', '/a/', '/a/b c/d/']);
		expect(hidden_segment_label(segments, 2)).toBe('\u00a0'.repeat(4) + 'd');
	});
});

describe('fit_collapsed', () => {
	const unit = 40;
	it.each([
		// collapsed, segments, free units, next
		[0, 5, 0.5, 2],
		[0, 5, 1.5, 0],
		[2, 5, 1.5, 3],
		[4, 5, 1.9, 5],
		[5, 5, 0.5, 5],
		[0, 1, 0.5, 1],
		[3, 5, 6.5, 2],
		[3, 5, 5.5, 3],
		[2, 5, 6.5, 2],
		[2, 5, 7.5, 0],
		[1, 5, 6.5, 0],
		[0, 5, 20, 0]
	])('d=%d of %d with %d units free → %d', (collapsed, count, free_units, next) => {
		expect(fit_collapsed(collapsed, count, { bar: 1000, crumbs: 1000 - free_units * unit, unit })).toBe(next);
	});

	// The bar with crumbs of fixed widths, fitted until it settles, as the
	// path bar does after each resize.
	function settle(collapsed: number, crumb_widths: number[], bar: number): number {
		for (let round = 0; round < 20; round++) {
			const hidden = Math.min(collapsed, crumb_widths.length);
			const crumbs = crumb_widths.slice(hidden).reduce((sum, width) => sum + width, 0);
			const next = fit_collapsed(collapsed, crumb_widths.length, { bar, crumbs, unit });
			if (next === collapsed) return collapsed;
			collapsed = next;
		}
		throw new Error('no settling');
	}

	it('collapses two at first, then one at a time, and brings them back one at a time, the last two together', () => {
		const crumbs = [100, 100, 100, 100, 100, 100];
		let collapsed = 0;
		const follow = (bars: number[]) => bars.map((bar) => (collapsed = settle(collapsed, crumbs, bar)));
		expect(follow([900, 620, 460, 370, 270])).toEqual([0, 2, 3, 4, 5]);
		// Widening needs more room than narrowing left, so a width never flips back and forth.
		expect(follow([300, 380, 480, 580, 660, 700])).toEqual([5, 4, 3, 2, 2, 0]);
	});
});
