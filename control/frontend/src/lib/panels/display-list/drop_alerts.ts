import { get, writable, type Readable } from 'svelte/store';
import type { DisplayStatus } from '$lib/api';
import { notifications } from '$lib/stores/notifications';

/** What a probe answer means for a display, given its state stored when the answer came. */
export type AnswerEffect = 'unchanged' | 'online' | 'dropped' | 'changed';

export function answer_effect(stored: DisplayStatus | null, answer: DisplayStatus | null): AnswerEffect {
	if (answer === null || answer === stored) return 'unchanged';
	if (answer === 'app_online') return 'online';
	// Only a probe moves a display out of "app_online" unannounced: a shutdown
	// or wake from this page has stored "app_offline" before any probe sees it.
	return stored === 'app_online' ? 'dropped' : 'changed';
}

// When each display dropped out (ms since the epoch), until it is online again.
const marks = writable<Record<string, number>>({});
export const dropped_since: Readable<Record<string, number>> = marks;

let unreported: string[] = [];

export function note_drop(display: { id: string; name: string }, at = Date.now()): void {
	marks.update((dropped) => ({ ...dropped, [display.id]: at }));
	unreported.push(display.name);
}

export function clear_drop(id: string): void {
	if (!Object.hasOwn(get(marks), id)) return;
	marks.update((dropped) => Object.fromEntries(Object.entries(dropped).filter(([key]) => key !== id)));
}

export function drop_time_text(at: number): string {
	return new Date(at).toLocaleTimeString('de-DE', { hour: '2-digit', minute: '2-digit', second: '2-digit' });
}

/** Up to this many lost displays are named in the title; more are counted there and named below. */
export const named_drops_limit = 3;

/** One notification for every drop noted since the last report: a pass that loses many screens doesn't flood. */
export function report_drops(): void {
	if (unreported.length === 0) return;
	const names = unreported;
	unreported = [];
	if (names.length === 1) {
		notifications.push('error', `${names[0]}: Der Bildschirm ist nicht mehr erreichbar.`);
	} else if (names.length <= named_drops_limit) {
		notifications.push('error', `${names.join(', ')}: Die Bildschirme sind nicht mehr erreichbar.`);
	} else {
		notifications.push('error', `${names.length} Bildschirme sind nicht mehr erreichbar`, names.join(', '));
	}
}
