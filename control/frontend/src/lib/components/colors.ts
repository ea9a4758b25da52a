// Colour classes are derived by moving along the stone scale rather than
// spelled out per state, so a surface and its hover/pressed variants always
// stay the same distance apart. The style sheet generates every shade these
// helpers can produce (see app.css).

// The number that ends a class ("bg-stone-700"), or that stands before an
// opacity suffix ("bg-stone-600/70"); "bg-white/15" has no shade number.
const opacity_suffix = /\/\d+$/;
const trailing_number = /\d+$/;

/** The class with its shade number lowered by `amount` (positive lightens). */
export function shade(className: string, amount: number): string {
	const suffix = opacity_suffix.exec(className)?.[0] ?? '';
	const head = className.slice(0, className.length - suffix.length);
	const number = trailing_number.exec(head);
	if (!number) return className;
	return `${head.slice(0, number.index)}${Number(number[0]) - amount}${suffix}`;
}

export interface SelectionParts {
	bg?: boolean;
	hover?: boolean;
	active?: boolean;
	text?: boolean;
}

/** Colour classes of a surface that can be selected (cards, groups, tool buttons). */
export function selection_classes(
	selected: boolean,
	parts: SelectionParts,
	shift = 0,
	extra = 0
): string {
	const base = shade(selected ? 'bg-stone-400' : 'bg-stone-600', shift);
	const text = selected ? 'text-stone-950' : 'text-stone-200';
	const classes: string[] = [];
	if (parts.bg) classes.push(base);
	if (parts.hover) classes.push(`hover:${shade(base, 100 + extra)}`);
	if (parts.active) classes.push(`active:${shade(base, 150 + extra)}`);
	if (parts.text) classes.push(text);
	return classes.join(' ');
}
