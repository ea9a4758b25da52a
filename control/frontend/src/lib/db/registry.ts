import { get } from 'svelte/store';
import type { DisplayStatus } from '$lib/api/status';
import { local_displays, selected_display_ids, type DisplayIdGroup } from '$lib/stores/displays';
import { update_selection } from '$lib/stores/selection';
import { db, type DisplayGroupRecord, type DisplayRecord } from './database';
import { forget_display_files } from './file_cache';

export async function display_name_exists(name: string): Promise<boolean> {
	return (await db.displays.where('name').equals(name).count()) > 0;
}

export async function all_display_names(): Promise<Set<string>> {
	return new Set((await db.displays.toArray()).map((display) => display.name));
}

/** Every display in list order, for an export. */
export async function displays_in_list_order(): Promise<{ display: DisplayRecord; group: DisplayGroupRecord; group_index: number }[]> {
	const groups = await list_display_groups();
	const by_id = new Map((await db.displays.toArray()).map((display) => [display.id, display]));
	return (await build_display_id_groups()).flatMap((entry, group_index) =>
		entry.displays.map(({ id }) => ({ display: by_id.get(id)!, group: groups[group_index], group_index }))
	);
}

export async function get_display(id: string): Promise<DisplayRecord | null> {
	return (await db.displays.get(id)) ?? null;
}

/** The records of these ids in one read, null where there is none. */
export async function get_displays(ids: readonly string[]): Promise<(DisplayRecord | null)[]> {
	return (await db.displays.bulkGet([...ids])).map((display) => display ?? null);
}

/** The displays' names, joined by commas; an id whose display is gone stands for itself. */
export async function joined_display_names(ids: readonly string[]): Promise<string> {
	const displays = await get_displays(ids);
	return displays.map((display, i) => display?.name ?? ids[i]).join(', ');
}

function displays_of_group(group_id: string): Promise<DisplayRecord[]> {
	// Screen order: position first, ids break ties like the position index does.
	return db.displays
		.where('group_id')
		.equals(group_id)
		.toArray()
		.then((displays) =>
			displays.sort((a, b) => a.position - b.position || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
		);
}

/** Returns the new display's id, or null when the name is taken. */
export function add_display(
	ip: string,
	mac: string | null,
	name: string,
	status: DisplayStatus | null,
	wake_address: string | null = null,
	group_id: string | null = null
): Promise<string | null> {
	// One transaction, so two quick adds can neither both pass the name check
	// nor both create a first group.
	return db.transaction('rw', db.displays, db.display_groups, async () => {
		if (await display_name_exists(name)) return null;
		const id = crypto.randomUUID();
		// The chosen group while it exists, else the first one.
		let group = (group_id === null ? undefined : await db.display_groups.get(group_id)) ?? (await db.display_groups.orderBy('position').first());
		if (group === undefined) {
			group = { id: crypto.randomUUID(), position: 0 };
			await db.display_groups.add(group);
		}
		// The count, not the highest position plus one: after a deletion the
		// new display may share a position, and the id then decides the order.
		const position = await db.displays.where('group_id').equals(group.id).count();
		await db.displays.add({
			id,
			ip,
			mac,
			wake_address,
			position,
			preview: { currently_updating: false, url: null },
			group_id: group.id,
			name,
			status
		});
		return id;
	});
}

/** A display of an import: into an existing group, a new named one, or (neither) the first group. */
export interface NewDisplay {
	name: string;
	ip: string;
	mac: string | null;
	wake_address: string | null;
	group_id: string | null;
	new_group_name: string | null;
}

/**
 * Adds many displays in one transaction (one save of the list): each at the
 * end of its group; new named groups at the end of the list, one per name.
 * A name taken by then is left out. Returns the ids added.
 */
export function add_displays(displays: readonly NewDisplay[]): Promise<string[]> {
	return db.transaction('rw', db.displays, db.display_groups, async () => {
		const taken = new Set((await db.displays.toArray()).map((display) => display.name));
		const groups = await db.display_groups.orderBy('position').toArray();
		// After the last display of each group, however its positions run.
		const next_position = new Map<string, number>();
		for (const display of await db.displays.toArray())
			next_position.set(display.group_id, Math.max(next_position.get(display.group_id) ?? 0, display.position + 1));
		let next_group_position = groups.length === 0 ? 0 : groups[groups.length - 1].position + 1;
		const made = new Map<string, string>();
		const new_group = async (name: string | null): Promise<string> => {
			const key = name ?? '';
			const known = made.get(key);
			if (known !== undefined) return known;
			const id = crypto.randomUUID();
			await db.display_groups.add({ id, position: next_group_position++, ...(name === null ? {} : { name }) });
			made.set(key, id);
			return id;
		};
		const records: DisplayRecord[] = [];
		for (const display of displays) {
			if (taken.has(display.name)) continue;
			taken.add(display.name);
			let group_id = display.group_id !== null && groups.some((group) => group.id === display.group_id) ? display.group_id : null;
			if (group_id === null && display.new_group_name !== null) group_id = await new_group(display.new_group_name);
			group_id ??= groups[0]?.id ?? (await new_group(null));
			const position = next_position.get(group_id) ?? 0;
			next_position.set(group_id, position + 1);
			records.push({
				id: crypto.randomUUID(),
				ip: display.ip,
				mac: display.mac,
				wake_address: display.wake_address,
				position,
				preview: { currently_updating: false, url: null },
				group_id,
				name: display.name,
				status: null
			});
		}
		await db.displays.bulkAdd(records);
		return records.map((record) => record.id);
	});
}

export async function edit_display(
	id: string,
	ip: string,
	mac: string | null,
	name: string,
	wake_address: string | null = null
): Promise<void> {
	// Only the fields this dialog owns: preview and status have other writers.
	// A new address is a different PC, though: its old state would keep the
	// poller from noticing when that PC comes online, so the next pass decides.
	await db.transaction('rw', db.displays, async () => {
		const display = await db.displays.get(id);
		if (display === undefined) return;
		await db.displays.update(id, display.ip === ip ? { ip, mac, name, wake_address } : { ip, mac, name, wake_address, status: null });
	});
}

export async function delete_display(id: string): Promise<void> {
	update_selection(selected_display_ids, id, 'deselect');
	await forget_display_files(id);
	// The record read and deleted at once: a preview stored in between would
	// otherwise be the URL that nobody revokes.
	const display = await db.transaction('rw', db.displays, db.display_groups, async () => {
		const display = await db.displays.get(id);
		await db.displays.delete(id);
		const group_id = display?.group_id;
		if (group_id !== undefined && (await db.displays.where('group_id').equals(group_id).count()) === 0) {
			// A named group stays until the operator deletes it.
			if (!(await db.display_groups.get(group_id))?.name) await db.display_groups.delete(group_id);
		}
		return display;
	});
	// Nothing shows the screenshot any more; a running preview loop finds the
	// record gone and releases its own.
	if (display?.preview.url) URL.revokeObjectURL(display.preview.url);
}

export async function is_group_all_selected(
	group_id: string,
	selected_ids: readonly string[]
): Promise<boolean> {
	const displays = await db.displays.where('group_id').equals(group_id).primaryKeys();
	return displays.length > 0 && displays.every((id) => selected_ids.includes(id));
}

export async function select_group(group_id: string, select: boolean): Promise<void> {
	for (const display of await displays_of_group(group_id)) {
		update_selection(selected_display_ids, display.id, select ? 'select' : 'deselect');
	}
}

export function list_display_groups(): Promise<DisplayGroupRecord[]> {
	return db.display_groups.orderBy('position').toArray();
}

export async function build_display_id_groups(): Promise<DisplayIdGroup[]> {
	const groups = await list_display_groups();
	// The position index orders equal positions by primary key.
	const displays = await db.displays.orderBy('position').toArray();
	return groups.map((group) => ({
		id: group.id,
		displays: displays.filter((display) => display.group_id === group.id).map(({ id }) => ({ id }))
	}));
}

/** The names of the group's displays that have no MAC address, in list order. */
export async function names_without_mac(group_id: string): Promise<string[]> {
	const displays = await db.displays.orderBy('position').toArray();
	return displays.filter((display) => display.group_id === group_id && !display.mac).map((display) => display.name);
}

/** The given display ids in the order the list shows them; unknown ids left out. */
export async function in_list_order(ids: readonly string[]): Promise<string[]> {
	const wanted = new Set(ids);
	return (await build_display_id_groups()).flatMap((group) =>
		group.displays.map(({ id }) => id).filter((id) => wanted.has(id))
	);
}

export async function save_display_order(): Promise<void> {
	// Emptied groups go, but for named ones, which stay until deleted.
	const named = new Set((await db.display_groups.toArray()).filter((group) => group.name).map((group) => group.id));
	local_displays.update((groups) => groups.filter((group) => group.displays.length > 0 || named.has(group.id)));
	const groups = get(local_displays);
	// One after another inside one transaction: live queries see the finished
	// order only, never a half-renumbered list.
	await db.transaction('rw', db.displays, db.display_groups, async () => {
		await db.display_groups
			.where('id')
			.noneOf(groups.map((group) => group.id))
			.delete();
		for (const [i, group] of groups.entries()) {
			if (await db.display_groups.get(group.id)) {
				await db.display_groups.update(group.id, { position: i });
			} else {
				await db.display_groups.add({ id: group.id, position: i });
			}
			for (const [j, display] of group.displays.entries()) {
				await db.displays.update(display.id, { position: j, group_id: group.id });
			}
		}
	});
}

/**
 * Moves the displays to the end of the group, in list order, in one
 * transaction; those in it already stay where they are. An unnamed group
 * they leave empty goes, as after a drag. Nothing when the group is gone.
 */
export function move_displays_to_group(ids: readonly string[], group_id: string): Promise<void> {
	return db.transaction('rw', db.displays, db.display_groups, async () => {
		if ((await db.display_groups.get(group_id)) === undefined) return;
		const in_target = await db.displays.where('group_id').equals(group_id).toArray();
		let position = Math.max(-1, ...in_target.map((display) => display.position)) + 1;
		const left = new Set<string>();
		for (const id of await in_list_order(ids)) {
			const display = await db.displays.get(id);
			if (display === undefined || display.group_id === group_id) continue;
			left.add(display.group_id);
			await db.displays.update(id, { group_id, position: position++ });
		}
		for (const id of left) {
			const group = await db.display_groups.get(id);
			if (group === undefined || group.name) continue;
			if ((await db.displays.where('group_id').equals(id).count()) === 0) await db.display_groups.delete(id);
		}
	});
}

export async function group_name_exists(name: string): Promise<boolean> {
	return (await db.display_groups.toArray()).some((group) => group.name === name);
}

/** A new named group at the end of the list; returns its id. */
export function create_group(name: string): Promise<string> {
	return db.transaction('rw', db.display_groups, async () => {
		const last = await db.display_groups.orderBy('position').last();
		const id = crypto.randomUUID();
		await db.display_groups.add({ id, position: last === undefined ? 0 : last.position + 1, name });
		return id;
	});
}

export async function rename_group(id: string, name: string): Promise<void> {
	await db.display_groups.update(id, { name });
}

/** Deletes a group that holds no displays; false when it holds some (nothing changes). */
export function delete_empty_group(id: string): Promise<boolean> {
	return db.transaction('rw', db.displays, db.display_groups, async () => {
		if ((await db.displays.where('group_id').equals(id).count()) > 0) return false;
		await db.display_groups.delete(id);
		return true;
	});
}

export async function get_group(id: string): Promise<DisplayGroupRecord | null> {
	return (await db.display_groups.get(id)) ?? null;
}
