import { writable } from 'svelte/store';

export type NotificationType = 'error' | 'info' | 'success';

export interface Notification {
	/** Push time in ms since the epoch, made unique and increasing in push order. */
	id: number;
	type: NotificationType;
	title: string;
	/** Line breaks show as line breaks. */
	message: string;
	/** Lifetime in ms; Infinity for a toast that stays until it is taken back. */
	duration: number;
	/** Extra classes of the toast's box. */
	className: string;
}

export const error_duration = 16000;
export const default_duration = 4000;

const list = writable<Notification[]>([]);
let last_id = 0;

/** Shows a toast that removes itself after its lifetime. */
function push(type: NotificationType, title: string, message = '', className = ''): void {
	// Two pushes in the same millisecond still need ids of their own.
	const id = Math.max(Date.now(), last_id + 1);
	last_id = id;
	const duration = type === 'error' ? error_duration : default_duration;
	list.update((records) => [...records, { id, type, title, message, duration, className }]);
	setTimeout(() => remove(id), duration);
}

/**
 * Shows a toast that stays until `remove` takes it back (or the operator
 * closes it): for a state that lasts, like a controller that is gone.
 * Returns its id.
 */
function push_lasting(type: NotificationType, title: string, message = '', className = ''): number {
	const id = Math.max(Date.now(), last_id + 1);
	last_id = id;
	list.update((records) => [...records, { id, type, title, message, duration: Infinity, className }]);
	return id;
}

/** Removes the toast with this id; an id that is gone already is no error. */
function remove(id: number): void {
	list.update((records) => records.filter((record) => record.id !== id));
}

export const notifications = { subscribe: list.subscribe, push, push_lasting, remove };
