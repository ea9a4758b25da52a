import { agent_shell_command, check_shell_result, shell_reply, type api_result } from '$lib/api';
import { ListingFormatError, listing_timeout_ms } from './listing';
import { shell_quote } from './shell_quote';

/** One entry of `tree -J -s` output; folders carry their own entries unless empty. */
export interface TreeEntry {
	/** "directory" for a folder, "file", "link", ... otherwise. */
	type: string;
	name: string;
	size: number;
	contents?: TreeEntry[];
}

/** The shell command that prints a folder path ("/a/b/") and everything below it as JSON. */
export function tree_script(path: string): string {
	// tree leaves hidden entries out, like the listing does.
	return `cd ${shell_quote('.' + path)} && tree -J -s`;
}

function is_record(value: unknown): value is Record<string, unknown> {
	return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// tree puts {"error": ...} objects into a folder it cannot read; those are
// no entries. Anything else that is not shaped like an entry means the
// output is not what we asked for.
function parse_entries(value: unknown, fail: () => never): TreeEntry[] {
	if (!Array.isArray(value)) fail();
	const entries: TreeEntry[] = [];
	for (const item of value) {
		if (!is_record(item)) fail();
		if ('error' in item && !('name' in item)) continue;
		const { type, name, size, contents } = item;
		if (typeof type !== 'string' || typeof name !== 'string' || typeof size !== 'number') fail();
		const entry: TreeEntry = { type, name, size };
		if (contents !== undefined) entry.contents = parse_entries(contents, fail);
		entries.push(entry);
	}
	return entries;
}

/**
 * The entries below a folder as the agent's answer to `tree_script` gives
 * them; null when the command failed, printed nothing or the folder has no
 * contents. Throws ListingFormatError when the output is no tree at all.
 */
export function parse_tree(ip: string, path: string, command: string, result: api_result): TreeEntry[] | null {
	const reply = shell_reply(result);
	if (reply === null) return null;
	if (check_shell_result(ip, reply, command)) return null;
	const output = reply.stdout.trim();
	const fail = (): never => {
		throw new ListingFormatError(ip, path, output.slice(0, 200));
	};
	let value: unknown;
	try {
		value = JSON.parse(output);
	} catch {
		fail();
	}
	if (!Array.isArray(value) || !is_record(value[0])) fail();
	const folder = (value as unknown[])[0] as Record<string, unknown>;
	if (folder.contents === undefined) return null;
	return parse_entries(folder.contents, fail);
}

/** A folder's whole subtree on one display, or null on failure or when it is empty. */
export async function list_tree(ip: string, path: string): Promise<TreeEntry[] | null> {
	const command = tree_script(path);
	return parse_tree(ip, path, command, await agent_shell_command(ip, command, { timeout_ms: listing_timeout_ms }));
}
