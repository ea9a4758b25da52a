import type { api_result, ShellReply } from '$lib/api';
import type { DisplayIdGroup } from '$lib/stores/displays';

/** One display's line in the shell dialog. */
export interface ShellResult {
	display_id: string;
	name: string;
	/** Place of the display in the display list, for sorting. */
	order: number;
	/**
	 * "running" until the agent answers; "failed" when no usable reply came
	 * (or none in time), "aborted" when the operator stopped the run.
	 */
	state: 'running' | 'done' | 'failed' | 'aborted';
	exit_code: number | null;
	/** The end of each stream, as shown. */
	stdout: string;
	stderr: string;
	/** Bytes left out before the shown end of each stream. */
	stdout_omitted: number;
	stderr_omitted: number;
}

/** Each stream shows its last 64 KB (UTF-8 bytes): more would freeze the page for seconds. */
export const shown_output_bytes = 64 * 1024;

// Colour and cursor sequences of terminals (CSI and OSC), which a browser shows as noise.
// eslint-disable-next-line no-control-regex
const terminal_codes = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_]/g;

export function strip_terminal_codes(text: string): string {
	return text.replace(terminal_codes, '');
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** The UTF-8 length of a text, without making its bytes. */
function utf8_length(text: string): number {
	let bytes = 0;
	for (let i = 0; i < text.length; i++) {
		const unit = text.charCodeAt(i);
		if (unit < 0x80) bytes += 1;
		else if (unit < 0x800) bytes += 2;
		// A surrogate pair is 4 bytes: 2 for each half.
		else if (unit >= 0xd800 && unit <= 0xdfff) bytes += 2;
		else bytes += 3;
	}
	return bytes;
}

/** The last `limit` bytes of the text, starting at a whole character. */
function last_bytes(text: string, limit: number): string {
	// Every UTF-16 unit is at least one byte, so the last `limit` units hold the last `limit` bytes.
	const bytes = encoder.encode(text.slice(Math.max(0, text.length - limit)));
	let start = Math.max(0, bytes.length - limit);
	// Not inside a character: skip its continuation bytes.
	while (start < bytes.length && (bytes[start] & 0xc0) === 0x80) start++;
	return decoder.decode(bytes.subarray(start));
}

/** The last `limit` bytes of the output without terminal codes, and how many bytes came before. */
export function output_tail(text: string, limit = shown_output_bytes): { text: string; omitted: number } {
	// Cut first: stripping 20 MB would cost what the cut saves. A few units
	// more than the limit, so a code cut in half is still recognised.
	const cut = Math.max(0, text.length - limit - 64);
	const clean = strip_terminal_codes(text.slice(cut));
	const shown = last_bytes(clean, limit);
	const omitted = utf8_length(text.slice(0, cut)) + utf8_length(clean) - utf8_length(shown);
	return { text: shown, omitted };
}

/** The line above a cut stream. */
export function omitted_text(bytes: number): string {
	return `… ${bytes.toLocaleString('de-DE')} Bytes davor ausgelassen …`;
}

/**
 * The shown text in blocks of about `block_bytes` UTF-8 bytes, cut after a
 * line break where there is one: the dialog lays out only the blocks in
 * view, so a screenful of emoji costs what a screenful costs.
 */
export function output_blocks(text: string, block_bytes = 4096): string[] {
	const blocks: string[] = [];
	let start = 0;
	while (start < text.length) {
		// Units, not bytes: a block of 4,096 units is at most 12 KB.
		let end = Math.min(text.length, start + block_bytes);
		if (end < text.length) {
			const line_end = text.lastIndexOf('\n', end);
			if (line_end > start) end = line_end + 1;
			// Never between the halves of a surrogate pair.
			else if (text.charCodeAt(end - 1) >= 0xd800 && text.charCodeAt(end - 1) <= 0xdbff) end += 1;
		}
		blocks.push(text.slice(start, end));
		start = end;
	}
	return blocks;
}

/** Display id → place in the display list, groups first, then displays within them. */
export function display_order(groups: readonly DisplayIdGroup[]): Map<string, number> {
	return new Map(groups.flatMap((group) => group.displays.map(({ id }) => id)).map((id, index) => [id, index]));
}

export function running_result(display_id: string, name: string, order: number): ShellResult {
	return { display_id, name, order, state: 'running', exit_code: null, stdout: '', stderr: '', stdout_omitted: 0, stderr_omitted: 0 };
}

/** The result once the agent answered: a shell reply, or "failed" for anything else. */
export function finished_result(result: ShellResult, reply: api_result): ShellResult {
	if (reply.aborted) return { ...result, state: 'aborted' };
	const json = reply.json as Partial<ShellReply> | undefined;
	if (!reply.ok || json === null || typeof json !== 'object' || typeof json.exitCode !== 'number') {
		return { ...result, state: 'failed' };
	}
	const stdout = output_tail(typeof json.stdout === 'string' ? json.stdout : '');
	const stderr = output_tail(typeof json.stderr === 'string' ? json.stderr : '');
	return {
		...result,
		state: 'done',
		exit_code: json.exitCode,
		stdout: stdout.text,
		stderr: stderr.text,
		stdout_omitted: stdout.omitted,
		stderr_omitted: stderr.omitted
	};
}

/** The list with the result put in its place: replaced when its display is listed, else inserted by order. */
export function place_result(results: readonly ShellResult[], result: ShellResult): ShellResult[] {
	const others = results.filter((other) => other.display_id !== result.display_id);
	const index = others.findIndex((other) => other.order > result.order);
	return index === -1 ? [...others, result] : [...others.slice(0, index), result, ...others.slice(index)];
}
