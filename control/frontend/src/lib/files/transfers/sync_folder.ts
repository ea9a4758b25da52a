import { agent_shell_command, check_shell_result, type ShellReply } from '$lib/api';
import type { DisplayRecord } from '$lib/db';
import { shell_quote } from '../shell_quote';

/** Creates the folder path, with its missing parents, on each display. */
export async function create_folder_path(path: string, displays: readonly DisplayRecord[]): Promise<void> {
	const command = `mkdir -p -- ${shell_quote('.' + path)}`;
	for (const display of displays) {
		const result = await agent_shell_command(display.ip, command);
		// mkdir prints nothing on success; only a failure is worth a word.
		const reply = result.json as ShellReply | undefined;
		if (result.ok && reply !== undefined && reply.exitCode !== 0) check_shell_result(display.ip, reply, command);
	}
}
