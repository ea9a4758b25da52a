import type { api_result, ShellReply } from '$lib/api';
import type { DisplayIdGroup } from '$lib/stores/displays';

/** One display's line in the shell dialog. */
export interface ShellResult {
	display_id: string;
	name: string;
	/** Place of the display in the display list, for sorting. */
	order: number;
	/** "running" until the agent answers; "failed" when no usable reply came. */
	state: 'running' | 'done' | 'failed';
	exit_code: number | null;
	stdout: string;
	stderr: string;
}

/** Display id → place in the display list, groups first, then displays within them. */
export function display_order(groups: readonly DisplayIdGroup[]): Map<string, number> {
	return new Map(groups.flatMap((group) => group.displays.map(({ id }) => id)).map((id, index) => [id, index]));
}

export function running_result(display_id: string, name: string, order: number): ShellResult {
	return { display_id, name, order, state: 'running', exit_code: null, stdout: '', stderr: '' };
}

/** The result once the agent answered: a shell reply, or "failed" for anything else. */
export function finished_result(result: ShellResult, reply: api_result): ShellResult {
	const json = reply.json as Partial<ShellReply> | undefined;
	if (!reply.ok || json === null || typeof json !== 'object' || typeof json.exitCode !== 'number') {
		return { ...result, state: 'failed' };
	}
	return {
		...result,
		state: 'done',
		exit_code: json.exitCode,
		stdout: typeof json.stdout === 'string' ? json.stdout : '',
		stderr: typeof json.stderr === 'string' ? json.stderr : ''
	};
}

/** The list with the result put in its place: replaced when its display is listed, else inserted by order. */
export function place_result(results: readonly ShellResult[], result: ShellResult): ShellResult[] {
	const others = results.filter((other) => other.display_id !== result.display_id);
	const index = others.findIndex((other) => other.order > result.order);
	return index === -1 ? [...others, result] : [...others.slice(0, index), result, ...others.slice(index)];
}
