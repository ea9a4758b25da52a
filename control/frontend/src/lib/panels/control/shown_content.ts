import { writable, type Readable } from 'svelte/store';
import { clear_html, show_file, show_html, type api_result } from '$lib/api';
import type { DisplayRecord } from '$lib/db';

/**
 * What this page last put on a display. The agent has no "stop showing
 * HTML": Blackout replaces what was shown, so undoing it means showing that
 * content again.
 */
export type ShownContent = { kind: 'file'; path: string } | { kind: 'html'; html: string };

export interface DisplayScreen {
	/** The last file or message shown from here; null when none is known. */
	content: ShownContent | null;
	/** Blackout from here was the last thing shown. */
	blanked: boolean;
}

const screens_store = writable<ReadonlyMap<string, DisplayScreen>>(new Map());
export const display_screens: Readable<ReadonlyMap<string, DisplayScreen>> = screens_store;

function note(display_id: string, change: (screen: DisplayScreen) => DisplayScreen): void {
	screens_store.update((screens) => {
		const next = new Map(screens);
		next.set(display_id, change(screens.get(display_id) ?? { content: null, blanked: false }));
		return next;
	});
}

/** Shows the content on the display and remembers it once the display took it. */
export async function show_content(display: DisplayRecord, content: ShownContent): Promise<api_result> {
	const result = content.kind === 'file' ? await show_file(display.ip, content.path) : await show_html(display.ip, content.html);
	if (result.ok) note(display.id, () => ({ content, blanked: false }));
	return result;
}

export async function blank_display(display: DisplayRecord): Promise<api_result> {
	const result = await clear_html(display.ip);
	if (result.ok) note(display.id, (screen) => ({ ...screen, blanked: true }));
	return result;
}

/** The displays Blackout can be undone on: blanked from here, with content known from before. */
export function restorable_ids(selected: readonly string[], screens: ReadonlyMap<string, DisplayScreen>): string[] {
	return selected.filter((id) => {
		const screen = screens.get(id);
		return screen !== undefined && screen.blanked && screen.content !== null;
	});
}

export const undo_blackout_label = 'Blackout aufheben';
export const undo_blackout_hint = 'Zeigt auf den ausgewählten geschwärzten Bildschirmen wieder, was zuletzt von hier aus angezeigt wurde';
export const nothing_selected_hint = 'Keine Bildschirme ausgewählt';
export const none_blanked_hint = 'Keiner der ausgewählten Bildschirme ist von hier aus mit Blackout geschwärzt worden';
export const no_content_hint =
	'Für die geschwärzten Bildschirme ist kein Inhalt bekannt: Nur eine Datei oder ein Text, die diese Seite angezeigt hat, kann wieder angezeigt werden';

/** Whether "Blackout aufheben" can act, and its tooltip: what it does, or why it can't. */
export function undo_blackout_state(
	selected: readonly string[],
	screens: ReadonlyMap<string, DisplayScreen>
): { enabled: boolean; hint: string } {
	if (selected.length === 0) return { enabled: false, hint: nothing_selected_hint };
	if (restorable_ids(selected, screens).length > 0) return { enabled: true, hint: undo_blackout_hint };
	const any_blanked = selected.some((id) => screens.get(id)?.blanked === true);
	return { enabled: false, hint: any_blanked ? no_content_hint : none_blanked_hint };
}

/** Forgets everything; for tests. */
export function forget_screens(): void {
	screens_store.set(new Map());
}
