// Folders that left their place on a display (renamed, moved or deleted)
// while a listing may have been on its way: a listing of such a folder, or
// of one below it, that began before the change describes a place that is
// gone, and storing it would bring its records back under the old name.

interface FolderLeft {
	display_id: string;
	/** The folder's old path, "/a/b/". */
	prefix: string;
	sequence: number;
}

// Listings take seconds, not hours: the newest changes are enough.
const kept_changes = 512;
const changes: FolderLeft[] = [];
let sequence = 0;

/** Notes that the folder at `prefix` is no longer there on the display. */
export function folder_left(display_id: string, prefix: string): void {
	changes.push({ display_id, prefix, sequence: ++sequence });
	if (changes.length > kept_changes) changes.splice(0, changes.length - kept_changes);
}

/** A mark to take before asking a display for a listing. */
export function folder_change_mark(): number {
	return sequence;
}

/**
 * Whether the folder at `path` on the display, or a folder above it, left
 * its place after `mark` was taken. When changes that old are no longer
 * kept, the answer is yes: storing nothing is safe, the next listing brings
 * it.
 */
export function folder_left_since(display_id: string, path: string, mark: number): boolean {
	// Sequences count up by one: a gap before the oldest kept change was dropped.
	if (changes.length > 0 && changes[0].sequence > mark + 1) return true;
	return changes.some((change) => change.sequence > mark && change.display_id === display_id && path.startsWith(change.prefix));
}
