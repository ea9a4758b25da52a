// Opening hours as the controller's storage document keeps them: the member
// "schedules", which the controller reads to wake and close each group on
// time. The page writes it; the controller never does.

export const schedules_member = 'schedules';
export const schedules_version = 1;

export const weekdays = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'] as const;
export type Weekday = (typeof weekdays)[number];

/** "HH:MM" from and to; the end may be "24:00". */
export type TimeWindow = [from: string, to: string];

export interface ScheduleException {
	/** "YYYY-MM-DD", both inclusive. */
	from: string;
	to: string;
	/** Replace the week's hours on each of these dates; [] is closed all day. */
	hours: TimeWindow[];
	label: string;
}

export type ClosingAction = 'shutdown' | 'blackout' | 'none';

export interface Plan {
	group_id: string;
	enabled: boolean;
	week: Record<Weekday, TimeWindow[]>;
	exceptions: ScheduleException[];
	wake_lead_minutes: number;
	closing_action: ClosingAction;
}

export interface Override {
	group_id: string;
	state: 'open' | 'closed';
	/** ISO date-time with offset. */
	until: string;
}

export interface SchedulesDocument {
	version: typeof schedules_version;
	plans: Plan[];
	overrides: Override[];
}

export const empty_schedules = (): SchedulesDocument => ({ version: schedules_version, plans: [], overrides: [] });

function is_object(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const time_pattern = /^(?:[01]\d|2[0-3]):[0-5]\d$/;

/** Minutes since midnight of "HH:MM"; "24:00" is 1440 where `end` allows it; null when no such time. */
export function minutes_of(time: string, end = false): number | null {
	if (end && time === '24:00') return 24 * 60;
	if (!time_pattern.test(time)) return null;
	return Number(time.slice(0, 2)) * 60 + Number(time.slice(3));
}

/** A calendar date "2026-12-24" that exists. */
export function valid_date(text: unknown): text is string {
	if (typeof text !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
	const date = new Date(`${text}T00:00:00Z`);
	return !Number.isNaN(date.getTime()) && date.toISOString().slice(0, 10) === text;
}

/** Null when the day's windows are valid: each starts before it ends, none overlap. */
export function windows_problem(windows: unknown): string | null {
	if (!Array.isArray(windows)) return 'hours are no list';
	const spans: [number, number][] = [];
	for (const window of windows) {
		if (!Array.isArray(window) || window.length !== 2) return 'a window is no pair';
		const from = typeof window[0] === 'string' ? minutes_of(window[0]) : null;
		const to = typeof window[1] === 'string' ? minutes_of(window[1], true) : null;
		if (from === null || to === null) return 'a time is no HH:MM';
		spans.push([from, to]);
	}
	const problem = spans_problem(spans);
	return problem === 'ends_before_start' ? 'a window ends before it starts' : problem === 'overlap' ? 'windows overlap' : null;
}

/** What is wrong with a day's windows as minute spans [from, to), or null: each must start before it ends, none may overlap. */
export function spans_problem(spans: readonly (readonly [number, number])[]): 'ends_before_start' | 'overlap' | null {
	if (spans.some(([from, to]) => to <= from)) return 'ends_before_start';
	const sorted = [...spans].sort((a, b) => a[0] - b[0]);
	for (let i = 1; i < sorted.length; i++) if (sorted[i][0] < sorted[i - 1][1]) return 'overlap';
	return null;
}

function plan_problem(plan: unknown): string | null {
	if (!is_object(plan)) return 'a plan is no object';
	if (typeof plan.group_id !== 'string' || plan.group_id === '') return 'a plan has no group';
	if (typeof plan.enabled !== 'boolean') return 'a plan has no enabled flag';
	if (!is_object(plan.week)) return 'a plan has no week';
	for (const day of weekdays) {
		const problem = windows_problem(plan.week[day]);
		if (problem !== null) return `${day}: ${problem}`;
	}
	if (!Array.isArray(plan.exceptions)) return 'exceptions are no list';
	for (const exception of plan.exceptions) {
		if (!is_object(exception) || !valid_date(exception.from) || !valid_date(exception.to)) return 'an exception has no valid dates';
		if (exception.to < exception.from) return 'an exception ends before it starts';
		if (typeof exception.label !== 'string') return 'an exception has no label';
		const problem = windows_problem(exception.hours);
		if (problem !== null) return `exception: ${problem}`;
	}
	const lead = plan.wake_lead_minutes;
	if (!Number.isInteger(lead) || (lead as number) < 0 || (lead as number) > 1440) return 'no valid wake lead';
	if (!['shutdown', 'blackout', 'none'].includes(plan.closing_action as string)) return 'no valid closing action';
	return null;
}

function override_problem(override: unknown): string | null {
	if (!is_object(override)) return 'an override is no object';
	if (typeof override.group_id !== 'string' || override.group_id === '') return 'an override has no group';
	if (override.state !== 'open' && override.state !== 'closed') return 'an override has no valid state';
	if (typeof override.until !== 'string' || Number.isNaN(Date.parse(override.until))) return 'an override has no valid end';
	return null;
}

export type SchedulesReading = { state: 'valid'; schedules: SchedulesDocument } | { state: 'invalid'; reason: string };

/** Judges a stored member "schedules" as the controller would. */
export function read_schedules_member(value: unknown): SchedulesReading {
	const invalid = (reason: string): SchedulesReading => ({ state: 'invalid', reason });
	if (!is_object(value)) return invalid('the member is no object');
	if (value.version !== schedules_version) return invalid(`unknown version ${JSON.stringify(value.version)}`);
	if (!Array.isArray(value.plans) || !Array.isArray(value.overrides)) return invalid('plans or overrides are no list');
	for (const plan of value.plans) {
		const problem = plan_problem(plan);
		if (problem !== null) return invalid(problem);
	}
	const groups = value.plans.map((plan) => (plan as Plan).group_id);
	if (new Set(groups).size !== groups.length) return invalid('two plans for one group');
	for (const override of value.overrides) {
		const problem = override_problem(override);
		if (problem !== null) return invalid(problem);
	}
	return { state: 'valid', schedules: value as unknown as SchedulesDocument };
}

export function plan_of(schedules: SchedulesDocument, group_id: string): Plan | null {
	return schedules.plans.find((plan) => plan.group_id === group_id) ?? null;
}

// Overrides whose end has passed mean nothing any more: each change drops them.
function without_expired(overrides: Override[], now: number): Override[] {
	return overrides.filter((override) => Date.parse(override.until) > now);
}

/** The document with the group's plan replaced (or added). */
export function with_plan(schedules: SchedulesDocument, plan: Plan, now = Date.now()): SchedulesDocument {
	const plans = schedules.plans.some((other) => other.group_id === plan.group_id)
		? schedules.plans.map((other) => (other.group_id === plan.group_id ? plan : other))
		: [...schedules.plans, plan];
	return { ...schedules, plans, overrides: without_expired(schedules.overrides, now) };
}

/** The document with the group's override set, or removed when `override` is null. */
export function with_override(
	schedules: SchedulesDocument,
	group_id: string,
	override: Omit<Override, 'group_id'> | null,
	now = Date.now()
): SchedulesDocument {
	const others = without_expired(schedules.overrides, now).filter((other) => other.group_id !== group_id);
	return { ...schedules, overrides: override === null ? others : [...others, { group_id, ...override }] };
}

/** The document without the group's plan and overrides, for a deleted group. */
export function without_group(schedules: SchedulesDocument, group_id: string, now = Date.now()): SchedulesDocument {
	return {
		...schedules,
		plans: schedules.plans.filter((plan) => plan.group_id !== group_id),
		overrides: without_expired(schedules.overrides, now).filter((override) => override.group_id !== group_id)
	};
}
