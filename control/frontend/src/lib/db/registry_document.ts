// The display registry as the controller's storage document keeps it across
// program starts: the member "registry" holds the groups and displays
// without their per-run state (status, preview).

import { address_pattern, check_wake_address, mac_pattern, max_name_length } from '$lib/panels/display-list/patterns';
import type { DisplayGroupRecord, DisplayRecord } from './database';

export const registry_member = 'registry';
export const registry_version = 1;

export type StoredGroup = Pick<DisplayGroupRecord, 'id' | 'position'> & {
	/** Optional: files written before groups had names lack it. */
	name?: string | null;
};
export type StoredDisplay = Pick<DisplayRecord, 'id' | 'name' | 'ip' | 'mac' | 'group_id' | 'position'> & {
	/** Optional: files written before displays had one lack it. */
	wake_address?: string | null;
};

export interface StoredRegistry {
	version: typeof registry_version;
	groups: StoredGroup[];
	displays: StoredDisplay[];
}

/** An entry of the stored registry that was not loaded: what to call it in the warning, and why. */
export interface SkippedEntry {
	label: string;
	reason: string;
}

export type RegistryReading =
	| { state: 'none' }
	| { state: 'invalid'; reason: string }
	| { state: 'valid'; registry: StoredRegistry; skipped: SkippedEntry[] };

const by_position_then_id = (a: { position: number; id: string }, b: { position: number; id: string }) =>
	a.position - b.position || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/**
 * The registry in screen order, one fixed shape per state, so that two
 * registries are equal exactly when their JSON texts are. Only what the list
 * shows is kept: an unnamed group without displays and a display without
 * its group are left out.
 */
export function registry_of(
	groups: readonly StoredGroup[],
	displays: readonly StoredDisplay[]
): StoredRegistry {
	const ordered_groups = [...groups].sort(by_position_then_id);
	const ordered_displays = ordered_groups.flatMap((group) =>
		displays
			.filter((display) => display.group_id === group.id)
			.sort(by_position_then_id)
			// A wake address only where there is one: lists without any stay
			// as they were written before displays had one.
			.map(({ id, name, ip, mac, wake_address, group_id, position }) => ({
				id,
				name,
				ip,
				mac,
				...(wake_address ? { wake_address } : {}),
				group_id,
				position
			}))
	);
	const held = new Set(ordered_displays.map((display) => display.group_id));
	return {
		version: registry_version,
		groups: ordered_groups
			.filter((group) => held.has(group.id) || group.name)
			// A name only where there is one: lists without any stay as they were.
			.map(({ id, position, name }) => ({ id, position, ...(name ? { name } : {}) })),
		displays: ordered_displays
	};
}

function is_object(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const is_position = (value: unknown) => Number.isSafeInteger(value) && (value as number) >= 0;
const is_id = (value: unknown) => typeof value === 'string' && value.length > 0;

function group_problem(group: Record<string, unknown>): string | null {
	if (!is_id(group.id)) return 'no id';
	if (!is_position(group.position)) return 'no valid position';
	if (stored_group_name(group.name) === undefined) return 'no valid name';
	return null;
}

// Optional; files written before groups had names lack it.
function stored_group_name(name: unknown): string | null | undefined {
	if (name === undefined || name === null || name === '') return null;
	return typeof name === 'string' && name.trim().length > 0 && name.length <= max_name_length ? name : undefined;
}

// A hand-edited file may say "no MAC" as an empty text or by leaving it out.
function stored_mac(mac: unknown): string | null | undefined {
	if (mac === undefined || mac === null || mac === '') return null;
	return typeof mac === 'string' && mac_pattern.test(mac) ? mac : undefined;
}

// Optional; files written before displays had one lack it.
function stored_wake_address(address: unknown): string | null | undefined {
	if (address === undefined || address === null || address === '') return null;
	return typeof address === 'string' && check_wake_address(address)[0] ? address : undefined;
}

function display_problem(display: Record<string, unknown>): string | null {
	const { id, name, ip, mac, wake_address, group_id, position } = display;
	if (!is_id(id)) return 'no id';
	if (typeof name !== 'string' || name.trim().length === 0 || name.length > max_name_length) return 'no valid name';
	// The same addresses the display dialog admits: a hand-edited file must
	// not make the controller probe what an operator could never add.
	if (typeof ip !== 'string' || !address_pattern.test(ip)) return 'no valid address';
	if (stored_mac(mac) === undefined) return 'no valid MAC address';
	if (stored_wake_address(wake_address) === undefined) return 'no valid wake address';
	if (!is_id(group_id)) return 'no group';
	if (!is_position(position)) return 'no valid position';
	return null;
}

function group_label(group: unknown, index: number): string {
	const id = is_object(group) && is_id(group.id) ? String(group.id) : `Nr. ${index + 1}`;
	return `Gruppe '${id}'`;
}

function display_label(display: unknown, index: number): string {
	if (is_object(display) && typeof display.name === 'string' && display.name.trim() !== '') {
		return `Bildschirm '${display.name}'`;
	}
	if (is_object(display) && is_id(display.id)) return `Bildschirm '${String(display.id)}'`;
	return `Bildschirm Nr. ${index + 1}`;
}

/**
 * Judges the member "registry" of a storage document; any other content
 * means nothing is stored. One bad entry doesn't cost the others: every
 * valid group and display is read, the rest is listed in `skipped`.
 */
export function read_registry_member(document: unknown): RegistryReading {
	if (!is_object(document) || !(registry_member in document)) return { state: 'none' };
	const invalid = (reason: string): RegistryReading => ({ state: 'invalid', reason });
	const registry = document[registry_member];
	if (!is_object(registry)) return invalid('the registry is no object');
	if (registry.version !== registry_version) return invalid(`unknown version ${JSON.stringify(registry.version)}`);
	const { groups, displays } = registry;
	if (!Array.isArray(groups) || !Array.isArray(displays)) return invalid('groups or displays are no list');

	const skipped: SkippedEntry[] = [];
	const valid_groups: StoredGroup[] = [];
	groups.forEach((group: unknown, index) => {
		const reason = !is_object(group)
			? 'no object'
			: (group_problem(group) ??
				(valid_groups.some((other) => other.id === group.id) ? `id ${JSON.stringify(group.id)} is used twice` : null));
		if (reason !== null) skipped.push({ label: group_label(group, index), reason });
		else {
			const { id, position } = group as StoredGroup;
			const name = stored_group_name((group as StoredGroup).name);
			valid_groups.push({ id, position, ...(name ? { name } : {}) });
		}
	});

	const group_ids = new Set(valid_groups.map((group) => group.id));
	const valid_displays: StoredDisplay[] = [];
	displays.forEach((display: unknown, index) => {
		let reason = !is_object(display) ? 'no object' : display_problem(display);
		if (reason === null) {
			const candidate = display as StoredDisplay;
			if (valid_displays.some((other) => other.id === candidate.id)) reason = `id ${JSON.stringify(candidate.id)} is used twice`;
			else if (valid_displays.some((other) => other.name === candidate.name)) reason = 'its name is used twice';
			else if (!group_ids.has(candidate.group_id)) reason = 'it belongs to no stored group';
		}
		if (reason !== null) {
			skipped.push({ label: display_label(display, index), reason });
			return;
		}
		const { id, name, ip, mac, group_id, position } = display as StoredDisplay;
		const wake_address = stored_wake_address((display as StoredDisplay).wake_address);
		valid_displays.push({ id, name, ip, mac: stored_mac(mac) ?? null, ...(wake_address ? { wake_address } : {}), group_id, position });
	});
	return { state: 'valid', registry: registry_of(valid_groups, valid_displays), skipped };
}

/** The document with its member "registry" replaced; every other member is kept. */
export function with_registry_member(document: unknown, registry: StoredRegistry): Record<string, unknown> {
	// A document that is no object has no members to keep.
	return { ...(is_object(document) ? document : {}), [registry_member]: registry };
}
