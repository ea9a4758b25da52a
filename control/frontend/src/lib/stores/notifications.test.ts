import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A fresh module per test: the store and its id counter start afresh, as on
// a page load.
async function fresh_store() {
	vi.resetModules();
	return (await import('./notifications')).notifications;
}

describe('notifications', () => {
	beforeEach(() => {
		vi.useFakeTimers();
		vi.setSystemTime(new Date('2026-01-15T14:00:00Z'));
	});
	afterEach(() => vi.useRealTimers());

	it('appends records in push order with their defaults', async () => {
		const notifications = await fresh_store();
		notifications.push('error', 'Fehler 500 bei API-Anfrage', 'Zeile 1\nZeile 2');
		notifications.push('info', 'Ping', '', 'extra');
		const now = Date.now();
		expect(get(notifications)).toEqual([
			{ id: now, type: 'error', title: 'Fehler 500 bei API-Anfrage', message: 'Zeile 1\nZeile 2', duration: 16000, className: '' },
			{ id: now + 1, type: 'info', title: 'Ping', message: '', duration: 4000, className: 'extra' }
		]);
	});

	it('keeps ids unique and growing when the clock stands still or goes back', async () => {
		const notifications = await fresh_store();
		const start = Date.now();
		notifications.push('info', 'a');
		notifications.push('info', 'b');
		vi.setSystemTime(start - 5000);
		notifications.push('info', 'c');
		vi.setSystemTime(start + 100);
		notifications.push('info', 'd');
		expect(get(notifications).map((n) => n.id)).toEqual([start, start + 1, start + 2, start + 100]);
	});

	it.each([
		['error', 16000],
		['info', 4000],
		['success', 4000]
	] as const)('removes a %s notification after %i ms', async (type, lifetime) => {
		const notifications = await fresh_store();
		notifications.push(type, 'x');
		vi.advanceTimersByTime(lifetime - 1);
		expect(get(notifications)).toHaveLength(1);
		vi.advanceTimersByTime(1);
		expect(get(notifications)).toEqual([]);
	});

	it('removes each of two same-millisecond notifications on its own', async () => {
		const notifications = await fresh_store();
		notifications.push('info', 'first');
		notifications.push('error', 'second');
		const [first, second] = get(notifications);
		vi.advanceTimersByTime(4000);
		expect(get(notifications)).toEqual([second]);
		notifications.remove(second.id);
		expect(get(notifications)).toEqual([]);
		expect(first.id).not.toBe(second.id);
	});

	it('removes at once on close, and the later timer changes nothing', async () => {
		const notifications = await fresh_store();
		notifications.push('error', 'closed early');
		const [closed] = get(notifications);
		notifications.remove(closed.id);
		expect(get(notifications)).toEqual([]);
		vi.advanceTimersByTime(1000);
		notifications.push('error', 'later');
		// the first toast's timer fires now and must leave the second alone
		vi.advanceTimersByTime(15000);
		expect(get(notifications).map((n) => n.title)).toEqual(['later']);
		vi.advanceTimersByTime(1000);
		expect(get(notifications)).toEqual([]);
	});

	it('tells subscribers the current list and every later one', async () => {
		const notifications = await fresh_store();
		const seen: string[][] = [];
		const unsubscribe = notifications.subscribe((list) => seen.push(list.map((n) => n.title)));
		notifications.push('success', 'saved');
		vi.advanceTimersByTime(4000);
		unsubscribe();
		expect(seen).toEqual([[], ['saved'], []]);
	});
});
