import { describe, expect, it } from 'vitest';
import { read_schedules_member, weekdays } from '$lib/schedules/schedule_document';
import {
	check_exception,
	check_exceptions_overlap,
	check_plan_form,
	check_wake_lead,
	check_windows,
	end_before_start,
	invalid_date,
	invalid_wake_lead,
	new_plan_form,
	no_mac_notice,
	plan_form_of,
	plan_of_form,
	range_end_before_start,
	time_choices,
	windows_overlap,
	type ExceptionRow
} from './plan_form';

const rows = (...windows: [string, string][]) => windows.map(([from, to]) => ({ from, to }));

describe('the plan editor checks', () => {
	it.each([
		['no window', rows(), null],
		['one window', rows(['08:45', '18:15']), null],
		['up to midnight', rows(['22:00', '24:00']), null],
		['two windows touching', rows(['09:00', '12:00'], ['12:00', '17:00']), null],
		['two windows out of order', rows(['13:00', '17:00'], ['09:00', '12:00']), null],
		['end before start', rows(['18:00', '08:00']), end_before_start],
		['empty window', rows(['09:00', '09:00']), end_before_start],
		['overlapping', rows(['09:00', '13:00'], ['12:00', '17:00']), windows_overlap],
		['one inside the other, out of order', rows(['10:00', '11:00'], ['09:00', '17:00']), windows_overlap]
	])('a day with %s', (_, windows, message) => {
		expect(check_windows(windows)).toBe(message);
	});

	const exception = (change: Partial<ExceptionRow>): ExceptionRow => ({
		from: '2026-12-24',
		to: '2026-12-26',
		closed: true,
		hours: [],
		label: 'Weihnachten',
		...change
	});

	it.each([
		['a closed range', {}, null],
		['one day', { to: '' }, null],
		['special hours', { closed: false, hours: rows(['10:00', '14:00']) }, null],
		['a range ending before it starts', { to: '2026-12-23' }, range_end_before_start],
		['no start date', { from: '' }, invalid_date],
		['a date that does not exist', { from: '2026-02-30' }, invalid_date],
		['no label', { label: '  ' }, 'Bezeichnung: Ungültige Länge'],
		['a label of 51 characters', { label: 'x'.repeat(51) }, 'Bezeichnung: Ungültige Länge'],
		['special hours that overlap', { closed: false, hours: rows(['10:00', '14:00'], ['13:00', '15:00']) }, windows_overlap]
	])('an exception with %s', (_, change, message) => {
		expect(check_exception(exception(change))).toBe(message);
	});

	it.each([
		['0', null],
		['15', null],
		['1440', null],
		['1441', invalid_wake_lead],
		['-5', invalid_wake_lead],
		['1.5', invalid_wake_lead],
		['', invalid_wake_lead]
	])('a wake lead of "%s"', (text, message) => {
		expect(check_wake_lead(text)).toBe(message);
	});

	it('names each faulty day and exception, and flags the whole form', () => {
		const form = new_plan_form();
		expect(check_plan_form(form).any).toBe(false);
		form.week.tue = rows(['09:00', '13:00'], ['12:00', '17:00']);
		form.exceptions = [exception({}), exception({ to: '2026-12-01' })];
		const problems = check_plan_form(form);
		expect(problems).toEqual({ week: { tue: windows_overlap }, exceptions: [null, range_end_before_start], exceptions_overlap: null, wake_lead: null, any: true });
	});

	it.each([
		['apart', [['2026-12-24', '2026-12-26', 'Weihnachten'], ['2026-12-27', '', 'Inventur']], null],
		[
			'sharing the last day',
			[['2026-12-24', '2026-12-26', 'Weihnachten'], ['2026-12-26', '2027-01-06', 'Betriebsferien']],
			'Ausnahmen überschneiden sich: Weihnachten, Betriebsferien'
		],
		[
			'a one-day exception inside a range',
			[['2026-12-20', '2026-12-31', 'Betriebsferien'], ['2026-12-24', '', ' Heiligabend ']],
			'Ausnahmen überschneiden sich: Betriebsferien, Heiligabend'
		],
		['the same day twice', [['2026-12-24', '', 'A'], ['2026-12-24', '2026-12-24', 'B']], 'Ausnahmen überschneiden sich: A, B'],
		// A row that is faulty on its own is named there, not here.
		['one of them unfinished', [['2026-12-24', '2026-12-26', 'Weihnachten'], ['2026-12-25', '', '']], null]
	] as [string, [string, string, string][], string | null][])('exceptions %s', (_, ranges, message) => {
		const rows = ranges.map(([from, to, label]) => exception({ from, to, label }));
		expect(check_exceptions_overlap(rows)).toBe(message);
		const form = { ...new_plan_form(), exceptions: rows };
		expect(check_plan_form(form).any).toBe(message !== null || rows.some((row) => check_exception(row) !== null));
	});

	it('names displays without a MAC only when closing shuts them down', () => {
		expect(no_mac_notice('shutdown', ['Foyer 2', 'Foyer 3'])).toBe('Ohne MAC-Adresse, werden morgens nicht geweckt: Foyer 2, Foyer 3');
		expect(no_mac_notice('shutdown', [])).toBeNull();
		expect(no_mac_notice('blackout', ['Foyer 2'])).toBeNull();
		expect(no_mac_notice('none', ['Foyer 2'])).toBeNull();
	});

	it('offers 15-minute steps, ends up to 24:00', () => {
		expect(time_choices(false)).toHaveLength(96);
		expect(time_choices(false).slice(0, 2)).toEqual(['00:00', '00:15']);
		expect(time_choices(true).at(-1)).toBe('24:00');
		expect(time_choices(true)).not.toContain('00:00');
	});
});

describe('between the form and the stored plan', () => {
	it('writes a plan the controller accepts, windows in order, one-day exceptions as from = to', () => {
		const form = new_plan_form();
		form.week.wed = rows(['13:00', '17:00'], ['09:00', '12:00']);
		form.week.sat = rows(['22:00', '24:00']);
		form.exceptions = [
			{ from: '2026-12-24', to: '2026-12-26', closed: true, hours: rows(['10:00', '12:00']), label: ' Weihnachten ' },
			{ from: '2026-12-31', to: '', closed: false, hours: rows(['10:00', '14:00']), label: 'Silvester' }
		];
		form.wake_lead = ' 20 ';
		form.closing_action = 'blackout';
		const plan = plan_of_form('g1', form);

		expect(plan.week.wed).toEqual([['09:00', '12:00'], ['13:00', '17:00']]);
		expect(plan.exceptions).toEqual([
			{ from: '2026-12-24', to: '2026-12-26', hours: [], label: 'Weihnachten' },
			{ from: '2026-12-31', to: '2026-12-31', hours: [['10:00', '14:00']], label: 'Silvester' }
		]);
		expect(plan).toMatchObject({ group_id: 'g1', enabled: true, wake_lead_minutes: 20, closing_action: 'blackout' });
		expect(weekdays.every((day) => Array.isArray(plan.week[day]))).toBe(true);
		expect(read_schedules_member({ version: 1, plans: [plan], overrides: [] }).state).toBe('valid');

		// And back: the dialog opens with what was saved.
		expect(plan_of_form('g1', plan_form_of(plan))).toEqual(plan);
	});

	it('opens a group without a plan with weekdays 09:00–18:00', () => {
		const form = plan_form_of(null);
		expect(form.week.mon).toEqual(rows(['09:00', '18:00']));
		expect(form.week.sun).toEqual([]);
		expect(form.enabled).toBe(true);
	});
});
