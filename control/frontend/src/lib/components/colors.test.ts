import { describe, expect, it } from 'vitest';
import { selection_classes, shade } from './colors';

describe('shade', () => {
	it.each([
		['bg-stone-700', 100, 'bg-stone-600'],
		['bg-stone-600', -100, 'bg-stone-700'],
		['bg-stone-600/70', 100, 'bg-stone-500/70'],
		['bg-transparent', 100, 'bg-transparent'],
		// the opacity is no shade number
		['bg-white/15', 100, 'bg-white/15'],
		['hover:bg-stone-750', 100, 'hover:bg-stone-650'],
		['text-stone-950', 50, 'text-stone-900'],
		['bg-stone-600', 0, 'bg-stone-600']
	])('shade(%s, %i) is %s', (className, amount, expected) => {
		expect(shade(className, amount)).toBe(expected);
	});
});

describe('selection_classes', () => {
	const all = { bg: true, hover: true, active: true, text: true };

	it.each([
		[true, all, 0, 0, 'bg-stone-400 hover:bg-stone-300 active:bg-stone-250 text-stone-950'],
		[false, all, 0, 0, 'bg-stone-600 hover:bg-stone-500 active:bg-stone-450 text-stone-200'],
		// the editor's tool buttons
		[true, all, -100, 50, 'bg-stone-500 hover:bg-stone-350 active:bg-stone-300 text-stone-950'],
		[false, all, -100, 50, 'bg-stone-700 hover:bg-stone-550 active:bg-stone-500 text-stone-200'],
		// a group box: all-selected and not, with the pointer away from its handle area
		[true, { bg: true, text: true }, -150, -50, 'bg-stone-550 text-stone-950'],
		[false, { bg: true, text: true }, -150, -50, 'bg-stone-750 text-stone-200'],
		[false, { bg: true, hover: true, active: true, text: true }, -150, -50,
			'bg-stone-750 hover:bg-stone-700 active:bg-stone-650 text-stone-200'],
		// parts keep their fixed order whatever is asked for
		[false, { text: true, active: true }, 0, 0, 'active:bg-stone-450 text-stone-200'],
		[true, {}, 0, 0, '']
	])('selected=%s parts=%o shift=%i extra=%i', (selected, parts, shift, extra, expected) => {
		expect(selection_classes(selected, parts, shift, extra)).toBe(expected);
	});
});
