import { describe, expect, it } from 'vitest';
import {
	all_shown_selected,
	filter_groups,
	matches_filter,
	select_shown,
	type DisplayFacts,
	type DisplayFilter
} from './display_filter';

const foyer: DisplayFacts = { name: 'Foyer Links', ip: '192.0.2.21', mac: 'D4:81:A6:C4:BF:3F', status: 'app_online' };
const saal: DisplayFacts = { name: 'Saal', ip: '192.0.2.3', mac: null, status: 'host_offline' };
const kasse: DisplayFacts = { name: 'Kasse', ip: '127.0.0.5', mac: 'aa-bb-cc-dd-ee-ff', status: 'app_offline' };
const neu: DisplayFacts = { name: 'Neu', ip: '127.0.0.6', mac: null, status: null };

const filter = (text: string, state: DisplayFilter['state'] = 'all'): DisplayFilter => ({ text, state });

describe('matches_filter', () => {
	it.each([
		['', 'all', foyer, true],
		['foyer', 'all', foyer, true], // name, any letter case
		['  links ', 'all', foyer, true],
		['192.0.2.2', 'all', foyer, true], // part of the address
		['192.0.2.2', 'all', saal, false],
		['d4:81', 'all', foyer, true], // MAC as stored
		['d4-81-a6', 'all', foyer, true], // other separators
		['bf3f', 'all', foyer, true],
		['aa:bb', 'all', kasse, true],
		['aa:bb', 'all', saal, false], // no MAC
		['x', 'all', foyer, false],
		['', 'online', foyer, true],
		['', 'online', saal, false],
		['', 'loading', kasse, true],
		['', 'offline', saal, true],
		['', 'offline', neu, false], // not probed yet is not "Offline"
		['saal', 'online', saal, false], // both must hold
		['kasse', 'loading', kasse, true]
	] as const)('"%s" with state %s: %o → %s', (text, state, facts, expected) => {
		expect(matches_filter(facts, filter(text, state), false)).toBe(expected);
	});

	it('"Mit Warnung" takes the displays marked as dropped out, whatever their state', () => {
		expect(matches_filter(saal, filter('', 'warning'), true)).toBe(true);
		expect(matches_filter(saal, filter('', 'warning'), false)).toBe(false);
		expect(matches_filter(saal, filter('kasse', 'warning'), true)).toBe(false);
	});
});

describe('filter_groups', () => {
	const facts = new Map([
		['f', foyer],
		['s', saal],
		['k', kasse]
	]);
	const groups = [
		{ id: 'g1', displays: [{ id: 'f' }, { id: 's' }] },
		{ id: 'g2', displays: [{ id: 'k' }] },
		{ id: 'g3', displays: [] }
	];

	it('shows every group as it is without a filter', () => {
		expect(filter_groups(groups, facts, filter(''), new Set())).toBe(groups);
	});

	it('keeps the matching displays in order and only groups that hold any', () => {
		expect(filter_groups(groups, facts, filter('', 'offline'), new Set())).toEqual([{ id: 'g1', displays: [{ id: 's' }] }]);
		expect(filter_groups(groups, facts, filter('192.0.2'), new Set())).toEqual([
			{ id: 'g1', displays: [{ id: 'f' }, { id: 's' }] }
		]);
		expect(filter_groups(groups, facts, filter('', 'warning'), new Set(['k']))).toEqual([{ id: 'g2', displays: [{ id: 'k' }] }]);
		// a display whose facts are not read yet is not shown while filtering
		expect(filter_groups([{ id: 'g', displays: [{ id: 'x' }] }], facts, filter('a'), new Set())).toEqual([]);
	});
});

describe('selecting what is shown', () => {
	it.each([
		// selected, shown, after, all shown selected before
		[[], ['a', 'b'], ['a', 'b'], false],
		[['x', 'a'], ['a', 'b'], ['a', 'b'], false], // hidden ones leave the selection
		[['x', 'a', 'b'], ['a', 'b'], ['x'], true], // all shown selected: deselects those alone
		[['x'], [], [], false]
	])('%o with %o shown gives %o', (selected, shown, after, all) => {
		expect(all_shown_selected(selected, shown)).toBe(all);
		expect(select_shown(selected, shown)).toEqual(after);
	});
});
