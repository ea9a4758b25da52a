import { notifications } from '$lib/stores/notifications';
import { agent_api_request, json_request_init, type api_result } from './request';

/** The agent's answer to a shell command. */
export interface ShellReply {
	stdout: string;
	stderr: string;
	exitCode: number;
}

// Listing a folder that another display holds but this one doesn't is
// routine in the merged explorer; bash's own complaint about it is no error.
const missing_folder_pattern = /bash: line \d+: cd: .+: No such file or directory/;

/**
 * Runs a command on the display. `signal` aborts it (the result says
 * `aborted`); after `timeout_ms` the display counts as not answering.
 */
export function agent_shell_command(
	ip: string,
	command: string,
	{ signal, timeout_ms }: { signal?: AbortSignal; timeout_ms?: number } = {}
): Promise<api_result> {
	const init = json_request_init('PATCH', { command });
	return agent_api_request(ip, '/shellCommand', signal ? { ...init, signal } : init, [], { timeout_ms });
}

/** True when the command failed or printed nothing. */
export function check_shell_result(ip: string, reply: ShellReply, command: string): boolean {
	if (reply.exitCode !== 0) {
		const stderr = reply.stderr ?? '';
		if (stderr !== '' && missing_folder_pattern.test(stderr)) return true;
		console.error('Shell command failed', ip, command, reply);
		notifications.push(
			'error',
			`Fehler ${reply.exitCode} in API-Shell`,
			`${ip}\n${command}\nFehler: ${stderr}`
		);
		return true;
	}
	return (reply.stdout ?? '').trim() === '';
}
