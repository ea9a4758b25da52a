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

/**
 * What the list left out of a stored registry, kept in the file under
 * "registry"."rejected" with the reason, until the operator deletes it there.
 */
export interface RejectedEntry {
	reason: string;
	entry: unknown;
}

/** The group that takes the displays of a stored group that could not be mended. */
export const recovered_group_name = 'Wiederhergestellt';

export type RegistryReading =
	| { state: 'none' }
	| { state: 'invalid'; reason: string }
	| {
			state: 'valid';
			registry: StoredRegistry;
			/** Left out in this reading, for the warning. */
			skipped: SkippedEntry[];
			/** Everything left out: in this reading and in earlier ones (kept as the file has it). */
			rejected: RejectedEntry[];
			/** Displays whose group is gone were put into the group "Wiederhergestellt". */
			recovered: boolean;
	  };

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

// A group's position as the rule mends it: a whole number written as a text
// counts; a missing one is placed later (null); anything else is no position.
function mended_position(position: unknown): number | null | undefined {
	if (position === undefined || position === null) return null;
	if (typeof position === 'string' && /^\d{1,9}$/.test(position.trim())) return Number(position.trim());
	return is_position(position) ? (position as number) : undefined;
}

function group_problem(group: Record<string, unknown>): string | null {
	if (!is_id(group.id)) return 'no id';
	if (mended_position(group.position) === undefined) return 'no valid position';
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
	if (group_id !== undefined && typeof group_id !== 'string') return 'no valid group';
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
 * means nothing is stored. One bad entry doesn't cost the others: a group
 * whose position is a number in a text, or missing, is mended (a missing one
 * goes after the others); the displays of a group beyond mending go into a
 * group "Wiederhergestellt"; a display is only left out for a fault of its
 * own. What is left out is listed in `skipped` and kept in `rejected`.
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
	const rejected: RejectedEntry[] = earlier_rejected(registry.rejected);
	const leave_out = (label: string, entry: unknown, reason: string) => {
		skipped.push({ label, reason });
		rejected.push({ reason, entry });
	};

	const valid_groups: StoredGroup[] = [];
	const unplaced: StoredGroup[] = [];
	groups.forEach((group: unknown, index) => {
		const reason = !is_object(group)
			? 'no object'
			: (group_problem(group) ??
				(valid_groups.some((other) => other.id === group.id) ? `id ${JSON.stringify(group.id)} is used twice` : null));
		if (reason !== null) return leave_out(group_label(group, index), group, reason);
		const { id } = group as StoredGroup;
		const position = mended_position((group as Record<string, unknown>).position);
		const name = stored_group_name((group as StoredGroup).name);
		const kept: StoredGroup = { id, position: position ?? 0, ...(name ? { name } : {}) };
		valid_groups.push(kept);
		if (position === null) unplaced.push(kept);
	});
	let next = Math.max(-1, ...valid_groups.filter((group) => !unplaced.includes(group)).map((group) => group.position)) + 1;
	for (const group of unplaced) group.position = next++;

	const group_ids = new Set(valid_groups.map((group) => group.id));
	let recovered: StoredGroup | null = null;
	const valid_displays: StoredDisplay[] = [];
	displays.forEach((display: unknown, index) => {
		let reason = !is_object(display) ? 'no object' : display_problem(display);
		if (reason === null) {
			const candidate = display as StoredDisplay;
			if (valid_displays.some((other) => other.id === candidate.id)) reason = `id ${JSON.stringify(candidate.id)} is used twice`;
			else if (valid_displays.some((other) => other.name === candidate.name)) reason = 'its name is used twice';
		}
		if (reason !== null) return leave_out(display_label(display, index), display, reason);
		const { id, name, ip, mac, position } = display as StoredDisplay;
		let { group_id } = display as StoredDisplay;
		// Its group is gone: not the display's fault.
		if (!group_ids.has(group_id)) {
			recovered ??= recovered_group(valid_groups, next++);
			group_id = recovered.id;
		}
		const wake_address = stored_wake_address((display as StoredDisplay).wake_address);
		valid_displays.push({ id, name, ip, mac: stored_mac(mac) ?? null, ...(wake_address ? { wake_address } : {}), group_id, position });
	});
	if (recovered !== null) valid_groups.push(recovered);
	return { state: 'valid', registry: registry_of(valid_groups, valid_displays), skipped, rejected, recovered: recovered !== null };
}

// The same id for the same file in every window, so their saves agree.
function recovered_group(groups: readonly StoredGroup[], position: number): StoredGroup {
	let id = 'wiederhergestellt';
	for (let number = 2; groups.some((group) => group.id === id); number++) id = `wiederhergestellt-${number}`;
	return { id, position, name: recovered_group_name };
}

// What an earlier reading left out stays as the file has it.
function earlier_rejected(value: unknown): RejectedEntry[] {
	if (value === undefined) return [];
	if (!Array.isArray(value)) return [{ reason: 'rejected is no list', entry: value }];
	return value.map((entry) =>
		is_object(entry) && typeof entry.reason === 'string' && 'entry' in entry
			? { reason: entry.reason, entry: entry.entry }
			: { reason: 'unknown', entry }
	);
}

/** The registry with what was left out of it, as the file keeps it. */
export function with_rejected(registry: StoredRegistry, rejected: readonly RejectedEntry[]): StoredRegistry & { rejected?: RejectedEntry[] } {
	return rejected.length === 0 ? registry : { ...registry, rejected: [...rejected] };
}

/** The document with its member "registry" replaced; every other member is kept. */
export function with_registry_member(document: unknown, registry: StoredRegistry): Record<string, unknown> {
	// A document that is no object has no members to keep.
	return { ...(is_object(document) ? document : {}), [registry_member]: registry };
}
