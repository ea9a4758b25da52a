import { describe, expect, it } from 'vitest';
import {
	read_registry_member,
	registry_of,
	with_registry_member,
	type StoredDisplay,
	type StoredGroup,
	type StoredRegistry
} from './registry_document';

const g1: StoredGroup = { id: 'g1', position: 0 };
const g2: StoredGroup = { id: 'g2', position: 1 };
const foyer: StoredDisplay = { id: 'd1', name: 'Foyer', ip: '127.0.0.5', mac: 'D4:81:A6:C4:BF:3F', group_id: 'g1', position: 0 };
const saal: StoredDisplay = { id: 'd2', name: 'Saal', ip: '127.0.0.20', mac: null, group_id: 'g1', position: 1 };
const keller: StoredDisplay = { id: 'd3', name: 'Keller', ip: '127.0.0.9', mac: null, group_id: 'g2', position: 0 };
const registry: StoredRegistry = { version: 1, groups: [g1, g2], displays: [foyer, saal, keller] };

const stored = (value: unknown) => ({ other: { kept: true }, registry: value });
const with_display = (changes: Record<string, unknown>) => stored({ ...registry, displays: [{ ...foyer, ...changes }, saal, keller] });

describe('registry_of', () => {
	it('orders groups, then each group\'s displays, by position and id, and keeps only the stored fields', () => {
		const record = { ...keller, status: 'app_online', preview: { currently_updating: true, url: 'blob:x' } };
		const tied = { ...saal, id: 'd0', name: 'Bühne', position: 0 };
		expect(registry_of([g2, g1], [record, saal, foyer, tied])).toEqual({
			version: 1,
			groups: [g1, g2],
			displays: [tied, foyer, saal, keller]
		});
	});

	it('leaves out what the list does not show: empty groups and displays without a group', () => {
		const lost = { ...saal, group_id: 'gone' };
		expect(registry_of([g1, g2], [foyer, lost])).toEqual({ version: 1, groups: [g1], displays: [foyer] });
	});

	it('keeps a named group without displays, and a name only where there is one', () => {
		const named = { ...g2, name: 'Keller' };
		expect(registry_of([{ ...g1, name: null }, named], [foyer])).toEqual({ version: 1, groups: [g1, named], displays: [foyer] });
	});
});

describe('read_registry_member', () => {
	it.each<[string, unknown]>([
		['null', null],
		['a list', [registry]],
		['a text', 'registry'],
		['a number', 1],
		['an object without the member', { other: 1 }]
	])('finds nothing stored in %s', (_, document) => {
		expect(read_registry_member(document)).toEqual({ state: 'none' });
	});

	const empty: StoredRegistry = { version: 1, groups: [], displays: [] };
	it.each<[string, unknown, StoredRegistry]>([
		['a valid registry among other members', stored(registry), registry],
		[
			'the records in another order, with unknown fields',
			stored({ ...registry, note: 'x', groups: [g2, g1], displays: [keller, { ...saal, status: 'app_online' }, foyer] }),
			registry
		],
		['an empty registry', stored(empty), empty],
		[
			'wake addresses, an unset one as null or absent',
			stored({ ...registry, displays: [{ ...foyer, wake_address: '203.0.113.255' }, { ...saal, wake_address: null }, keller] }),
			{ ...registry, displays: [{ ...foyer, wake_address: '203.0.113.255' }, saal, keller] }
		],
		[
			'group names, an empty named group, and an unset name as null or empty',
			stored({ ...registry, groups: [{ ...g1, name: 'Foyer' }, { ...g2, name: null }, { id: 'g3', position: 2, name: 'Leer' }] }),
			{ ...registry, groups: [{ ...g1, name: 'Foyer' }, g2, { id: 'g3', position: 2, name: 'Leer' }] }
		]
	])('reads %s, in screen order', (_, document, expected) => {
		expect(read_registry_member(document)).toEqual({ state: 'valid', registry: expected, skipped: [], rejected: [], recovered: false });
	});

	it.each<[string, unknown]>([
		['an empty MAC text', ''],
		['a missing MAC field', undefined],
		['a MAC of null', null]
	])('reads %s as no MAC', (_, mac) => {
		const reading = read_registry_member(with_display({ mac }));
		expect(reading).toEqual({ state: 'valid', registry: { ...registry, displays: [{ ...foyer, mac: null }, saal, keller] }, skipped: [], rejected: [], recovered: false });
	});

	it.each<[string, unknown, RegExp]>([
		['the member is no object', stored([registry]), /no object/],
		['an unknown version', stored({ ...registry, version: 2 }), /unknown version 2/],
		['no version', stored({ groups: [], displays: [] }), /unknown version/],
		['displays are no list', stored({ ...registry, displays: {} }), /no list/]
	])('rejects the whole registry when %s', (_, document, reason) => {
		const reading = read_registry_member(document);
		expect(reading.state).toBe('invalid');
		expect(reading.state === 'invalid' && reading.reason).toMatch(reason);
	});

	// Each case spoils Foyer (or its group); everything else must still load.
	it.each<[string, unknown, string, RegExp]>([
		['a fractional position', with_display({ position: 0.5 }), "Bildschirm 'Foyer'", /position/],
		['an empty name', with_display({ name: '  ' }), "Bildschirm 'd1'", /name/],
		['a name of 51 characters', with_display({ name: 'x'.repeat(51) }), `Bildschirm '${'x'.repeat(51)}'`, /name/],
		['a public address', with_display({ ip: '8.8.8.8' }), "Bildschirm 'Foyer'", /address/],
		['a bad MAC address', with_display({ mac: 'D481A6C4BF3F' }), "Bildschirm 'Foyer'", /MAC/],
		['a wake address that is a name', with_display({ wake_address: 'saal.local' }), "Bildschirm 'Foyer'", /wake address/],
		['a multicast wake address', with_display({ wake_address: '224.0.0.1' }), "Bildschirm 'Foyer'", /wake address/],
		['a duplicate display id', with_display({ id: 'd2', name: 'Anders' }), "Bildschirm 'Saal'", /used twice/],
		['a duplicate name', with_display({ name: 'Saal' }), "Bildschirm 'Saal'", /used twice/],
		['a display that is no object', stored({ ...registry, displays: [7, saal, keller] }), 'Bildschirm Nr. 1', /no object/]
	])('skips only the display with %s', (_, document, label, reason) => {
		const reading = read_registry_member(document);
		expect(reading.state).toBe('valid');
		if (reading.state !== 'valid') return;
		expect(reading.skipped).toEqual([{ label, reason: expect.stringMatching(reason) }]);
		expect(reading.registry.displays.length).toBe(2);
		expect(reading.registry.displays.map((display) => display.name)).toContain('Keller');
	});

	it('keeps each display it leaves out, with the reason, beside what the file left out before', () => {
		const earlier = { reason: 'no valid name', entry: { id: 'alt' } };
		const reading = read_registry_member(stored({ ...registry, displays: [7, saal, keller], rejected: [earlier] }));
		expect(reading.state === 'valid' && reading.rejected).toEqual([earlier, { reason: 'no object', entry: 7 }]);
	});

	it.each<[string, unknown]>([
		['a position that is a number in a text', '2'],
		['no position', undefined]
	])('mends a group with %s: it keeps its displays and goes after the others', (_, position) => {
		const reading = read_registry_member(stored({ ...registry, groups: [{ id: 'g1', position }, g2] }));
		expect(reading).toEqual({
			state: 'valid',
			registry: { ...registry, groups: [g2, { id: 'g1', position: 2 }], displays: [keller, foyer, saal] },
			skipped: [],
			rejected: [],
			recovered: false
		});
	});

	it.each<[string, unknown, RegExp | null]>([
		['a group without id', stored({ ...registry, groups: [{ position: 0 }, g2] }), /no id/],
		['a negative position', stored({ ...registry, groups: [{ ...g1, position: -1 }, g2] }), /position/],
		['a position that is a word', stored({ ...registry, groups: [{ ...g1, position: 'eins' }, g2] }), /position/],
		['a group name of 51 characters', stored({ ...registry, groups: [{ ...g1, name: 'x'.repeat(51) }, g2] }), /name/],
		['a group name that is no text', stored({ ...registry, groups: [{ ...g1, name: 7 }, g2] }), /name/],
		['no group of that id', stored({ ...registry, groups: [g2] }), null]
	])('puts the displays of %s into "Wiederhergestellt" and keeps the group in rejected', (_, document, reason) => {
		const reading = read_registry_member(document);
		expect(reading.state).toBe('valid');
		if (reading.state !== 'valid') return;
		expect(reading.recovered).toBe(true);
		const recovered = reading.registry.groups.find((group) => group.name === 'Wiederhergestellt');
		// After every group that was read, the mended ones included.
		expect(recovered).toEqual({ id: 'wiederhergestellt', position: 2, name: 'Wiederhergestellt' });
		expect(reading.registry.displays.filter((display) => display.group_id === recovered?.id).map((display) => display.name)).toEqual([
			'Foyer',
			'Saal'
		]);
		expect(reading.registry.displays.map((display) => display.name)).toContain('Keller');
		if (reason === null) return expect(reading.rejected).toEqual([]);
		expect(reading.skipped).toEqual([{ label: expect.stringMatching(/^Gruppe /), reason: expect.stringMatching(reason) }]);
		expect(reading.rejected).toEqual([{ reason: expect.stringMatching(reason), entry: expect.objectContaining({ position: expect.anything() }) }]);
	});

	it('a second group of the same id is left out, its displays stay with the first', () => {
		const reading = read_registry_member(stored({ ...registry, groups: [g1, { ...g2, id: 'g1' }] }));
		expect(reading.state === 'valid' && reading.skipped).toEqual([{ label: "Gruppe 'g1'", reason: expect.stringMatching(/used twice/) }]);
		expect(reading.state === 'valid' && reading.registry.displays.length).toBe(3);
	});
});

describe('with_registry_member', () => {
	it('replaces the member and keeps every other one', () => {
		const document = { other: { kept: [1, 'zwei'] }, registry: { version: 0 }, zahl: 3 };
		expect(with_registry_member(document, registry)).toEqual({ other: { kept: [1, 'zwei'] }, registry, zahl: 3 });
		expect(document.registry).toEqual({ version: 0 });
	});

	it.each([null, [1, 2], 'text', 7])('starts a fresh object from a document that is none: %j', (document) => {
		expect(with_registry_member(document, registry)).toEqual({ registry });
	});

	it('writes what the reader reads back', () => {
		const document = JSON.parse(JSON.stringify(with_registry_member({ a: 1 }, registry)));
		expect(read_registry_member(document)).toEqual({ state: 'valid', registry, skipped: [], rejected: [], recovered: false });
	});
});
