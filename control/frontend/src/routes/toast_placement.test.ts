import { describe, expect, it } from 'vitest';
import type { Box } from '$lib/components/modal/open_dialogs';
import { toast_placement } from './toast_placement';

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });

describe('toast_placement', () => {
	it('keeps the usual place while no dialog is open', () => {
		expect(toast_placement(1920, 1080, [])).toBeNull();
	});

	it.each([
		['a small dialog in the middle leaves the right strip', [box(760, 400, 1160, 600)], { side: 'right', anchor: 'bottom', max_height: 1064 }],
		['a dialog over the right half of the window sends the toasts left', [box(960, 100, 1900, 900)], { side: 'left', anchor: 'bottom', max_height: 1064 }],
		['a wide dialog in the upper half: below it', [box(100, 100, 1820, 500)], { side: 'right', anchor: 'bottom', max_height: 564 }],
		['a wide dialog in the lower half: above it', [box(100, 700, 1820, 1000)], { side: 'right', anchor: 'top', max_height: 684 }],
		['two dialogs: clear of both', [box(0, 0, 960, 300), box(960, 800, 1920, 1000)], { side: 'right', anchor: 'bottom', max_height: 64 }],
		['a dialog filling the window leaves no room at all', [box(0, 0, 1920, 1080)], { side: 'right', anchor: 'bottom', max_height: 0 }]
	] as const)('%s', (_, dialogs, placement) => {
		expect(toast_placement(1920, 1080, dialogs)).toEqual(placement);
	});

	it('on a narrow window goes below or above the dialog across the whole width', () => {
		expect(toast_placement(600, 900, [box(60, 200, 540, 500)])).toEqual({ side: 'full', anchor: 'bottom', max_height: 384 });
		expect(toast_placement(600, 900, [box(60, 500, 540, 800)])).toEqual({ side: 'full', anchor: 'top', max_height: 484 });
	});

	it('never lets the column reach into a dialog', () => {
		// Column from the edge it is anchored at, as tall as it may grow.
		const width = 1366;
		const height = 768;
		for (const dialog of [box(400, 100, 966, 700), box(0, 200, 1366, 400), box(900, 0, 1366, 768), box(10, 300, 1356, 760)]) {
			const placement = toast_placement(width, height, [dialog])!;
			const left = placement.side === 'right' ? width - 8 - 400 : 8;
			const right = placement.side === 'left' ? 8 + 400 : width - 8;
			const top = placement.anchor === 'top' ? 8 : height - 8 - placement.max_height;
			const bottom = top + placement.max_height;
			const overlaps = left < dialog.right && right > dialog.left && top < dialog.bottom && bottom > dialog.top;
			expect(overlaps, JSON.stringify(dialog)).toBe(false);
		}
	});
});
