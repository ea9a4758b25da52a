import { agent_file_path } from './paths';
import {
	agent_api_request,
	json_request_init,
	local_api_request,
	type api_result
} from './request';
import { agent_shell_command } from './shell';
import { normalize_status, type DisplayStatus } from './status';
import { report_controller_reached, report_controller_unreachable } from '$lib/stores/controller_reachability';

export interface KeyboardInput {
	key: string;
	action: 'press' | 'release';
}

// Unlike a display, the controller is never meant to be gone: say so.
function note_controller_reach(result: api_result): void {
	if (result.unreachable) report_controller_unreachable('probes');
	else report_controller_reached('probes');
}

function status_of(answer: unknown): DisplayStatus | null {
	if (answer === null || typeof answer !== 'object') return null;
	const status = (answer as { status?: unknown }).status;
	return typeof status === 'string' ? normalize_status(status) : null;
}

export async function probe_display(ip: string): Promise<DisplayStatus | null> {
	// The address goes in as typed: the registry only admits dotted IPv4.
	const result = await local_api_request(`/ping?ip=${ip}`);
	note_controller_reach(result);
	return result.ok ? status_of(result.json) : null;
}

/** Most distinct addresses the controller probes in one batch. */
export const max_batch_addresses = 1024;

/**
 * Probes up to `max_batch_addresses` displays in one request, side by side
 * at the controller; answers once all have ended. An address without a
 * usable answer maps to null, and so does every address when the request
 * failed.
 */
export async function probe_displays(ips: readonly string[]): Promise<Map<string, DisplayStatus | null>> {
	const result = await local_api_request('/ping', json_request_init('POST', { ips }));
	note_controller_reach(result);
	const results = result.ok ? (result.json as { results?: unknown } | null)?.results : null;
	const answers = results !== null && typeof results === 'object' ? (results as Record<string, unknown>) : {};
	return new Map(ips.map((ip) => [ip, Object.hasOwn(answers, ip) ? status_of(answers[ip]) : null]));
}

/** Magic packets on every network card; also to `wake_address` (another subnet's broadcast, or the PC itself) where given. */
export function wake_display(mac: string, wake_address: string | null = null): Promise<api_result> {
	const body = wake_address ? { mac_address: mac, wake_address } : { mac_address: mac };
	return local_api_request('/wakeOnLan', json_request_init('POST', body));
}

/** What a failure toast says after the display's name, per request. */
export const failure_sentences = {
	screenshot: 'Das Vorschaubild konnte nicht geladen werden.',
	show_file: 'Die Datei konnte nicht angezeigt werden.',
	show_html: 'Der Text konnte nicht angezeigt werden.',
	blackout: 'Blackout ist fehlgeschlagen.',
	file_preview: 'Die Vorschau der Datei konnte nicht geladen werden.',
	shutdown: 'Der PC konnte nicht heruntergefahren werden.'
} as const;

export async function take_screenshot(ip: string): Promise<Blob | null> {
	const result = await agent_api_request(ip, '/takeScreenshot', { method: 'PATCH' }, [], {
		failure: failure_sentences.screenshot
	});
	return result.ok && result.blob ? result.blob : null;
}

export function show_file(ip: string, path: string): Promise<api_result> {
	return agent_api_request(
		ip,
		agent_file_path(path),
		{ method: 'PATCH', headers: { 'content-type': 'application/octet-stream' } },
		[],
		{ failure: failure_sentences.show_file }
	);
}

/** A key arriving later than this is worse than one never sent. */
export const key_request_timeout_ms = 2000;

/** Sends key inputs; failures are the caller's to report (one notice per display and burst). */
export function send_keyboard_input(ip: string, inputs: KeyboardInput[]): Promise<api_result> {
	return agent_api_request(ip, '/keyboardInput', json_request_init('PATCH', { inputs }), [], {
		timeout_ms: key_request_timeout_ms,
		quiet: true
	});
}

export function show_html(ip: string, html: string, failure: string = failure_sentences.show_html): Promise<api_result> {
	return agent_api_request(ip, '/showHTML', json_request_init('PATCH', { html }), [], { failure });
}

/** What Blackout shows: an empty page in the agent's background colour. */
export const blackout_html = '<p></p>';

export function clear_html(ip: string): Promise<api_result> {
	return show_html(ip, blackout_html, failure_sentences.blackout);
}

/** A file's preview image, or null; `failed` when the agent answered with an error. */
export interface PreviewAnswer {
	image: Blob | null;
	failed: boolean;
}

// 415 means the agent can't make a thumbnail of this file type: no error.
// `quiet` leaves a failure unreported, for a caller that sums failures up.
export async function get_file_preview(ip: string, path: string, quiet = false): Promise<PreviewAnswer> {
	const result = await agent_api_request(ip, agent_file_path(path, true), { method: 'GET' }, [415], {
		failure: failure_sentences.file_preview,
		quiet
	});
	if (result.ok) return { image: result.blob ?? null, failed: false };
	return { image: null, failed: result.http_code !== undefined && result.http_code !== 415 };
}

export function shutdown_display(ip: string): Promise<api_result> {
	return agent_shell_command(ip, 'xfce4-session-logout --halt', { failure: failure_sentences.shutdown });
}
