import { shade } from '../colors';
import type { IconComponent } from '../icon/icon';
import type { MenuSide } from './menu';

export interface MenuOption {
	/** Label of the entry, also its tooltip. */
	name: string;
	icon?: IconComponent;
	/** Awaited before the menu closes. */
	on_select?: () => unknown;
	/** Extra classes while enabled, e.g. for a destructive entry. */
	class?: string;
	disabled?: boolean;
}

export const destructive_option_class = 'text-red-400 hover:text-stone-200 hover:!bg-red-400 active:!bg-red-500';

export interface ButtonLook {
	className: string;
	bg: string;
	hover_bg?: string;
	active_bg?: string;
	disabled: boolean;
	menu_open: boolean;
}

export function default_hover_bg(bg: string): string {
	return shade(bg, 100);
}

export function default_active_bg(bg: string): string {
	return shade(bg, 200);
}

export function button_classes(look: ButtonLook): string {
	const hover_bg = look.hover_bg ?? default_hover_bg(look.bg);
	const active_bg = look.active_bg ?? default_active_bg(look.bg);
	const state = look.disabled
		? 'text-stone-400 cursor-not-allowed'
		: `hover:${hover_bg} active:${active_bg} cursor-pointer`;
	return [
		look.className,
		// an open menu keeps its button lit
		look.menu_open ? hover_bg : look.bg,
		state,
		'p-2 rounded-xl flex justify-center items-center transition-colors duration-200'
	]
		.filter(Boolean)
		.join(' ');
}

export function menu_panel_classes(side: MenuSide, menu_class: string): string {
	return [
		'absolute',
		side === 'below' ? 'top-full' : 'bottom-full',
		menu_class,
		'z-100 my-1.5 min-w-64 rounded-xl backdrop-blur bg-stone-800/45 border border-stone-400/10 shadow-xl/20 p-2 flex flex-col gap-2 text-stone-200 cursor-auto'
	]
		.filter(Boolean)
		.join(' ');
}

export function menu_entry_classes(option: MenuOption): string {
	return [
		'bg-white/15',
		option.disabled
			? 'text-stone-400 cursor-not-allowed'
			: ['hover:bg-white/35 active:bg-white/60 cursor-pointer', option.class].filter(Boolean).join(' '),
		'rounded-lg p-2 transition-colors duration-200 select-none flex flex-row gap-2 items-center'
	].join(' ');
}

/** Every entry gets an icon cell as soon as one entry has an icon. */
export function menu_has_icons(options: readonly MenuOption[]): boolean {
	return options.some((option) => option.icon);
}
