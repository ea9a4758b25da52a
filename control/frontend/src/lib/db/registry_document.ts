// The display registry as the controller's storage document keeps it across
// program starts: the member "registry" holds the groups and displays
// without their per-run state (status, preview).

import { address_pattern, check_wake_address, mac_pattern, max_name_length } from '$lib/panels/display-list/patterns';
import type { DisplayGroupRecord, DisplayRecord } from './database';

export const registry_member = 'registry';
export const registry_version = 1;

export type StoredGroup = Pick<DisplayGroupRecord, 'id' | 'position'>;
export type StoredDisplay = Pick<DisplayRecord, 'id' | 'name' | 'ip' | 'mac' | 'group_id' | 'position'> & {
	/** Optional: files written before displays had one lack it. */
	wake_address?: string | null;
};

export interface StoredRegistry {
	version: typeof registry_version;
	groups: StoredGroup[];
	displays: StoredDisplay[];
}

export type RegistryReading =
	| { state: 'none' }
	| { state: 'invalid'; reason: string }
	| { state: 'valid'; registry: StoredRegistry };

const by_position_then_id = (a: { position: number; id: string }, b: { position: number; id: string }) =>
	a.position - b.position || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/**
 * The registry in screen order, one fixed shape per state, so that two
 * registries are equal exactly when their JSON texts are. Only what the list
 * shows is kept: a group without displays and a display without its group
 * are left out.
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
		groups: ordered_groups.filter((group) => held.has(group.id)).map(({ id, position }) => ({ id, position })),
		displays: ordered_displays
	};
}

function is_object(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const is_position = (value: unknown) => Number.isSafeInteger(value) && (value as number) >= 0;
const is_id = (value: unknown) => typeof value === 'string' && value.length > 0;

function group_problem(group: unknown): string | null {
	if (!is_object(group)) return 'a group is no object';
	if (!is_id(group.id)) return 'a group has no id';
	if (!is_position(group.position)) return `group ${String(group.id)} has no valid position`;
	return null;
}

function display_problem(display: unknown): string | null {
	if (!is_object(display)) return 'a display is no object';
	const { id, name, ip, mac, wake_address, group_id, position } = display;
	if (!is_id(id)) return 'a display has no id';
	if (typeof name !== 'string' || name.trim().length === 0 || name.length > max_name_length) {
		return `display ${id} has no valid name`;
	}
	// The same addresses the display dialog admits: a hand-edited file must
	// not make the controller probe what an operator could never add.
	if (typeof ip !== 'string' || !address_pattern.test(ip)) return `display ${id} has no valid address`;
	if (mac !== null && (typeof mac !== 'string' || !mac_pattern.test(mac))) return `display ${id} has no valid MAC address`;
	if (wake_address !== undefined && wake_address !== null) {
		if (typeof wake_address !== 'string' || wake_address === '' || !check_wake_address(wake_address)[0]) {
			return `display ${id} has no valid wake address`;
		}
	}
	if (!is_id(group_id)) return `display ${id} has no group`;
	if (!is_position(position)) return `display ${id} has no valid position`;
	return null;
}

function first_duplicate(values: readonly string[]): string | null {
	const seen = new Set<string>();
	for (const value of values) {
		if (seen.has(value)) return value;
		seen.add(value);
	}
	return null;
}

/** Judges the member "registry" of a storage document; any other content means nothing is stored. */
export function read_registry_member(document: unknown): RegistryReading {
	if (!is_object(document) || !(registry_member in document)) return { state: 'none' };
	const invalid = (reason: string): RegistryReading => ({ state: 'invalid', reason });
	const registry = document[registry_member];
	if (!is_object(registry)) return invalid('the registry is no object');
	if (registry.version !== registry_version) return invalid(`unknown version ${JSON.stringify(registry.version)}`);
	const { groups, displays } = registry;
	if (!Array.isArray(groups) || !Array.isArray(displays)) return invalid('groups or displays are no list');
	const problem = groups.map(group_problem).find((p) => p !== null) ?? displays.map(display_problem).find((p) => p !== null);
	if (problem) return invalid(problem);

	const valid_groups = groups as StoredGroup[];
	const valid_displays = displays as StoredDisplay[];
	const group_ids = valid_groups.map((group) => group.id);
	const duplicate =
		first_duplicate(group_ids) ??
		first_duplicate(valid_displays.map((display) => display.id)) ??
		first_duplicate(valid_displays.map((display) => display.name));
	if (duplicate !== null) return invalid(`${JSON.stringify(duplicate)} is used twice`);
	const orphan = valid_displays.find((display) => !group_ids.includes(display.group_id));
	if (orphan) return invalid(`display ${orphan.id} belongs to no stored group`);
	return { state: 'valid', registry: registry_of(valid_groups, valid_displays) };
}

/** The document with its member "registry" replaced; every other member is kept. */
export function with_registry_member(document: unknown, registry: StoredRegistry): Record<string, unknown> {
	// A document that is no object has no members to keep.
	return { ...(is_object(document) ? document : {}), [registry_member]: registry };
}
