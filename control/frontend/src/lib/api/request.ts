import { notifications } from '$lib/stores/notifications';
import type { api_result } from './api_result';
import { note_reach } from './reach';
import { report_display_failure, request_failed_sentence, unexpected_failure_sentence } from './display_failure';

export type { api_result } from './api_result';

export const controller_api_base = 'http://127.0.0.1:8080/api';
export const agent_port = 1323;

export interface RequestOptions {
	/** Gives up after this long; the peer then counts as unreachable. */
	timeout_ms?: number;
	/** Leaves reporting an error status to the caller (who sees `http_code`). */
	quiet?: boolean;
	/**
	 * What failed, as the toast about a display says it after the display's
	 * name ("Die Datei konnte nicht angezeigt werden.").
	 */
	failure?: string;
}

/** Set by agent requests: failures then name the display at this address. */
interface RequestTarget {
	display_ip?: string;
}

export function agent_api_base(ip: string): string {
	return `http://${ip}:${agent_port}/api`;
}

export function json_request_init(method: string, body: unknown): RequestInit {
	return {
		method,
		headers: { 'content-type': 'application/json' },
		body: JSON.stringify(body)
	};
}

// Browsers and proxies must never answer a poll or a file from a cache; an
// unnamed parameter keeps the agent's own parameter parsing out of it. Only
// reads are cached: other methods go without, so the browser can reuse the
// CORS preflight of their URL instead of asking again before every request.
function with_cache_buster(url: string, init?: RequestInit): string {
	const method = (init?.method ?? 'GET').toUpperCase();
	if (method !== 'GET' && method !== 'HEAD') return url;
	return `${url}${url.includes('?') ? '&' : '?'}=${Date.now()}`;
}

function with_timeout(init: RequestInit | undefined, timeout_ms: number | undefined): RequestInit | undefined {
	if (timeout_ms === undefined) return init;
	const timeout = AbortSignal.timeout(timeout_ms);
	const signal = init?.signal ? AbortSignal.any([init.signal, timeout]) : timeout;
	return { ...init, signal };
}

// A switched-off display or a stopped agent is normal operation, not an
// error worth a toast: fetch reports it as a TypeError whose text names the
// failed fetch (Chromium) or a NetworkError (Firefox).
// A request that ran out of time counts the same.
function is_network_error(error: unknown): boolean {
	if (error instanceof DOMException && error.name === 'TimeoutError') return true;
	return error instanceof TypeError && /fetch|networkerror/i.test(error.message);
}

function error_description(body: unknown): string {
	if (body !== null && typeof body === 'object' && 'description' in body) {
		return String(body.description);
	}
	// Some controller replies (the probe without an address) carry other
	// fields only; showing the whole body keeps their information.
	return JSON.stringify(body);
}

/** The peer's own description of the failure; null when its body is no JSON. */
async function failure_description(response: Response): Promise<string | null> {
	const content_type = response.headers.get('content-type') ?? '';
	if (!content_type.includes('application/json')) return null;
	// Reading may still throw (connection lost mid-body); only a body that
	// arrived but isn't JSON is described here.
	const text = await response.text();
	try {
		return error_description(JSON.parse(text));
	} catch {
		return 'Could not parse error description';
	}
}

/** "PATCH /api/file/Fotos/a.png": which request failed, without host and port. */
function request_line(url: string, init?: RequestInit): string {
	const method = (init?.method ?? 'GET').toUpperCase();
	let path = url;
	try {
		path = new URL(url).pathname;
		path = decodeURIComponent(path);
	} catch {
		// Shown as far as it could be read.
	}
	return `${method} ${path}`;
}

async function report_status(url: string, init: RequestInit | undefined, response: Response, options: RequestOptions & RequestTarget): Promise<void> {
	const description = await failure_description(response);
	const status = response.status;
	if (options.display_ip === undefined) {
		notifications.push('error', `Fehler ${status} bei API-Anfrage`, description === null ? url : `${url}\n${description}`);
		return;
	}
	report_display_failure(options.display_ip, options.failure ?? request_failed_sentence, [
		description ?? '',
		`Fehler ${status} bei ${request_line(url, init)}`
	]);
}

function report_exception(url: string, init: RequestInit | undefined, error: unknown, options: RequestOptions & RequestTarget): void {
	console.error('API request failed', url, error);
	if (options.display_ip === undefined) {
		notifications.push('error', 'Fataler Fehler bei API-Anfrage', `${url}\nFehler: ${String(error)}`);
		return;
	}
	report_display_failure(options.display_ip, options.failure ?? unexpected_failure_sentence, [
		`Fehler: ${String(error)}`,
		request_line(url, init)
	]);
}

// Never throws: callers only look at `ok` and then at `json` or `blob`.
// Failures are reported to the operator here, so callers don't repeat it.
export async function api_request(
	url: string,
	init?: RequestInit,
	accepted_statuses: readonly number[] = [],
	options: RequestOptions & RequestTarget = {}
): Promise<api_result> {
	try {
		const response = await fetch(with_cache_buster(url, init), with_timeout(init, options.timeout_ms));
		const status = response.status;
		const ok = status >= 200 && status <= 299;
		if (ok || accepted_statuses.includes(status)) {
			const content_type = response.headers.get('content-type') ?? '';
			if (content_type.includes('application/json')) {
				return { ok, http_code: status, json: JSON.parse(await response.text()) };
			}
			return { ok, http_code: status, blob: await response.blob() };
		}
		if (options.quiet) return { ok: false, http_code: status };
		await report_status(url, init, response, options);
		return { ok: false, http_code: status };
	} catch (error) {
		if (is_network_error(error)) {
			const timed_out = error instanceof DOMException && error.name === 'TimeoutError';
			return timed_out ? { ok: false, unreachable: true, timed_out } : { ok: false, unreachable: true };
		}
		if (error instanceof DOMException && error.name === 'AbortError') return { ok: false, aborted: true };
		report_exception(url, init, error, options);
		return { ok: false };
	}
}

export function local_api_request(path: string, init?: RequestInit): Promise<api_result> {
	return api_request(controller_api_base + path, init);
}

export async function agent_api_request(
	ip: string,
	path: string,
	init?: RequestInit,
	accepted_statuses: readonly number[] = [],
	options: RequestOptions = {}
): Promise<api_result> {
	const result = await api_request(agent_api_base(ip) + path, init, accepted_statuses, { ...options, display_ip: ip });
	note_reach(ip, result);
	return result;
}
