// Folding this window's changes of the registry into a newer stored one, for
// when another window (or another browser profile) saved in between.

import { max_name_length } from '$lib/panels/display-list/patterns';
import { registry_of, type StoredDisplay, type StoredGroup, type StoredRegistry } from './registry_document';

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * Entry by entry, keyed by id: what this window added, edited, moved or
 * deleted since `base` is applied to `theirs`; everything else is theirs.
 * An entry deleted on one side and changed on the other stays, changed.
 */
export function merge_entries<T extends { id: string }>(base: readonly T[], mine: readonly T[], theirs: readonly T[]): T[] {
	const base_by_id = new Map(base.map((entry) => [entry.id, entry]));
	const mine_by_id = new Map(mine.map((entry) => [entry.id, entry]));
	const merged = new Map<string, T>();
	for (const their of theirs) {
		const before = base_by_id.get(their.id);
		const my = mine_by_id.get(their.id);
		if (before === undefined) merged.set(their.id, my ?? their); // theirs is new (or both added it)
		else if (my === undefined) {
			// Deleted here: gone unless they changed it meanwhile.
			if (!same(before, their)) merged.set(their.id, their);
		} else merged.set(their.id, same(my, before) ? their : my);
	}
	for (const my of mine) {
		if (merged.has(my.id)) continue;
		const before = base_by_id.get(my.id);
		// Added here, or deleted there after a change here.
		if (before === undefined || !same(before, my)) merged.set(my.id, my);
	}
	return [...merged.values()];
}

/** A name not used by any of `taken`: "Foyer (2)", "Foyer (3)", … */
function free_name(name: string, taken: ReadonlySet<string>): string {
	for (let number = 2; ; number++) {
		const suffix = ` (${number})`;
		const candidate = `${name.slice(0, max_name_length - suffix.length)}${suffix}`;
		if (!taken.has(candidate)) return candidate;
	}
}

/**
 * Three-way merge of the registry: `base` is what this window last read or
 * saved (null when it never read one), `mine` what it shows now, `theirs`
 * the newer stored registry (null when there is none). Names stay unique:
 * a display this window named like one of theirs gets a number.
 */
export function merge_registries(
	base: StoredRegistry | null,
	mine: StoredRegistry,
	theirs: StoredRegistry | null
): StoredRegistry {
	// Nothing usable stored: this window's registry is all there is.
	if (theirs === null) return registry_of(mine.groups, mine.displays);
	const groups = merge_entries<StoredGroup>(base?.groups ?? [], mine.groups, theirs.groups);
	const displays = merge_entries<StoredDisplay>(base?.displays ?? [], mine.displays, theirs.displays);

	// A display whose group the other side removed keeps a group: its own one, at the end.
	const group_ids = new Set(groups.map((group) => group.id));
	let last = Math.max(-1, ...groups.map((group) => group.position));
	for (const display of displays) {
		if (group_ids.has(display.group_id)) continue;
		groups.push({ id: display.group_id, position: ++last });
		group_ids.add(display.group_id);
	}

	const their_ids = new Set(theirs.displays.map((display) => display.id));
	const taken = new Set(displays.filter((display) => their_ids.has(display.id)).map((display) => display.name));
	const named = displays.map((display) => {
		if (their_ids.has(display.id)) return display;
		const name = taken.has(display.name) ? free_name(display.name, taken) : display.name;
		taken.add(name);
		return name === display.name ? display : { ...display, name };
	});
	// A display this window added where one of theirs stands now goes after
	// the group's last one, not into a tie that the random ids would decide.
	const placed = named.map((display) => ({ ...display }));
	for (const display of placed) {
		if (their_ids.has(display.id)) continue;
		const others = placed.filter((other) => other !== display && other.group_id === display.group_id);
		if (others.some((other) => other.position === display.position)) {
			display.position = Math.max(...others.map((other) => other.position)) + 1;
		}
	}
	return registry_of(groups, placed);
}
