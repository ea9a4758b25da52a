import type { Snippet } from 'svelte';
import type { IconComponent } from '../icon/icon';

/**
 * What a modal dialog shows. Its owner opens a dialog by replacing the whole
 * record with one whose `open` is true and closes it by setting `open` false.
 */
export interface DialogContent<Arg = any> {
	open: boolean;
	/** Draws the body; receives `snippet_arg`. */
	snippet?: Snippet<[Arg]> | null;
	snippet_arg?: Arg;
	/** Without a title no title bar is drawn. */
	title?: string;
	title_icon?: IconComponent;
	title_class?: string;
	window_class?: string;
	/** Escape, a click beside the window and the close button may close it. */
	closable: boolean;
}

/** Escape, the close button and the backdrop all ask; only an open, closable dialog obeys. */
export function request_close(content: DialogContent, close_function: () => void): void {
	if (content.closable && content.open) close_function();
}
