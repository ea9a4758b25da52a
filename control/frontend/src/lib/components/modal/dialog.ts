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
	/** Extra classes of the backdrop, as for a dialog that covers the whole window instead of its panel. */
	backdrop_class?: string;
	/** Escape, a click beside the window and the close button may close it. */
	closable: boolean;
}

/** Escape, the close button and the backdrop all ask; only an open, closable dialog obeys. */
export function request_close(content: DialogContent, close_function: () => void): void {
	if (content.closable && content.open) close_function();
}

/**
 * The backdrop's pointer rule: a click closes only when the press began and
 * ended on the backdrop itself. A press inside the window released beside
 * it (a text selection dragged past the edge) arrives as a click on the
 * backdrop, their common ancestor, and must not close the dialog and throw
 * away what was typed; nor does a press beside it released inside.
 */
export function backdrop_clicks(close: () => void) {
	let pressed = false;
	let released = false;
	const on_backdrop = (event: Pick<Event, 'target' | 'currentTarget'>) => event.target === event.currentTarget;
	return {
		pointerdown(event: Pick<Event, 'target' | 'currentTarget'>): void {
			pressed = on_backdrop(event);
			released = false;
		},
		pointerup(event: Pick<Event, 'target' | 'currentTarget'>): void {
			released = on_backdrop(event);
		},
		click(event: Pick<Event, 'target' | 'currentTarget'>): void {
			const whole_click = pressed && released && on_backdrop(event);
			pressed = released = false;
			if (whole_click) close();
		}
	};
}
