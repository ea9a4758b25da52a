import { describe, expect, it } from 'vitest';
import type { StoredDisplay, StoredRegistry } from './registry_document';
import { merge_registries } from './registry_merge';

const display = (id: string, name: string, group_id = 'g1', position = 0): StoredDisplay => ({
	id,
	name,
	ip: '127.0.0.2',
	mac: null,
	group_id,
	position
});
const registry = (...displays: StoredDisplay[]): StoredRegistry => ({
	version: 1,
	groups: [...new Set(displays.map((d) => d.group_id))].sort().map((id, position) => ({ id, position })),
	displays
});
const names = (merged: StoredRegistry) => merged.displays.map((d) => `${d.group_id}:${d.name}`);

const foyer = display('d1', 'Foyer');
const saal = display('d2', 'Saal', 'g1', 1);
const base = registry(foyer, saal);

describe('merge_registries', () => {
	it.each<[string, StoredRegistry, StoredRegistry, string[]]>([
		['both added a display', registry(foyer, saal, display('m', 'Mein', 'g1', 2)), registry(foyer, saal, display('t', 'Dein', 'g1', 2)), ['g1:Foyer', 'g1:Saal', 'g1:Dein', 'g1:Mein']],
		['this window deleted one, the other added one', registry(foyer), registry(foyer, saal, display('t', 'Dein', 'g1', 2)), ['g1:Foyer', 'g1:Dein']],
		['the other deleted one, this window added one', registry(foyer, saal, display('m', 'Mein', 'g1', 2)), registry(saal), ['g1:Saal', 'g1:Mein']],
		['this window renamed one, the other moved another', registry({ ...foyer, name: 'Eingang' }, saal), registry(foyer, { ...saal, group_id: 'g2', position: 0 }), ['g1:Eingang', 'g2:Saal']],
		['both changed the same display: this window wins', registry({ ...foyer, name: 'Eingang' }, saal), registry({ ...foyer, name: 'Halle' }, saal), ['g1:Eingang', 'g1:Saal']],
		['the other deleted what this window edited: it stays', registry({ ...foyer, name: 'Eingang' }, saal), registry(saal), ['g1:Eingang', 'g1:Saal']],
		['this window deleted what the other edited: it stays', registry(saal), registry({ ...foyer, name: 'Halle' }, saal), ['g1:Halle', 'g1:Saal']]
	])('%s', (_, mine, theirs, expected) => {
		expect(names(merge_registries(base, mine, theirs))).toEqual(expected);
	});

	it('keeps a display added here in a group the other window removed', () => {
		const mine = registry(foyer, saal, display('m', 'Mein', 'g9', 0));
		const theirs = registry(foyer, saal);
		const merged = merge_registries(base, mine, { ...theirs, groups: theirs.groups });
		expect(names(merged)).toEqual(['g1:Foyer', 'g1:Saal', 'g9:Mein']);
	});

	it('numbers a name this window added that the other window uses already', () => {
		const mine = registry(foyer, saal, display('m', 'Neu', 'g1', 2));
		const theirs = registry(foyer, saal, display('t', 'Neu', 'g1', 2));
		expect(names(merge_registries(base, mine, theirs))).toEqual(['g1:Foyer', 'g1:Saal', 'g1:Neu', 'g1:Neu (2)']);
	});

	it('puts a display added here after theirs when both took the same place, whatever the ids', () => {
		const mine = registry(foyer, saal, display('a', 'Mein', 'g1', 2));
		const theirs = registry(foyer, saal, display('z', 'Dein', 'g1', 2));
		expect(names(merge_registries(base, mine, theirs))).toEqual(['g1:Foyer', 'g1:Saal', 'g1:Dein', 'g1:Mein']);
	});

	it('without a known base, adds this window\'s displays to theirs and deletes nothing', () => {
		expect(names(merge_registries(null, registry(display('m', 'Mein')), registry(foyer, saal)))).toEqual(['g1:Foyer', 'g1:Saal', 'g1:Mein']);
	});

	it('takes this window\'s registry when nothing valid is stored', () => {
		expect(merge_registries(base, registry(foyer), null)).toEqual(registry(foyer));
	});
});
