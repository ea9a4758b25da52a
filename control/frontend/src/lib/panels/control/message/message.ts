import { act_on_selected_displays } from '$lib/panels/display-list/reach_notice';
import { show_content } from '../shown_content';

/** The three colours of a message, each "#" and six hex digits as a colour input gives them. */
export interface EditorColours {
	/** What "Textfarbe" paints the selected text with. */
	text: string;
	/** What "Markierungsfarbe" highlights the selection with. */
	highlight: string;
	/** The background of the editor area and of the message on the displays. */
	bg: string;
}

export type ColourSetting = keyof EditorColours;

// A dialog opened before anything was sent starts from these.
export const initial_editor_colours: Readonly<EditorColours> = {
	text: '#b91c1c',
	highlight: '#0c4a6e',
	bg: '#1c1917'
};

/**
 * What a display receives: the editor's HTML, then a style element that
 * overrides the background variable the agent's page takes its colour from.
 */
export function message_text(html: string, bg: string): string {
	return `${html}<style>:root {--background-color: ${bg} !important;}</style>`;
}

/** The last message sent from the editor, so the next opening starts from it. */
export interface SentMessage {
	html: string;
	colours: EditorColours;
}

let last_sent: SentMessage | null = null;

/** What a new editor starts with: the last message sent, or an empty page in the default colours. */
export function editor_start(): SentMessage {
	return last_sent === null
		? { html: '', colours: { ...initial_editor_colours } }
		: { html: last_sent.html, colours: { ...last_sent.colours } };
}

/**
 * Sends the message to every selected display that is not known offline and
 * refreshes their previews; the text is taken at the moment of the call and
 * kept for the next opening of the editor.
 */
export function show_message(editor: { getHTML(): string }, colours: EditorColours): Promise<void> {
	const html = editor.getHTML();
	last_sent = { html, colours: { ...colours } };
	const text = message_text(html, colours.bg);
	return act_on_selected_displays((display) => show_content(display, { kind: 'html', html: text }));
}
