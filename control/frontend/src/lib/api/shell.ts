import { report_display_failure, shell_failed_sentence } from './display_failure';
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
	{ signal, timeout_ms, failure = shell_failed_sentence }: { signal?: AbortSignal; timeout_ms?: number; failure?: string } = {}
): Promise<api_result> {
	const init = json_request_init('PATCH', { command });
	return agent_api_request(ip, '/shellCommand', signal ? { ...init, signal } : init, [], { timeout_ms, failure });
}

/** The agent's reply to a shell command; null when there is none (no answer, or no reply's shape). */
export function shell_reply(result: api_result): ShellReply | null {
	const json = result.ok ? result.json : null;
	if (json === null || typeof json !== 'object' || !('exitCode' in json)) return null;
	return json as ShellReply;
}

/** The toast shows at most this much of the shell's complaint: its end says most. */
export const shell_details_limit = 1000;

function last_part(text: string): string {
	const trimmed = text.trim();
	return trimmed.length <= shell_details_limit ? trimmed : `…${trimmed.slice(-shell_details_limit)}`;
}

/**
 * True when the command failed or printed nothing. A failure is reported
 * as "<display>: <sentence>" with what the shell said below; the script
 * itself goes to the console only.
 */
export function check_shell_result(ip: string, reply: ShellReply, command: string, sentence = shell_failed_sentence): boolean {
	if (reply.exitCode !== 0) {
		const stderr = reply.stderr ?? '';
		if (stderr !== '' && missing_folder_pattern.test(stderr)) return true;
		console.error('Shell command failed', ip, command, reply);
		report_display_failure(ip, sentence, [last_part(stderr), `Exit-Code ${reply.exitCode}`]);
		return true;
	}
	return (reply.stdout ?? '').trim() === '';
}
