import { writable } from 'svelte/store';

export type NotificationType = 'error' | 'info' | 'success';

export interface Notification {
	id: number;
	type: NotificationType;
	title: string;
	message: string;
	duration: number;
	className: string;
}

const list = writable<Notification[]>([]);
let last_id = 0;

function push(type: NotificationType, title: string, message = '', className = ''): void {
	// Two pushes in the same millisecond still need ids of their own.
	const id = Math.max(Date.now(), last_id + 1);
	last_id = id;
	const duration = type === 'error' ? 16000 : 4000;
	list.update((records) => [...records, { id, type, title, message, duration, className }]);
	setTimeout(() => remove(id), duration);
}

function remove(id: number): void {
	list.update((records) => records.filter((record) => record.id !== id));
}

export const notifications = { subscribe: list.subscribe, push, remove };
