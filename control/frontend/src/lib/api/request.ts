import { notifications } from '$lib/stores/notifications';

export const controller_api_base = 'http://127.0.0.1:8080/api';
export const agent_port = 1323;

export interface api_result {
	/** HTTP status 200 to 299. */
	ok: boolean;
	/** Present whenever a response was accepted. */
	http_code?: number;
	/** Present when the response was declared as JSON. */
	json?: unknown;
	/** Present when the response was accepted but not declared as JSON. */
	blob?: Blob;
	/** True when no answer came: the peer is gone, or did not answer in time. */
	unreachable?: boolean;
	/** True when the caller aborted the request. */
	aborted?: boolean;
}

export interface RequestOptions {
	/** Gives up after this long; the peer then counts as unreachable. */
	timeout_ms?: number;
	/** Leaves reporting an error status to the caller (who sees `http_code`). */
	quiet?: boolean;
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

async function failure_message(url: string, response: Response): Promise<string> {
	const content_type = response.headers.get('content-type') ?? '';
	if (!content_type.includes('application/json')) return url;
	// Reading may still throw (connection lost mid-body); only a body that
	// arrived but isn't JSON is described here.
	const text = await response.text();
	try {
		return `${url}\n${error_description(JSON.parse(text))}`;
	} catch {
		return `${url}\nCould not parse error description`;
	}
}

// Never throws: callers only look at `ok` and then at `json` or `blob`.
// Failures are reported to the operator here, so callers don't repeat it.
export async function api_request(
	url: string,
	init?: RequestInit,
	accepted_statuses: readonly number[] = [],
	options: RequestOptions = {}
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
		const message = await failure_message(url, response);
		notifications.push('error', `Fehler ${status} bei API-Anfrage`, message);
		return { ok: false, http_code: status };
	} catch (error) {
		if (is_network_error(error)) return { ok: false, unreachable: true };
		if (error instanceof DOMException && error.name === 'AbortError') return { ok: false, aborted: true };
		console.error('API request failed', url, error);
		notifications.push('error', 'Fataler Fehler bei API-Anfrage', `${url}\nFehler: ${String(error)}`);
		return { ok: false };
	}
}

export function local_api_request(path: string, init?: RequestInit): Promise<api_result> {
	return api_request(controller_api_base + path, init);
}

export function agent_api_request(
	ip: string,
	path: string,
	init?: RequestInit,
	accepted_statuses: readonly number[] = [],
	options: RequestOptions = {}
): Promise<api_result> {
	return api_request(agent_api_base(ip) + path, init, accepted_statuses, options);
}
