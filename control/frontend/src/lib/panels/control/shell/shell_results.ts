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
	/** Characters left out before the shown end of each stream. */
	stdout_omitted: number;
	stderr_omitted: number;
}

/** Each stream shows its last 64 KB: more would freeze the page for seconds. */
export const shown_output_chars = 64 * 1024;

// Colour and cursor sequences of terminals (CSI and OSC), which a browser shows as noise.
// eslint-disable-next-line no-control-regex
const terminal_codes = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_]/g;

export function strip_terminal_codes(text: string): string {
	return text.replace(terminal_codes, '');
}

/** The last `limit` characters of the output without terminal codes, and how many came before. */
export function output_tail(text: string, limit = shown_output_chars): { text: string; omitted: number } {
	// Cut first: stripping 20 MB would cost what the cut saves.
	const omitted_raw = Math.max(0, text.length - limit - 64);
	const clean = strip_terminal_codes(text.slice(omitted_raw));
	const omitted = omitted_raw + Math.max(0, clean.length - limit);
	return { text: clean.slice(Math.max(0, clean.length - limit)), omitted };
}

/** The line above a cut stream. */
export function omitted_text(count: number): string {
	return `… ${count.toLocaleString('de-DE')} Zeichen davor ausgelassen …`;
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
