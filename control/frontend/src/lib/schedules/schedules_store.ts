// The page's copy of the member "schedules". The storage saver follows it
// and writes every change; a second window's changes arrive merged.

import { get, writable, type Readable } from 'svelte/store';
import { empty_schedules, type SchedulesDocument } from './schedule_document';

// null: the stored document has no plans yet, and the member stays out of it.
const store = writable<SchedulesDocument | null>(null);
export const schedules: Readable<SchedulesDocument | null> = store;

/** The document as the page holds it, empty when nothing is planned. */
export function current_schedules(): SchedulesDocument {
	return get(store) ?? empty_schedules();
}

/** Applies an operator's change; the saver writes it. */
export function change_schedules(change: (current: SchedulesDocument) => SchedulesDocument): void {
	store.set(change(current_schedules()));
}

/** Shows a stored or merged document (nothing else writes through here). */
export function show_schedules(document: SchedulesDocument | null): void {
	store.set(document);
}
