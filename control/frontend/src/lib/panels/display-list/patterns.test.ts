import { describe, expect, it } from 'vitest';
import { check_address, check_display_name, check_mac, check_wake_address } from './patterns';

describe('check_address', () => {
	it.each([
		['192.168.1.20', true],
		['10.0.0.1', true],
		['172.31.255.255', true],
		['172.16.0.0', true],
		['127.0.0.1', true],
		['10.255.0.1', true],
		// a two-digit byte may start with 0, a three-digit one must be 100-255
		['192.168.01.5', true],
		['192.168.001.5', false],
		['192.168.1.256', false],
		['172.32.0.1', false],
		['172.15.0.1', false],
		['192.169.0.1', false],
		['8.8.8.8', false],
		['11.0.0.1', false],
		['10.0.0', false],
		['10.0.0.1.2', false],
		[' 10.0.0.1', false],
		['10.0.0.1/8', false],
		['', false]
	])('%s → %s', (address, valid) => {
		expect(check_address(address)).toEqual([valid, valid ? 'Gültige IP-Adresse' : 'Ungültige IP-Adresse']);
	});
});

describe('check_mac', () => {
	it.each([
		['', true, 'Keine MAC-Adresse (WOL deaktiviert)'],
		['D4:81:A6:C4:BF:3F', true, 'Gültige MAC-Adresse'],
		['d4-81-a6-c4-bf-3f', true, 'Gültige MAC-Adresse'],
		['D4:81-A6:C4-BF:3F', true, 'Gültige MAC-Adresse'],
		['D481A6C4BF3F', false, 'Ungültige MAC-Adresse'],
		['D4:81:A6:C4:BF', false, 'Ungültige MAC-Adresse'],
		['D4:81:A6:C4:BF:3F:00', false, 'Ungültige MAC-Adresse'],
		['G4:81:A6:C4:BF:3F', false, 'Ungültige MAC-Adresse'],
		['D4.81.A6.C4.BF.3F', false, 'Ungültige MAC-Adresse'],
		['D4:81:A6:C4:BF:3F:', false, 'Ungültige MAC-Adresse']
	])('"%s" → %s', (mac, valid, message) => {
		expect(check_mac(mac)).toEqual([valid, message]);
	});
});

describe('check_wake_address', () => {
	// Whatever the controller sends packets to: any plain IPv4 address, as
	// another subnet's broadcast address lies outside the displays' ranges.
	it.each<[string, boolean, string]>([
		['', true, 'Keine Weckadresse (Broadcast im eigenen Netz)'],
		['203.0.113.255', true, 'Gültige IP-Adresse'],
		['198.51.100.7', true, 'Gültige IP-Adresse'],
		['255.255.255.255', true, 'Gültige IP-Adresse'],
		['0.0.0.0', false, 'Ungültige IP-Adresse'],
		['224.0.0.1', false, 'Ungültige IP-Adresse'],
		['239.255.255.250', false, 'Ungültige IP-Adresse'],
		['203.0.113.256', false, 'Ungültige IP-Adresse'],
		['203.0.113.07', false, 'Ungültige IP-Adresse'],
		['203.0.113', false, 'Ungültige IP-Adresse'],
		['display.local', false, 'Ungültige IP-Adresse'],
		['::1', false, 'Ungültige IP-Adresse']
	])('%j → %s', (address, valid, message) => {
		expect(check_wake_address(address)).toEqual([valid, message]);
	});
});

describe('check_display_name', () => {
	const taken = new Set(['Beamer vorne links', 'Foyer']);
	const name_exists = async (name: string) => taken.has(name);

	it.each([
		// [name, name of the edited display (null: adding), answer]
		['Beamer hinten', null, [true, 'Gültiger Name']],
		['x'.repeat(50), null, [true, 'Gültiger Name']],
		['x'.repeat(51), null, [false, 'Ungültige Länge']],
		// the field hands the text over trimmed: blanks only arrive empty
		['', null, [false, 'Ungültige Länge']],
		['Foyer', null, [false, 'Name bereits verwendet']],
		// keeping the edited display's own name is fine, another taken one is not
		['Foyer', 'Foyer', [true, 'Gültiger Name']],
		['Beamer vorne links', 'Foyer', [false, 'Name bereits verwendet']],
		['', 'Foyer', [false, 'Ungültige Länge']],
		// the comparison is exact: another case is another name
		['foyer', null, [true, 'Gültiger Name']]
	] as const)('"%s" (editing %s) → %j', async (name, current, answer) => {
		expect(await check_display_name(name, current, name_exists)).toEqual(answer);
	});
});
