/** The slice of a list of equal rows that a scrolled viewport shows, with spare rows either side. */
export interface RowWindow {
	/** Index of the first row drawn. */
	first: number;
	/** Index after the last row drawn. */
	end: number;
}

/**
 * Rows `pitch` pixels apart (height plus gap), viewport `height` pixels high
 * scrolled to `scroll_top`: the rows that touch it, plus `spare` more above
 * and below so a quick scroll never shows a gap before the next frame.
 */
export function visible_rows(scroll_top: number, height: number, pitch: number, count: number, spare: number): RowWindow {
	if (count === 0 || pitch <= 0) return { first: 0, end: 0 };
	const first = Math.max(0, Math.floor(scroll_top / pitch) - spare);
	const end = Math.min(count, Math.ceil((scroll_top + Math.max(height, 0)) / pitch) + spare);
	return { first: Math.min(first, end), end };
}

/**
 * The rows whose data is read: the drawn ones widened to whole blocks of
 * `block` rows, so scrolling starts a new read once every block, not with
 * every row that comes into view.
 */
export function data_rows(drawn: RowWindow, count: number, block: number): RowWindow {
	if (drawn.end <= drawn.first) return { first: 0, end: 0 };
	return {
		first: Math.floor(drawn.first / block) * block,
		end: Math.min(count, Math.ceil(drawn.end / block) * block)
	};
}
