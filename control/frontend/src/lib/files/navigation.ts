import { get } from 'svelte/store';
import { db, parse_file_primary_key, presences_in_folder, type DisplayRecord } from '$lib/db';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path, selected_file_ids } from '$lib/stores/files';
import { ListingFormatError, refresh_folder } from './listing';
import { list_tree, type TreeEntry } from './tree';

/**
 * Folders below `path` (itself included) where what the cache holds for
 * this display differs from the tree it gives. Only names, counts and file
 * sizes are compared: a folder's own size changes with its bookkeeping.
 * Against this display's own entries, not every display's: a display with
 * the same files as another would otherwise look up to date while holding
 * nothing, and show every file as missing on it.
 */
async function compare_folder(display_id: string, path: string, contents: TreeEntry[] | undefined): Promise<Set<string>> {
	const cached = (await presences_in_folder(display_id, path)).map((presence) =>
		parse_file_primary_key(presence.file_primary_key)
	);
	if (cached.length === 0 && (contents === undefined || contents.length === 0)) return new Set();
	if (contents === undefined || contents.length !== cached.length) return new Set([path]);
	const sizes = new Map(cached.map(([, name, size]) => [name, size]));
	for (const entry of contents) {
		const size = sizes.get(entry.name);
		if (size === undefined || (entry.type !== 'directory' && entry.size !== size)) return new Set([path]);
	}
	const changed = new Set<string>();
	for (const entry of contents) {
		if (entry.type !== 'directory' || entry.contents === undefined) continue;
		for (const folder of await compare_folder(display_id, path + entry.name + '/', entry.contents)) changed.add(folder);
	}
	return changed;
}

/** The folders at or below `path` to list again for this display, or null when none differ or the tree failed and nothing is cached. */
export async function find_changed_folders(
	display: Pick<DisplayRecord, 'id' | 'ip'>,
	path: string
): Promise<Set<string> | null> {
	const contents = await list_tree(display.ip, path);
	const changed = await compare_folder(display.id, path, contents ?? undefined);
	return changed.size === 0 ? null : changed;
}

function by_id(a: DisplayRecord, b: DisplayRecord): number {
	return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

// Displays side by side: each is its own host, and a slow one must not hold
// the others back. Displays known to be off are not asked. Output that is
// no listing or tree at all ends that display's part of the work; the
// other displays still get theirs.
async function for_each_display(
	displays: DisplayRecord[],
	work: (display: DisplayRecord) => Promise<void>
): Promise<void> {
	const reachable = displays.filter((display) => display.status !== 'host_offline');
	const results = await Promise.allSettled(reachable.map((display) => work(display)));
	results.forEach((result, i) => {
		if (result.status === 'fulfilled') return;
		if (!(result.reason instanceof ListingFormatError)) throw result.reason;
		console.error('Folder refresh aborted', reachable[i].ip, result.reason);
	});
}

/**
 * Shows a folder at once from the cache, then brings the cache up to date:
 * one tree command per registered display, and a listing only for the
 * folders that differ; displays side by side, one folder at a time each.
 */
export async function open_folder(path: string): Promise<void> {
	current_file_path.set(path);
	selected_file_ids.set([]);
	const displays = await db.displays.orderBy('id').toArray();
	await for_each_display(displays, async (display) => {
		for (const folder of (await find_changed_folders(display, path)) ?? []) {
			await refresh_folder(display, folder);
		}
	});
}

/** Lists a folder again on the given displays, side by side, after a change made there. */
export async function refresh_folder_on(display_ids: readonly string[], path: string): Promise<void> {
	const displays = (await db.displays.bulkGet([...display_ids]))
		.filter((display): display is DisplayRecord => display !== undefined)
		.sort(by_id);
	await for_each_display(displays, (display) => refresh_folder(display, path));
}

/** Lists the current folder again on the selected displays, after a change made there. */
export async function refresh_current_folder(): Promise<void> {
	selected_file_ids.set([]);
	await refresh_folder_on(get(selected_display_ids), get(current_file_path));
}
