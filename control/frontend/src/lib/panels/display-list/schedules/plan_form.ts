// The "Zeitplan" dialog's form: a group's plan as the operator edits it, its
// checks, and the way between the form and the stored plan.

import {
	minutes_of,
	spans_problem,
	valid_date,
	weekdays,
	type ClosingAction,
	type Plan,
	type TimeWindow,
	type Weekday
} from '$lib/schedules/schedule_document';
import { invalid_name_length, max_name_length } from '../patterns';
import { two } from '$lib/date_text';

export interface WindowRow {
	from: string;
	to: string;
}

export interface ExceptionRow {
	/** "YYYY-MM-DD" from the date field; `to` empty means the one day `from`. */
	from: string;
	to: string;
	closed: boolean;
	/** The special hours when not closed. */
	hours: WindowRow[];
	label: string;
}

export interface PlanForm {
	enabled: boolean;
	week: Record<Weekday, WindowRow[]>;
	exceptions: ExceptionRow[];
	/** As typed. */
	wake_lead: string;
	closing_action: ClosingAction;
}

export const max_windows_per_day = 2;
export const max_wake_lead_minutes = 1440;

export const weekday_names: Record<Weekday, string> = {
	mon: 'Montag',
	tue: 'Dienstag',
	wed: 'Mittwoch',
	thu: 'Donnerstag',
	fri: 'Freitag',
	sat: 'Samstag',
	sun: 'Sonntag'
};

export const closing_action_names: Record<ClosingAction, string> = {
	shutdown: 'Herunterfahren',
	blackout: 'Blackout',
	none: 'Nichts tun'
};

export const end_before_start = 'Ende liegt vor dem Beginn';
export const windows_overlap = 'Zeitfenster überschneiden sich';
export const invalid_date = 'Ungültiges Datum';
export const range_end_before_start = 'Enddatum liegt vor dem Beginn';
export const invalid_wake_lead = `Ungültige Minutenzahl (0–${max_wake_lead_minutes})`;

const time_of = (minutes: number) => `${two(Math.floor(minutes / 60))}:${two(minutes % 60)}`;

/** The choices of a window's start (00:00–23:45) or end (00:15–24:00), in 15-minute steps. */
export function time_choices(end: boolean): string[] {
	const choices: string[] = [];
	for (let minutes = end ? 15 : 0; minutes <= (end ? 1440 : 1425); minutes += 15) choices.push(time_of(minutes));
	return choices;
}

/** The message for a day's windows, or null when they are fine. */
export function check_windows(rows: readonly WindowRow[]): string | null {
	const spans: [number, number][] = [];
	for (const row of rows) {
		const from = minutes_of(row.from);
		const to = minutes_of(row.to, true);
		if (from === null || to === null) return end_before_start;
		spans.push([from, to]);
	}
	const problem = spans_problem(spans);
	return problem === 'ends_before_start' ? end_before_start : problem === 'overlap' ? windows_overlap : null;
}

/** The message for one exception, or null when it is fine. */
export function check_exception(row: ExceptionRow): string | null {
	if (!valid_date(row.from) || (row.to !== '' && !valid_date(row.to))) return invalid_date;
	if (row.to !== '' && row.to < row.from) return range_end_before_start;
	const label = row.label.trim();
	if (label.length === 0 || label.length > max_name_length) return `Bezeichnung: ${invalid_name_length}`;
	return row.closed ? null : check_windows(row.hours);
}

export function check_wake_lead(text: string): string | null {
	const trimmed = text.trim();
	if (!/^\d+$/.test(trimmed)) return invalid_wake_lead;
	return Number(trimmed) <= max_wake_lead_minutes ? null : invalid_wake_lead;
}

/**
 * "Ausnahmen überschneiden sich: Weihnachten, Betriebsferien" for the first
 * two valid exceptions sharing a date, or null: which hours would hold on
 * such a date is no choice to leave to the engine.
 */
export function check_exceptions_overlap(rows: readonly ExceptionRow[]): string | null {
	const ranges = rows
		.filter((row) => check_exception(row) === null)
		.map((row) => ({ from: row.from, to: row.to === '' ? row.from : row.to, label: row.label.trim() }));
	for (let i = 0; i < ranges.length; i++)
		for (let j = i + 1; j < ranges.length; j++)
			if (ranges[i].from <= ranges[j].to && ranges[j].from <= ranges[i].to)
				return `Ausnahmen überschneiden sich: ${ranges[i].label}, ${ranges[j].label}`;
	return null;
}

/** The names of the group's displays that closing shuts down but no opening can wake; null when none or not shut down. */
export function no_mac_notice(closing_action: ClosingAction, names_without_mac: readonly string[]): string | null {
	if (closing_action !== 'shutdown' || names_without_mac.length === 0) return null;
	return `Ohne MAC-Adresse, werden morgens nicht geweckt: ${names_without_mac.join(', ')}`;
}

export interface PlanProblems {
	week: Partial<Record<Weekday, string>>;
	/** By the exception's place in the list. */
	exceptions: (string | null)[];
	/** Two exceptions sharing a date. */
	exceptions_overlap: string | null;
	wake_lead: string | null;
	any: boolean;
}

export function check_plan_form(form: PlanForm): PlanProblems {
	const week: Partial<Record<Weekday, string>> = {};
	for (const day of weekdays) {
		const problem = check_windows(form.week[day]);
		if (problem !== null) week[day] = problem;
	}
	const exceptions = form.exceptions.map(check_exception);
	const exceptions_overlap = check_exceptions_overlap(form.exceptions);
	const wake_lead = check_wake_lead(form.wake_lead);
	const any =
		Object.keys(week).length > 0 || exceptions.some((problem) => problem !== null) || exceptions_overlap !== null || wake_lead !== null;
	return { week, exceptions, exceptions_overlap, wake_lead, any };
}

const rows_of = (windows: readonly TimeWindow[]): WindowRow[] => windows.map(([from, to]) => ({ from, to }));
const windows_of = (rows: readonly WindowRow[]): TimeWindow[] =>
	[...rows].sort((a, b) => (minutes_of(a.from) ?? 0) - (minutes_of(b.from) ?? 0)).map(({ from, to }) => [from, to]);

/** A first plan: weekdays 09:00–18:00, closed at the weekend, shut down at closing. */
export function new_plan_form(): PlanForm {
	const office = () => [{ from: '09:00', to: '18:00' }];
	return {
		enabled: true,
		week: { mon: office(), tue: office(), wed: office(), thu: office(), fri: office(), sat: [], sun: [] },
		exceptions: [],
		wake_lead: '15',
		closing_action: 'shutdown'
	};
}

export function plan_form_of(plan: Plan | null): PlanForm {
	if (plan === null) return new_plan_form();
	return {
		enabled: plan.enabled,
		week: Object.fromEntries(weekdays.map((day) => [day, rows_of(plan.week[day])])) as Record<Weekday, WindowRow[]>,
		exceptions: plan.exceptions.map((exception) => ({
			from: exception.from,
			to: exception.to === exception.from ? '' : exception.to,
			closed: exception.hours.length === 0,
			hours: rows_of(exception.hours),
			label: exception.label
		})),
		wake_lead: String(plan.wake_lead_minutes),
		closing_action: plan.closing_action
	};
}

/** The stored plan of a checked form. */
export function plan_of_form(group_id: string, form: PlanForm): Plan {
	return {
		group_id,
		enabled: form.enabled,
		week: Object.fromEntries(weekdays.map((day) => [day, windows_of(form.week[day])])) as Record<Weekday, TimeWindow[]>,
		exceptions: form.exceptions.map((row) => ({
			from: row.from,
			to: row.to === '' ? row.from : row.to,
			hours: row.closed ? [] : windows_of(row.hours),
			label: row.label.trim()
		})),
		wake_lead_minutes: Number(form.wake_lead.trim()),
		closing_action: form.closing_action
	};
}
