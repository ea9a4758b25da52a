// How the page words the schedule engine's states and history: the
// controller answers with codes and times, the operator reads German.

import type { GroupScheduleState, ScheduleAction, ScheduleLogEntry, ScheduleResult } from '$lib/api/schedule';
import { clock, same_day, two } from '$lib/date_text';

export const result_words: Record<ScheduleResult, string> = {
	sent: 'gesendet',
	online: 'online',
	not_up: 'nicht hochgefahren',
	done: 'erledigt',
	unreachable: 'nicht erreichbar',
	skipped: 'übersprungen'
};

export const action_words: Record<ScheduleAction, string> = {
	wake: 'Hochfahren',
	shutdown: 'Herunterfahren',
	blackout: 'Blackout'
};

/** Results that mean the display did not do what the plan wanted. */
export function is_failure(result: ScheduleResult): boolean {
	return result === 'not_up' || result === 'unreachable' || result === 'skipped';
}

const weekday_words = ['So', 'Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa'];


/** "18:15" today, "Mo 08:45" within a week, "24.12. 08:45" later. */
export function moment_text(iso: string, now: Date): string {
	const date = new Date(iso);
	if (same_day(date, now)) return clock(date);
	if (date.getTime() - now.getTime() < 6 * 24 * 3600 * 1000) return `${weekday_words[date.getDay()]} ${clock(date)}`;
	return `${two(date.getDate())}.${two(date.getMonth() + 1)}. ${clock(date)}`;
}

/** The history's time column: "14.12. 08:31:02". */
export function log_time_text(iso: string): string {
	const date = new Date(iso);
	return `${two(date.getDate())}.${two(date.getMonth() + 1)}. ${clock(date)}:${two(date.getSeconds())}`;
}

/**
 * The group header's state line: "Geöffnet bis 18:15", "Geschlossen · öffnet
 * Mo 08:45", with "Ausnahme: Weihnachten" in front while an exception holds.
 */
export function state_line(state: GroupScheduleState, now: Date): string {
	const next = state.next_change;
	const main =
		state.state === 'open'
			? next === null
				? 'Geöffnet'
				: `Geöffnet bis ${moment_text(next, now)}`
			: next === null
				? 'Geschlossen'
				: `Geschlossen · öffnet ${moment_text(next, now)}`;
	if (state.reason === 'exception') return `Ausnahme: ${state.exception_label || 'ohne Bezeichnung'} · ${main}`;
	return main;
}

/** The marker's tooltip while an override is in force. */
export function override_text(state: GroupScheduleState, now: Date): string | null {
	const override = state.override;
	if (override === null) return null;
	const held = override.state === 'open' ? 'Von Hand geöffnet' : 'Von Hand geschlossen';
	return `${held} bis ${moment_text(override.until, now)}`;
}

/** Newest first: a display's last entry in the log, or null. */
export function last_entry_of(log: readonly ScheduleLogEntry[], display_id: string): ScheduleLogEntry | null {
	return log.find((entry) => entry.display_id === display_id) ?? null;
}

/** True when the display's last entry is a shutdown by its plan that went out. */
export function shut_by_schedule(log: readonly ScheduleLogEntry[], display_id: string): boolean {
	const entry = last_entry_of(log, display_id);
	return entry !== null && entry.action === 'shutdown' && (entry.result === 'sent' || entry.result === 'done');
}
