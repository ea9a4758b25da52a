import { describe, expect, it } from 'vitest';
import { button_classes, destructive_option_class, menu_entry_classes, menu_has_icons, menu_panel_classes } from './button';
import type { IconComponent } from '../icon/icon';

const tail = 'p-2 rounded-xl flex justify-center items-center transition-colors duration-200';
const look = { className: '', bg: 'bg-stone-700', disabled: false, menu_open: false };

describe('button classes', () => {
	it.each([
		['defaults', look, `bg-stone-700 hover:bg-stone-600 active:bg-stone-500 cursor-pointer ${tail}`],
		['menu open', { ...look, menu_open: true }, `bg-stone-600 hover:bg-stone-600 active:bg-stone-500 cursor-pointer ${tail}`],
		['own classes first', { ...look, className: 'px-4' }, `px-4 bg-stone-700 hover:bg-stone-600 active:bg-stone-500 cursor-pointer ${tail}`],
		['disabled', { ...look, disabled: true }, `bg-stone-700 text-stone-400 cursor-not-allowed ${tail}`],
		// shade leaves a transparent background alone
		['transparent', { ...look, bg: 'bg-transparent' }, `bg-transparent hover:bg-transparent active:bg-transparent cursor-pointer ${tail}`],
		[
			'explicit hover and active',
			{ ...look, className: 'p-2', bg: 'bg-stone-900/50', hover_bg: 'bg-stone-600/70', active_bg: 'bg-stone-500/80' },
			`p-2 bg-stone-900/50 hover:bg-stone-600/70 active:bg-stone-500/80 cursor-pointer ${tail}`
		]
	])('%s', (_, given, expected) => {
		expect(button_classes(given)).toBe(expected);
	});
});

describe('menu classes', () => {
	const panel = 'z-100 my-1.5 min-w-64 rounded-xl backdrop-blur bg-stone-800/45 border border-stone-400/10 shadow-xl/20 p-2 flex flex-col gap-2 text-stone-200 cursor-auto';
	const entry_tail = 'rounded-lg p-2 transition-colors duration-200 select-none flex flex-row gap-2 items-center';

	it('places the panel on the chosen side', () => {
		expect(menu_panel_classes('below', 'right-0')).toBe(`absolute top-full right-0 ${panel}`);
		expect(menu_panel_classes('above', 'left-0')).toBe(`absolute bottom-full left-0 ${panel}`);
	});

	it.each([
		[{ name: 'a' }, `bg-white/15 hover:bg-white/35 active:bg-white/60 cursor-pointer ${entry_tail}`],
		[
			{ name: 'a', class: destructive_option_class },
			`bg-white/15 hover:bg-white/35 active:bg-white/60 cursor-pointer ${destructive_option_class} ${entry_tail}`
		],
		// a disabled entry drops its own colours
		[{ name: 'a', class: destructive_option_class, disabled: true }, `bg-white/15 text-stone-400 cursor-not-allowed ${entry_tail}`]
	])('entry %o', (option, expected) => {
		expect(menu_entry_classes(option)).toBe(expected);
	});

	it('gives every entry an icon cell as soon as one has an icon', () => {
		const icon = (() => {}) as unknown as IconComponent;
		expect(menu_has_icons([{ name: 'a' }, { name: 'b' }])).toBe(false);
		expect(menu_has_icons([{ name: 'a' }, { name: 'b', icon }])).toBe(true);
		expect(menu_has_icons([])).toBe(false);
	});
});
