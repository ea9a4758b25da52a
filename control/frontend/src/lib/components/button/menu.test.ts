import { describe, expect, it } from 'vitest';
import { choose_menu_side, menu_polygon, point_in_polygon, pointer_left_menu, type Rect } from './menu';

// A 40×40 button at the top right of the page; its 256 px wide menu is
// aligned to the button's right edge, 6 px below (or above) it.
const button: Rect = { left: 600, top: 100, right: 640, bottom: 140 };
const menu_below: Rect = { left: 384, top: 146, right: 640, bottom: 246 };
const menu_above: Rect = { left: 384, top: -6, right: 640, bottom: 94 };

describe('pop-up menu side', () => {
	it.each([
		[1000, 100, 'below'],
		// exactly the menu's height left: not enough
		[240, 100, 'above'],
		[241, 100, 'below'],
		[150, 100, 'above']
	] as const)('window height %i, menu height %i: %s', (window_height, menu_height, side) => {
		expect(choose_menu_side(button, menu_height, window_height)).toBe(side);
	});
});

describe('pointer polygon', () => {
	it.each([
		['on the button', 620, 120, false],
		['in the gap between button and menu', 620, 143, false],
		// left of the button, above the menu's left part: covered by the slanted edge
		['in the slanted corridor towards the menu', 500, 140, false],
		['in the menu', 400, 200, false],
		['right of the button', 660, 120, true],
		['above the button', 620, 90, true],
		['left of the button, far from the slant', 400, 105, true],
		['below the menu', 500, 260, true],
		['left of the menu', 370, 200, true]
	])('menu below, pointer %s', (_, x, y, left) => {
		expect(pointer_left_menu({ x, y }, button, menu_below, 'below')).toBe(left);
	});

	it.each([
		['on the button', 620, 120, false],
		['in the gap', 620, 97, false],
		['in the slanted corridor', 500, 100, false],
		['in the menu', 400, 50, false],
		['below the button', 620, 150, true],
		['left of the button, far from the slant', 400, 135, true],
		['above the menu', 500, -10, true]
	])('menu above, pointer %s', (_, x, y, left) => {
		expect(pointer_left_menu({ x, y }, button, menu_above, 'above')).toBe(left);
	});

	it('builds the outline from the button to the menu in the stated order', () => {
		expect(menu_polygon(button, menu_below, 'below')).toEqual([
			{ x: 600, y: 100 },
			{ x: 640, y: 100 },
			{ x: 640, y: 146 },
			{ x: 640, y: 246 },
			{ x: 384, y: 246 },
			{ x: 384, y: 146 }
		]);
		expect(menu_polygon(button, menu_above, 'above')).toEqual([
			{ x: 600, y: 140 },
			{ x: 640, y: 140 },
			{ x: 640, y: 94 },
			{ x: 640, y: -6 },
			{ x: 384, y: -6 },
			{ x: 384, y: 94 }
		]);
	});

	it('uses the even–odd rule for self-crossing outlines', () => {
		// a bow tie: both wings are inside, the wedges between them are not
		const bow_tie = [
			{ x: 0, y: 0 },
			{ x: 10, y: 10 },
			{ x: 10, y: 0 },
			{ x: 0, y: 10 }
		];
		expect(point_in_polygon({ x: 1, y: 4 }, bow_tie)).toBe(true);
		expect(point_in_polygon({ x: 9, y: 4 }, bow_tie)).toBe(true);
		expect(point_in_polygon({ x: 5, y: 1 }, bow_tie)).toBe(false);
		expect(point_in_polygon({ x: 5, y: 9 }, bow_tie)).toBe(false);
		// a pentagram: rays from its centre cross two edges, so the centre is
		// outside (a non-zero winding rule would call it inside)
		const pentagram = [0, 2, 4, 1, 3].map((k) => ({
			x: Math.cos((Math.PI / 2) + (k * 2 * Math.PI) / 5) * 10,
			y: Math.sin((Math.PI / 2) + (k * 2 * Math.PI) / 5) * 10
		}));
		expect(point_in_polygon({ x: 0, y: 0.1 }, pentagram)).toBe(false);
		expect(point_in_polygon({ x: 0, y: 9 }, pentagram)).toBe(true);
	});
});
