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

export const weekday_words = ['So', 'Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa'];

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

const closing_words: Record<GroupScheduleState['next_action'], string | null> = {
	shutdown: 'Herunterfahren',
	blackout: 'Blackout',
	wake: null,
	none: null
};

/** "Wecken Mi 08:50, öffnet 09:00": the wake only while it lies ahead, the opening's day only when it differs. */
function opening_text(next: string, wake_lead_minutes: number, now: Date): string {
	const opens = new Date(next);
	const wake = new Date(opens.getTime() - wake_lead_minutes * 60_000);
	if (wake_lead_minutes === 0 || wake.getTime() <= now.getTime()) return `öffnet ${moment_text(next, now)}`;
	const opening = same_day(wake, opens) ? clock(opens) : moment_text(next, now);
	return `Wecken ${moment_text(wake.toISOString(), now)}, öffnet ${opening}`;
}

/**
 * The group header's state line with what comes next: "Geöffnet bis 18:15 ·
 * dann Herunterfahren", "Geschlossen · Wecken Mo 08:30, öffnet 08:45", with
 * "Ausnahme: Weihnachten" in front while an exception holds.
 */
export function state_line(state: GroupScheduleState, now: Date, wake_lead_minutes = 0): string {
	const next = state.next_change;
	let main: string;
	if (state.state === 'open') {
		const then = closing_words[state.next_action];
		main = next === null ? 'Geöffnet' : `Geöffnet bis ${moment_text(next, now)}${then === null ? '' : ` · dann ${then}`}`;
	} else {
		const wake_lead = state.next_action === 'wake' ? wake_lead_minutes : 0;
		main = next === null ? 'Geschlossen' : `Geschlossen · ${opening_text(next, wake_lead, now)}`;
	}
	if (state.reason === 'exception') return `Ausnahme: ${state.exception_label || 'ohne Bezeichnung'} · ${main}`;
	return main;
}

export const plans_invalid_line = 'Zeitplan ungültig';

/**
 * The header's line for a group, or null for none: stored plans the
 * controller refused are said to be invalid, whatever the page holds.
 */
export function header_line(
	plan: { enabled: boolean; wake_lead_minutes: number } | null,
	state: GroupScheduleState | null,
	plans_valid: boolean,
	page_holds_plans: boolean,
	now: Date
): string | null {
	if (!plans_valid && (plan !== null || !page_holds_plans)) return plans_invalid_line;
	if (plan === null) return null;
	if (!plan.enabled) return 'Zeitplan pausiert';
	return state === null ? 'Zeitplan gespeichert' : state_line(state, now, plan.wake_lead_minutes);
}

/** The warning over the list while the controller refuses the stored plans (it reports no reason). */
export const plans_invalid_warning = 'Die gespeicherten Zeitpläne sind ungültig: es gilt keiner.';

/** The marker's text while an override is in force: "Von Hand bis 22:00". */
export function override_mark_text(state: GroupScheduleState, now: Date): string | null {
	return state.override === null ? null : `Von Hand bis ${moment_text(state.override.until, now)}`;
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
