/** The folders of a path: "/a/b/" → ["a", "b"], none for the root. */
export function path_segments(path: string): string[] {
	return path.split('/').filter((segment) => segment !== '');
}

/** The folder of the first `count` segments; 0 gives the root. */
export function segment_target(segments: readonly string[], count: number): string {
	return '/' + segments.slice(0, count).map((segment) => segment + '/').join('');
}

/**
 * Label of a hidden segment in the "..." menu: indented two spaces per
 * level, no-break spaces so that the page does not fold them away.
 */
export function hidden_segment_label(segments: readonly string[], index: number): string {
	return '\u00a0'.repeat(index * 2) + segments[index];
}

export interface FitWidths {
	/** The whole path bar. */
	bar: number;
	/** The crumbs drawn now. */
	crumbs: number;
	/** The home button, the unit of the rule. */
	unit: number;
}

/**
 * One step of fitting the crumbs into the bar: `collapsed` is how many
 * leading segments hide in the "..." menu. Too tight, and two collapse at
 * first, then one at a time; with room to spare they come back one at a
 * time, the last two together. The gaps between the thresholds keep a
 * width from flipping back and forth.
 */
export function fit_collapsed(collapsed: number, segment_count: number, widths: FitWidths): number {
	const free = widths.bar - widths.crumbs;
	const { unit } = widths;
	if ((collapsed === 0 && free < unit) || (collapsed !== 0 && free < 2 * unit)) {
		if (collapsed >= segment_count) return collapsed;
		return Math.min(segment_count, collapsed + (collapsed === 0 ? 2 : 1));
	}
	if ((collapsed === 2 && free > 7 * unit) || (collapsed !== 2 && free > 6 * unit)) {
		if (collapsed < 1) return collapsed;
		return collapsed - (collapsed === 2 ? 2 : 1);
	}
	return collapsed;
}
