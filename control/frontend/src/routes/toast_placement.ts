import type { Box } from '$lib/components/modal/open_dialogs';

/** Where the toast column goes, in px from the window's edges, and how tall it may grow. */
export interface ToastPlacement {
	side: 'right' | 'left' | 'full';
	/** The column is anchored at the bottom edge, or at the top edge. */
	anchor: 'bottom' | 'top';
	max_height: number;
}

export const toast_margin = 8;
/** Below this window width the column spans the whole width. */
export const wide_window = 768;
export const toast_column_width = 400;

/**
 * Null while no dialog is open: the column's usual place. Toasts never
 * cover an open dialog: the column goes to the bottom right
 * as usual when no dialog reaches into that strip, else into the left strip,
 * else below the dialogs or above them, whichever leaves more room. Its
 * height is capped to the room it has, so it can't reach over a dialog.
 */
export function toast_placement(width: number, height: number, dialogs: readonly Box[]): ToastPlacement | null {
	if (dialogs.length === 0) return null;
	const whole_height = height - 2 * toast_margin;
	const wide = width >= wide_window;
	const column = Math.min(toast_column_width, width - 2 * toast_margin);
	const clear_of = (left: number, right: number) => dialogs.every((box) => box.right <= left || box.left >= right);
	if (wide && clear_of(width - toast_margin - column, width - toast_margin)) {
		return { side: 'right', anchor: 'bottom', max_height: whole_height };
	}
	if (wide && clear_of(toast_margin, toast_margin + column)) {
		return { side: 'left', anchor: 'bottom', max_height: whole_height };
	}
	const side = wide ? 'right' : 'full';
	const below = height - Math.max(...dialogs.map((box) => box.bottom)) - 2 * toast_margin;
	const above = Math.min(...dialogs.map((box) => box.top)) - 2 * toast_margin;
	return below >= above
		? { side, anchor: 'bottom', max_height: Math.max(0, below) }
		: { side, anchor: 'top', max_height: Math.max(0, above) };
}
