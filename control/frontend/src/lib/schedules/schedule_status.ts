// The controller's schedule state and history as this page last read them:
// every 20 s, and after each change of the plans. New failed openings in the
// history are reported once.

import { get, writable, type Readable } from 'svelte/store';
import { read_schedule_status, type ScheduleLogEntry, type ScheduleStatus } from '$lib/api/schedule';
import { db } from '$lib/db';
import { notifications } from '$lib/stores/notifications';
import { remember_recorded_shutdowns } from '$lib/panels/display-list/shutdown_memory';

export const schedule_poll_seconds = 20;
/** A display closed by the schedule this recently going offline is no drop. */
const schedule_close_memory_ms = 3 * 60 * 1000;

const store = writable<ScheduleStatus | null>(null);
export const schedule_status: Readable<ScheduleStatus | null> = store;

// When the last read ended, answered or not: a controller that does not
// answer is asked again after a pause, not once for every display that drops.
let read_ended_at = 0;
let reading: Promise<void> | null = null;
// Entries seen already; null until the first read, whose entries are old news.
let seen: Set<string> | null = null;

const entry_key = (entry: ScheduleLogEntry) => `${entry.time}|${entry.group_id}|${entry.display_id}|${entry.action}|${entry.result}`;

/** Reads the state now; a read on its way is shared. */
export function refresh_schedule_status(): Promise<void> {
	reading ??= (async () => {
		try {
			const status = await read_schedule_status();
			if (status === null) return;
			store.set(status);
			remember_recorded_shutdowns(status.log);
			await report_new_failures(status.log);
		} catch (error) {
			console.error('Reading the schedule state failed', error);
		} finally {
			read_ended_at = Date.now();
			reading = null;
		}
	})();
	return reading;
}

let polling = false;

export function start_schedule_polling(): void {
	if (polling) return;
	polling = true;
	void refresh_schedule_status();
	setInterval(() => void refresh_schedule_status(), schedule_poll_seconds * 1000);
}

/** The entries of `log` that are failed openings not in `seen`; marks all of `log` seen. */
export function new_failed_openings(log: readonly ScheduleLogEntry[], seen_keys: Set<string>): ScheduleLogEntry[] {
	const fresh = log.filter((entry) => !seen_keys.has(entry_key(entry)));
	log.forEach((entry) => seen_keys.add(entry_key(entry)));
	return fresh.filter((entry) => entry.action === 'wake' && entry.result === 'not_up');
}

export const failed_opening_text = 'Nach Zeitplan nicht hochgefahren';

async function report_new_failures(log: readonly ScheduleLogEntry[]): Promise<void> {
	if (seen === null) {
		seen = new Set(log.map(entry_key));
		return;
	}
	const failed = new_failed_openings(log, seen);
	if (failed.length === 0) return;
	const displays = new Map((await db.displays.toArray()).map((display) => [display.id, display.name]));
	const groups = new Map((await db.display_groups.toArray()).map((group) => [group.id, group]));
	// One notification per group's opening, named after the display when only one failed.
	for (const group_id of new Set(failed.map((entry) => entry.group_id))) {
		const entries = failed.filter((entry) => entry.group_id === group_id);
		const names = entries.map((entry) => displays.get(entry.display_id) ?? entry.display_id);
		const group = groups.get(group_id);
		const group_name = group?.name || 'Gruppe';
		const details = entries.map((entry) => entry.detail).filter(Boolean);
		if (names.length === 1) {
			notifications.push('error', `${names[0]}: ${failed_opening_text}`, [`Gruppe: ${group_name}`, ...details.slice(0, 1)].join('\n'));
		} else {
			notifications.push(
				'error',
				`${group_name}: ${names.length} Bildschirme nach Zeitplan nicht hochgefahren`,
				names.map((name) => `'${name}'`).join(', ')
			);
		}
	}
}

/** True when the history holds a shutdown of this display from the schedule within the last 3 minutes. */
export function closed_by_schedule(log: readonly ScheduleLogEntry[], display_id: string, now = Date.now()): boolean {
	return log.some(
		(entry) =>
			entry.display_id === display_id &&
			entry.action === 'shutdown' &&
			entry.source !== 'page' &&
			(entry.result === 'sent' || entry.result === 'done') &&
			now - Date.parse(entry.time) < schedule_close_memory_ms
	);
}

/**
 * The same, with a history at most a few seconds old: a display the
 * schedule just shut down may drop out before the next regular read. When
 * the controller did not answer a few seconds ago, the last history it gave
 * serves.
 */
export async function closed_by_schedule_now(display_id: string): Promise<boolean> {
	if (Date.now() - read_ended_at > 2000) await refresh_schedule_status();
	return closed_by_schedule(get(store)?.log ?? [], display_id);
}
