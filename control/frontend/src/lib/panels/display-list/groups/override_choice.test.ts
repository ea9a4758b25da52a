import { describe, expect, it } from 'vitest';
import type { GroupScheduleState } from '$lib/api/schedule';
import { iso_with_offset, override_choices, plan_next_change, until_time_of_day } from './override_choice';

// Tuesday 15 December 2026, 20:00 local time.
const now = new Date(2026, 11, 15, 20, 0);
const at = (day: number, hour: number, minute = 0) => new Date(2026, 11, day, hour, minute);

const state = (change: Partial<GroupScheduleState>): GroupScheduleState => ({
	group_id: 'g1',
	state: 'closed',
	since: at(15, 18).toISOString(),
	next_change: iso_with_offset(at(16, 9)),
	next_action: 'wake',
	reason: 'week',
	exception_label: null,
	override: null,
	...change
});

describe('how long a group is held against its plan', () => {
	it('offers the plan\'s next change, not the one an override in force gives', () => {
		// Opened by hand until Wednesday 09:00; the plan itself opens then too,
		// but closing now must end at the plan's next change, Wednesday 18:00.
		const held = state({
			state: 'open',
			reason: 'override',
			next_change: iso_with_offset(at(16, 9)),
			plan_next_change: iso_with_offset(at(16, 18)),
			override: { group_id: 'g1', state: 'open', until: iso_with_offset(at(16, 9)) }
		});
		const [first] = override_choices(held, now);
		expect(first).toEqual({ label: 'bis zum nächsten Planwechsel (Mi 18:00)', until: iso_with_offset(at(16, 18)) });
	});

	it.each([
		['reported', { plan_next_change: iso_with_offset(at(16, 9)) }, iso_with_offset(at(16, 9))],
		['reported as none', { plan_next_change: null }, null],
		['not reported, no override in force: the next change is the plan\'s', {}, iso_with_offset(at(16, 9))],
		[
			'not reported while an override is in force: unknown',
			{ reason: 'override' as const, override: { group_id: 'g1', state: 'closed' as const, until: iso_with_offset(at(16, 9)) } },
			null
		]
	] as [string, Partial<GroupScheduleState>, string | null][])('the plan\'s next change %s', (_, change, expected) => {
		expect(plan_next_change(state(change))).toBe(expected);
		const labels = override_choices(state(change), now).map((choice) => choice.label);
		expect(labels.slice(-3)).toEqual(['für 1 Stunde', 'für 2 Stunden', 'für 4 Stunden']);
		expect(labels.length).toBe(expected === null ? 3 : 4);
	});

	it('holds for whole hours from now, written with the local offset', () => {
		const ends = override_choices(state({ plan_next_change: null }), now).map((choice) => choice.until);
		expect(ends.map(Date.parse)).toEqual([1, 2, 4].map((hours) => now.getTime() + hours * 3600_000));
		for (const end of ends) expect(end).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2}$/);
		expect(ends[2].slice(0, 16)).toBe('2026-12-16T00:00');
	});

	it('never offers a plan change that has passed', () => {
		expect(override_choices(state({ plan_next_change: iso_with_offset(at(15, 19)) }), now)).toHaveLength(3);
	});

	it.each([
		['later today', '22:00', at(15, 22)],
		['earlier than now: tomorrow', '08:30', at(16, 8, 30)],
		['now itself: tomorrow', '20:00', at(16, 20)],
		['no time', '', null],
		['no such time', '24:00', null]
	] as [string, string, Date | null][])('"bis …" %s', (_, time, expected) => {
		expect(until_time_of_day(time, now)).toEqual(expected);
	});
});
