import Baseline from '@lucide/svelte/icons/baseline';
import Bold from '@lucide/svelte/icons/bold';
import Highlighter from '@lucide/svelte/icons/highlighter';
import Italic from '@lucide/svelte/icons/italic';
import PaintBucket from '@lucide/svelte/icons/paint-bucket';
import QrCode from '@lucide/svelte/icons/qr-code';
import Strikethrough from '@lucide/svelte/icons/strikethrough';
import { isActive, type ChainedCommands, type Editor } from '@tiptap/core';
import type { EditorState } from '@tiptap/pm/state';
import { selection_classes } from '$lib/components/colors';
import type { IconComponent } from '$lib/components/icon/icon';
import type { ColourSetting, EditorColours } from './message';

export interface Tool {
	title: string;
	icon: IconComponent;
	/** The colour shown in a swatch beside the icon; the swatch opens its picker. */
	swatch?: ColourSetting;
	/** A tool whose action is not settled yet: shown, but it does nothing. */
	inert?: boolean;
	click: (editor: Editor, colours: EditorColours, open_picker: (setting: ColourSetting) => void) => void;
	is_selected: (state: EditorState, colours: EditorColours) => boolean;
}

// The focus goes back to the editor first, so the selection the operator
// made survives the click on the tool.
function format(command: (chain: ChainedCommands, colours: EditorColours) => ChainedCommands): Tool['click'] {
	return (editor, colours) => command(editor.chain().focus(), colours).run();
}

const never = () => false;

export const toolbar_groups: Tool[][] = [
	[
		{
			title: 'Fett (Strg+B)',
			icon: Bold,
			click: format((chain) => chain.toggleBold()),
			is_selected: (state) => isActive(state, 'bold')
		},
		{
			title: 'Kursiv (Strg+I)',
			icon: Italic,
			click: format((chain) => chain.toggleItalic()),
			is_selected: (state) => isActive(state, 'italic')
		},
		{
			title: 'Durchgestrichen',
			icon: Strikethrough,
			click: format((chain) => chain.toggleStrike()),
			is_selected: (state) => isActive(state, 'strike')
		},
		{ title: 'QR-Code anfügen', icon: QrCode, inert: true, click: () => {}, is_selected: never }
	],
	[
		{
			title: 'Textfarbe',
			icon: Baseline,
			swatch: 'text',
			click: format((chain, colours) => chain.setColor(colours.text)),
			is_selected: (state, colours) => isActive(state, 'textStyle', { color: colours.text })
		},
		{
			title: 'Markierungsfarbe',
			icon: Highlighter,
			swatch: 'highlight',
			click: format((chain, colours) => chain.toggleHighlight({ color: colours.highlight })),
			is_selected: (state, colours) => isActive(state, 'highlight', { color: colours.highlight })
		},
		{
			title: 'Hintergrundfarbe',
			icon: PaintBucket,
			click: (_editor, _colours, open_picker) => open_picker('bg'),
			is_selected: never
		}
	]
];

// Light while the format is active, dark otherwise.
const tool_colours = (selected: boolean) =>
	selection_classes(selected, { bg: true, hover: true, active: true, text: true }, -100, 50);

export function tool_button_classes(tool: Tool, selected: boolean): string {
	const corners = tool.swatch ? 'rounded-l-xl' : 'rounded-xl';
	// An inert tool looks like a disabled button rather than inviting
	// clicks that do nothing.
	const look = tool.inert
		? `cursor-not-allowed ${selection_classes(false, { bg: true }, -100)} text-stone-400`
		: `cursor-pointer duration-200 transition-colors ${tool_colours(selected)}`;
	return `p-1 ${corners} ${look}`;
}

export function swatch_button_classes(selected: boolean): string {
	return `flex p-1 rounded-r-xl cursor-pointer duration-200 transition-colors justify-center items-center ${tool_colours(selected)}`;
}
