// Geometry of a button's pop-up menu: on which side it opens, and the region
// in which the pointer may move without closing it.

export interface Rect {
	left: number;
	top: number;
	right: number;
	bottom: number;
}

export interface Point {
	x: number;
	y: number;
}

export type MenuSide = 'below' | 'above';

/** Below when the menu fits between the button and the window's bottom edge. */
export function choose_menu_side(button: Rect, menu_height: number, window_height: number): MenuSide {
	return window_height - button.bottom > menu_height ? 'below' : 'above';
}

/**
 * The button's far edge joined to the menu's outline: it covers the button,
 * the menu and the gap between them, so the pointer can travel from one to
 * the other. The last vertex connects back to the first.
 */
export function menu_polygon(button: Rect, menu: Rect, side: MenuSide): Point[] {
	if (side === 'below') {
		return [
			{ x: button.left, y: button.top },
			{ x: button.right, y: button.top },
			{ x: menu.right, y: menu.top },
			{ x: menu.right, y: menu.bottom },
			{ x: menu.left, y: menu.bottom },
			{ x: menu.left, y: menu.top }
		];
	}
	return [
		{ x: button.left, y: button.bottom },
		{ x: button.right, y: button.bottom },
		{ x: menu.right, y: menu.bottom },
		{ x: menu.right, y: menu.top },
		{ x: menu.left, y: menu.top },
		{ x: menu.left, y: menu.bottom }
	];
}

/** Even–odd rule: a horizontal ray from the point crosses an odd number of edges. */
export function point_in_polygon(point: Point, polygon: Point[]): boolean {
	let inside = false;
	for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
		const a = polygon[i];
		const b = polygon[j];
		if (a.y > point.y !== b.y > point.y) {
			const crossing_x = a.x + ((point.y - a.y) * (b.x - a.x)) / (b.y - a.y);
			if (point.x < crossing_x) inside = !inside;
		}
	}
	return inside;
}

export function pointer_left_menu(pointer: Point, button: Rect, menu: Rect, side: MenuSide): boolean {
	return !point_in_polygon(pointer, menu_polygon(button, menu, side));
}
