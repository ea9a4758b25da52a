import CircleHelp from '@lucide/svelte/icons/circle-help';
import { help_title } from './help';
// The shared dialog's content records for the display dialogs: the page owns
// the record and the snippets, these fix titles, icons and classes.

import Monitor from '@lucide/svelte/icons/monitor';
import Settings from '@lucide/svelte/icons/settings';
import Trash2 from '@lucide/svelte/icons/trash-2';
import type { Snippet } from 'svelte';
import type { DialogContent } from '$lib/components/modal/dialog';

export const add_display_title = 'Neuen Bildschirm hinzufügen';
export const edit_display_title = 'Bildschirm bearbeiten';
export const delete_display_title = 'Bildschirm wirklich löschen?';
export const settings_title = 'Weitere Einstellungen';

/** The add dialog without an id, the edit dialog with the edited display's id. */
export function display_dialog_content(
	snippet: Snippet<[string | null]>,
	editing_id: string | null
): DialogContent<string | null> {
	return {
		open: true,
		snippet,
		snippet_arg: editing_id,
		title: editing_id === null ? add_display_title : edit_display_title,
		title_icon: Monitor,
		title_class: '!text-xl',
		closable: true
	};
}

export function delete_dialog_content(snippet: Snippet<[string]>, display_id: string): DialogContent<string> {
	return {
		open: true,
		snippet,
		snippet_arg: display_id,
		title: delete_display_title,
		title_icon: Trash2,
		title_class: 'text-red-400 !text-xl',
		closable: true
	};
}

export function settings_dialog_content(snippet: Snippet<[null]>): DialogContent<null> {
	return {
		open: true,
		snippet,
		snippet_arg: null,
		title: settings_title,
		title_icon: Settings,
		title_class: '!text-xl',
		closable: true
	};
}

export function help_dialog_content(snippet: Snippet<[null]>): DialogContent<null> {
	return { open: true, snippet, snippet_arg: null, title: help_title, title_icon: CircleHelp, title_class: '!text-xl', closable: true };
}
