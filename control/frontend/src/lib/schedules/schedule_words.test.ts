import { describe, expect, it } from 'vitest';
import type { GroupScheduleState, ScheduleLogEntry } from '$lib/api/schedule';
import { with_override, without_group, read_schedules_member, empty_schedules } from './schedule_document';
import { closed_by_schedule, new_failed_openings } from './schedule_status';
import { header_line, override_mark_text, override_text, shut_by_schedule, state_line } from './schedule_words';

// Monday 14 December 2026, 10:00 local time.
const now = new Date(2026, 11, 14, 10, 0);
const at = (day: number, hour: number, minute = 0) => new Date(2026, 11, day, hour, minute).toISOString();

const state = (change: Partial<GroupScheduleState>): GroupScheduleState => ({
	group_id: 'g1',
	state: 'open',
	since: at(14, 8, 45),
	next_change: at(14, 18, 15),
	next_action: 'shutdown',
	reason: 'week',
	exception_label: null,
	override: null,
	...change
});

describe('the group header wording', () => {
	it.each([
		['open until today, then shut down', {}, 'Geöffnet bis 18:15 · dann Herunterfahren'],
		['open until today, then blanked', { next_action: 'blackout' }, 'Geöffnet bis 18:15 · dann Blackout'],
		['open until today, nothing done at closing', { next_action: 'none' }, 'Geöffnet bis 18:15'],
		['closed until Monday next week is a date', { state: 'closed', next_change: at(21, 8, 45) }, 'Geschlossen · öffnet 21.12. 08:45'],
		['closed until tomorrow', { state: 'closed', next_change: at(15, 8, 45) }, 'Geschlossen · öffnet Di 08:45'],
		['closed with no change ahead', { state: 'closed', next_change: null, next_action: 'none' }, 'Geschlossen'],
		[
			'an exception',
			{ state: 'closed', reason: 'exception', exception_label: 'Weihnachten', next_change: at(19, 8, 45) },
			'Ausnahme: Weihnachten · Geschlossen · öffnet Sa 08:45'
		]
	] as [string, Partial<GroupScheduleState>, string][])('%s', (_, change, line) => {
		expect(state_line(state(change), now)).toBe(line);
	});

	it.each([
		['the wake ahead on the opening\'s day', at(16, 9), 10, 'Geschlossen · Wecken Mi 08:50, öffnet 09:00'],
		['the wake today', at(14, 18), 30, 'Geschlossen · Wecken 17:30, öffnet 18:00'],
		['the wake the evening before', at(15, 0, 10), 20, 'Geschlossen · Wecken 23:50, öffnet Di 00:10'],
		['the wake passed already', at(14, 10, 5), 10, 'Geschlossen · öffnet 10:05'],
		['no wake lead', at(16, 9), 0, 'Geschlossen · öffnet Mi 09:00']
	] as [string, string, number, string][])('closed, %s', (_, opens, lead, line) => {
		const closed = state({ state: 'closed', next_change: opens, next_action: 'wake' });
		expect(state_line(closed, now, lead)).toBe(line);
	});

	it.each([
		['no plan', null, true, true, null],
		['a paused plan', { enabled: false }, true, true, 'Zeitplan pausiert'],
		['a plan the controller has not reported yet', {}, true, true, 'Zeitplan gespeichert'],
		['a plan the controller refused', {}, false, true, 'Zeitplan ungültig'],
		['a paused plan the controller refused', { enabled: false }, false, true, 'Zeitplan ungültig'],
		['no plan in a document the page could not read either', null, false, false, 'Zeitplan ungültig'],
		['no plan of its own in a document the page holds', null, false, true, null]
	] as [string, { enabled?: boolean } | null, boolean, boolean, string | null][])(
		'the header of a group with %s',
		(_, plan, plans_valid, page_holds_plans, line) => {
			const full = plan === null ? null : { enabled: true, wake_lead_minutes: 0, ...plan };
			expect(header_line(full, null, plans_valid, page_holds_plans, now)).toBe(line);
		}
	);

	it('states the plan when the controller reports it, with its wake lead', () => {
		const closed = state({ state: 'closed', next_change: at(15, 9), next_action: 'wake' });
		expect(header_line({ enabled: true, wake_lead_minutes: 15 }, closed, true, true, now)).toBe('Geschlossen · Wecken Di 08:45, öffnet 09:00');
		expect(header_line({ enabled: true, wake_lead_minutes: 15 }, closed, false, true, now)).toBe('Zeitplan ungültig');
	});

	it('marks an override in force with its end', () => {
		expect(override_text(state({}), now)).toBeNull();
		const held = state({ reason: 'override', override: { group_id: 'g1', state: 'closed', until: at(15, 8, 45) } });
		expect(override_text(held, now)).toBe('Von Hand geschlossen bis Di 08:45');
		expect(override_mark_text(held, now)).toBe('Von Hand bis Di 08:45');
		expect(override_mark_text(state({ reason: 'override', override: { group_id: 'g1', state: 'open', until: at(14, 22) } }), now)).toBe(
			'Von Hand bis 22:00'
		);
		expect(override_mark_text(state({}), now)).toBeNull();
	});
});

const entry = (change: Partial<ScheduleLogEntry>): ScheduleLogEntry => ({
	time: new Date().toISOString(),
	group_id: 'g1',
	display_id: 'd1',
	action: 'shutdown',
	result: 'done',
	...change
});

describe('the history in the page', () => {
	it('counts a shutdown by the plan as expected for 3 minutes', () => {
		const log = [entry({ time: new Date(Date.now() - 60_000).toISOString() })];
		expect(closed_by_schedule(log, 'd1')).toBe(true);
		expect(closed_by_schedule(log, 'd2')).toBe(false);
		expect(closed_by_schedule(log, 'd1', Date.now() + 3 * 60_000)).toBe(false);
		expect(closed_by_schedule([entry({ result: 'unreachable' })], 'd1')).toBe(false);
		expect(closed_by_schedule([entry({ action: 'blackout' })], 'd1')).toBe(false);
	});

	it('shows "shut down by the plan" only while that is the display\'s last entry', () => {
		expect(shut_by_schedule([entry({})], 'd1')).toBe(true);
		expect(shut_by_schedule([entry({ action: 'wake', result: 'online' }), entry({})], 'd1')).toBe(false);
	});

	it('reports each failed opening once', () => {
		const seen = new Set<string>();
		const failed = entry({ action: 'wake', result: 'not_up', time: at(14, 9, 5) });
		const online = entry({ action: 'wake', result: 'online', display_id: 'd2', time: at(14, 8, 46) });
		expect(new_failed_openings([failed, online], seen)).toEqual([failed]);
		expect(new_failed_openings([entry({ time: at(14, 9, 6) }), failed, online], seen)).toEqual([]);
	});
});

describe('changes of the schedules member', () => {
	it('drops overrides that ended, and everything of a deleted group', () => {
		const schedules = {
			...empty_schedules(),
			overrides: [
				{ group_id: 'old', state: 'open' as const, until: at(13, 18, 0) },
				{ group_id: 'g2', state: 'closed' as const, until: at(15, 8, 0) }
			]
		};
		const held = with_override(schedules, 'g1', { state: 'open', until: at(14, 18, 15) }, now.getTime());
		expect(held.overrides.map((override) => override.group_id)).toEqual(['g2', 'g1']);
		expect(without_group(held, 'g1', now.getTime()).overrides.map((override) => override.group_id)).toEqual(['g2']);
		expect(read_schedules_member(held).state).toBe('valid');
	});

	it.each([
		['two plans for one group', { plans: [{ group_id: 'g' }, { group_id: 'g' }] }],
		['a window across midnight in one day', { plans: [{ week: { mon: [['22:00', '02:00']] } }] }],
		['overlapping windows', { plans: [{ week: { mon: [['08:00', '12:00'], ['11:00', '13:00']] } }] }],
		['24:00 as a start', { plans: [{ week: { mon: [['24:00', '24:00']] } }] }],
		['an unknown closing action', { plans: [{ closing_action: 'reboot' }] }]
	])('refuses %s', (_, change) => {
		const plan = {
			group_id: 'g1',
			enabled: true,
			week: { mon: [], tue: [], wed: [], thu: [], fri: [], sat: [], sun: [] },
			exceptions: [],
			wake_lead_minutes: 0,
			closing_action: 'none'
		};
		const plans = change.plans.map((part) => ({ ...plan, ...part, week: { ...plan.week, ...(part as { week?: object }).week } }));
		expect(read_schedules_member({ version: 1, plans, overrides: [] }).state).toBe('invalid');
	});
});
