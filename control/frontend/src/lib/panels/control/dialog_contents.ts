// The control panel's dialogs share one content record; these fix each
// dialog's title, icon and window, the panel owns the record and the bodies.

import Keyboard from '@lucide/svelte/icons/keyboard';
import PowerOff from '@lucide/svelte/icons/power-off';
import SquareTerminal from '@lucide/svelte/icons/square-terminal';
import TextAlignStart from '@lucide/svelte/icons/text-align-start';
import type { Snippet } from 'svelte';
import type { DialogContent } from '$lib/components/modal/dialog';

export const closed_dialog: DialogContent = { open: false, snippet: null, title: '', closable: true };

export function text_message_dialog(snippet: Snippet<[unknown]>): DialogContent {
	return { open: true, snippet, title: 'Text anzeigen', title_icon: TextAlignStart, window_class: 'size-full', closable: true };
}

export function key_passing_dialog(snippet: Snippet<[unknown]>): DialogContent {
	return { open: true, snippet, title: 'Tastatur-Eingaben durchgeben', title_icon: Keyboard, closable: true };
}

export function shutdown_dialog(snippet: Snippet<[unknown]>): DialogContent {
	return { open: true, snippet, title: 'PC Herunterfahren', title_icon: PowerOff, closable: true };
}

// Results need room: the dialog takes the height of the window, not of the small panel.
export function shell_command_dialog(snippet: Snippet<[unknown]>): DialogContent {
	return {
		open: true,
		snippet,
		title: 'Shell-Befehl ausführen',
		title_icon: SquareTerminal,
		window_class: 'size-full',
		backdrop_class: 'fixed! rounded-none!',
		closable: true
	};
}
