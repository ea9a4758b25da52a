// How long "Jetzt öffnen" / "Jetzt schließen" holds a group against its
// plan: until the plan's own next change, for a few hours, or until a time
// of day. The end is stored with the local offset, as the plans' times are.

import type { GroupScheduleState } from '$lib/api/schedule';
import { clock, two } from '$lib/date_text';
import { weekday_words } from '$lib/schedules/schedule_words';

export interface OverrideChoice {
	label: string;
	/** ISO date-time with offset. */
	until: string;
}

export const override_hours = [1, 2, 4] as const;

/** "2026-12-15T22:00:00+01:00": the moment in local wall-clock time with its offset. */
export function iso_with_offset(date: Date): string {
	const offset = -date.getTimezoneOffset();
	const sign = offset < 0 ? '-' : '+';
	const zone = `${sign}${two(Math.floor(Math.abs(offset) / 60))}:${two(Math.abs(offset) % 60)}`;
	return (
		`${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}` +
		`T${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}${zone}`
	);
}

/**
 * The next change of the plan alone, ignoring any override. A controller
 * that does not report it yet: its `next_change` is that change while no
 * override is in force, and unknown while one is.
 */
export function plan_next_change(state: GroupScheduleState): string | null {
	if (state.plan_next_change !== undefined) return state.plan_next_change;
	return state.override === null ? state.next_change : null;
}

/** The fixed choices: the plan's next change where known, then 1, 2 and 4 hours from `now`. */
export function override_choices(state: GroupScheduleState, now: Date): OverrideChoice[] {
	const choices: OverrideChoice[] = [];
	const change = plan_next_change(state);
	if (change !== null && Date.parse(change) > now.getTime()) {
		const at = new Date(change);
		choices.push({ label: `bis zum nächsten Planwechsel (${weekday_words[at.getDay()]} ${clock(at)})`, until: change });
	}
	for (const hours of override_hours) {
		choices.push({
			label: hours === 1 ? 'für 1 Stunde' : `für ${hours} Stunden`,
			until: iso_with_offset(new Date(now.getTime() + hours * 3600_000))
		});
	}
	return choices;
}

/** The next "HH:MM" after `now`: today when still ahead, else tomorrow; null for no such time. */
export function until_time_of_day(time: string, now: Date): Date | null {
	const match = /^([01]\d|2[0-3]):([0-5]\d)$/.exec(time);
	if (match === null) return null;
	const at = new Date(now.getFullYear(), now.getMonth(), now.getDate(), Number(match[1]), Number(match[2]));
	if (at.getTime() <= now.getTime()) at.setDate(at.getDate() + 1);
	return at;
}

export const override_titles = { open: 'Jetzt öffnen', closed: 'Jetzt schließen' } as const;
