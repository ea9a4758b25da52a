// The checks of the display dialog. The texts are what the validated inputs
// show beside their titles.

import type { CheckAnswer } from '$lib/components/input/validation';

/** Dotted IPv4 in the private and loopback ranges only (10/8, 127/8, 192.168/16, 172.16/12). */
export const address_pattern =
	/^(?:(?:10|127)\.(?:25[0-5]|2[0-4]\d|1?\d?\d)\.(?:25[0-5]|2[0-4]\d|1?\d?\d)\.(?:25[0-5]|2[0-4]\d|1?\d?\d)|192\.168\.(?:25[0-5]|2[0-4]\d|1?\d?\d)\.(?:25[0-5]|2[0-4]\d|1?\d?\d)|172\.(?:1[6-9]|2\d|3[0-1])\.(?:25[0-5]|2[0-4]\d|1?\d?\d)\.(?:25[0-5]|2[0-4]\d|1?\d?\d))$/;

/** Six hex pairs in either case, ":" or "-" between them (mixed is fine). */
export const mac_pattern = /^([0-9A-Fa-f]{2}[:-]){5}([0-9A-Fa-f]{2})$/;

/** Any dotted IPv4 address, no leading zeros. */
export const ipv4_pattern = /^(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(?:\.(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;

export const max_name_length = 50;

export const valid_name = 'Gültiger Name';
export const invalid_name_length = 'Ungültige Länge';
export const name_taken = 'Name bereits verwendet';
export const valid_address = 'Gültige IP-Adresse';
export const invalid_address = 'Ungültige IP-Adresse';
export const no_mac = 'Keine MAC-Adresse (WOL deaktiviert)';
export const valid_mac = 'Gültige MAC-Adresse';
export const invalid_mac = 'Ungültige MAC-Adresse';
export const no_wake_address = 'Keine Weckadresse (Broadcast im eigenen Netz)';

/**
 * `current_name` is the edited display's name as stored now (null when
 * adding): keeping it is always allowed, although it "exists".
 */
export async function check_display_name(
	name: string,
	current_name: string | null,
	name_exists: (name: string) => Promise<boolean>
): Promise<CheckAnswer> {
	if (current_name !== null && name === current_name) return [true, valid_name];
	if (name.length === 0 || name.length > max_name_length) return [false, invalid_name_length];
	if (await name_exists(name)) return [false, name_taken];
	return [true, valid_name];
}

export function check_address(address: string): CheckAnswer {
	return address_pattern.test(address) ? [true, valid_address] : [false, invalid_address];
}

export function check_mac(mac: string): CheckAnswer {
	if (mac === '') return [true, no_mac];
	return mac_pattern.test(mac) ? [true, valid_mac] : [false, invalid_mac];
}

/**
 * A wake address: a plain IPv4 address a magic packet can go to, such as
 * another subnet's broadcast address; never the unspecified address or a
 * multicast group, which the controller refuses too. Empty: none.
 */
export function check_wake_address(address: string): CheckAnswer {
	if (address === '') return [true, no_wake_address];
	if (!ipv4_pattern.test(address) || address === '0.0.0.0') return [false, invalid_address];
	const first = Number(address.split('.')[0]);
	if (first >= 224 && first <= 239) return [false, invalid_address];
	return [true, valid_address];
}
