import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import { set_known_displays } from './display_failure';
import { clear_html, show_file } from './operations';
import { watch_reach } from './reach';
import { agent_api_request, api_request, local_api_request } from './request';

const now = 1768486047243;
const fetch_mock = vi.fn<typeof fetch>();

function reply(body: BodyInit | null, status: number, content_type?: string): Response {
	const headers: Record<string, string> = content_type === undefined ? {} : { 'content-type': content_type };
	return new Response(body, { status, headers });
}

beforeEach(() => {
	vi.spyOn(Date, 'now').mockReturnValue(now);
	vi.stubGlobal('fetch', fetch_mock);
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
	fetch_mock.mockReset();
	push.mockReset();
});

describe('api_request URLs', () => {
	it.each([
		['probe with a query', () => local_api_request('/ping?ip=127.0.0.5'), `http://127.0.0.1:8080/api/ping?ip=127.0.0.5&=${now}`],
		['agent read without a query', () => agent_api_request('127.0.0.5', '/file/a.png', { method: 'GET' }), `http://127.0.0.5:1323/api/file/a.png?=${now}`]
	])('%s gets the unnamed cache-busting parameter', async (_, call, expected) => {
		fetch_mock.mockResolvedValue(reply('{}', 200, 'application/json'));
		await call();
		expect(fetch_mock.mock.calls[0][0]).toBe(expected);
	});

	it.each(['PATCH', 'POST', 'DELETE', 'patch'])('a %s goes to the same URL every time, so its preflight is reused', async (method) => {
		fetch_mock.mockResolvedValue(reply(null, 204));
		await agent_api_request('127.0.0.5', '/keyboardInput', { method });
		expect(fetch_mock.mock.calls[0][0]).toBe('http://127.0.0.5:1323/api/keyboardInput');
	});

	it('hands init to fetch unchanged', async () => {
		const init = { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: '{}' };
		fetch_mock.mockResolvedValue(reply(null, 204));
		await api_request('http://x/api/a', init);
		expect(fetch_mock.mock.calls[0][1]).toBe(init);
	});
});

describe('api_request accepted responses', () => {
	it('parses a JSON body, whatever the parameters of its content type', async () => {
		fetch_mock.mockResolvedValue(reply('{"status":"app_online"}', 200, 'application/json; charset=UTF-8'));
		expect(await api_request('http://x/api/a')).toEqual({
			ok: true,
			http_code: 200,
			json: { status: 'app_online' }
		});
	});

	it.each([
		['image/png', 'image/png'],
		['no content type', undefined]
	])('keeps a body with %s as a blob', async (_, content_type) => {
		fetch_mock.mockResolvedValue(reply(new Uint8Array([137, 80, 78, 71]), 200, content_type));
		const result = await api_request('http://x/api/a');
		expect(Object.keys(result).sort()).toEqual(['blob', 'http_code', 'ok']);
		expect(result.ok).toBe(true);
		expect(result.http_code).toBe(200);
		expect(new Uint8Array(await result.blob!.arrayBuffer())).toEqual(new Uint8Array([137, 80, 78, 71]));
		expect(push).not.toHaveBeenCalled();
	});
});

describe('api_request failures', () => {
	const url = 'http://127.0.0.5:1323/api/file/a.png';

	// One row per way a request can fail: what fetch does, what comes back,
	// and which notification (if any) the operator sees.
	const cases: {
		name: string;
		fetch: () => Promise<Response>;
		accepted?: number[];
		result: object;
		notification?: [string, string];
	}[] = [
		{
			name: 'unreachable peer (Chromium)',
			fetch: () => Promise.reject(new TypeError('Failed to fetch')),
			result: { ok: false, unreachable: true }
		},
		{
			name: 'unreachable peer (Firefox)',
			fetch: () => Promise.reject(new TypeError('NetworkError when attempting to fetch resource.')),
			result: { ok: false, unreachable: true }
		},
		{
			name: 'unreachable peer, other letter case',
			fetch: () => Promise.reject(new TypeError('FETCH FAILED')),
			result: { ok: false, unreachable: true }
		},
		{
			name: '404 with a JSON description',
			fetch: async () => reply('{"description":"x"}', 404, 'application/json'),
			result: { ok: false, http_code: 404 },
			notification: ['Fehler 404 bei API-Anfrage', `${url}\nx`]
		},
		{
			name: '500 declared as JSON that is not JSON',
			fetch: async () => reply('<html>', 500, 'application/json'),
			result: { ok: false, http_code: 500 },
			notification: ['Fehler 500 bei API-Anfrage', `${url}\nCould not parse error description`]
		},
		{
			name: '503 with a plain text body',
			fetch: async () => reply('busy', 503, 'text/plain'),
			result: { ok: false, http_code: 503 },
			notification: ['Fehler 503 bei API-Anfrage', url]
		},
		{
			name: '400 whose JSON has no description',
			fetch: async () => reply('{"status":"","error":"missing ip"}', 400, 'application/json'),
			result: { ok: false, http_code: 400 },
			notification: ['Fehler 400 bei API-Anfrage', `${url}\n{"status":"","error":"missing ip"}`]
		},
		{
			name: '415 listed as accepted',
			fetch: async () => reply('no preview', 415, 'text/plain'),
			accepted: [415],
			result: { ok: false, http_code: 415, blob: expect.any(Blob) }
		},
		{
			name: '415 not listed as accepted',
			fetch: async () => reply('no preview', 415, 'text/plain'),
			accepted: [404],
			result: { ok: false, http_code: 415 },
			notification: ['Fehler 415 bei API-Anfrage', url]
		},
		{
			name: '200 declared as JSON that is not JSON',
			fetch: async () => reply('not json', 200, 'application/json'),
			result: { ok: false },
			notification: ['Fataler Fehler bei API-Anfrage', expect.stringMatching(new RegExp(`^${url}\\nFehler: SyntaxError`))]
		},
		{
			name: 'no answer in time',
			fetch: () => Promise.reject(new DOMException('signal timed out', 'TimeoutError')),
			result: { ok: false, unreachable: true, timed_out: true }
		},
		{
			name: 'aborted by the caller',
			fetch: () => Promise.reject(new DOMException('The operation was aborted.', 'AbortError')),
			result: { ok: false, aborted: true }
		},
		{
			name: 'a TypeError that does not name fetch',
			fetch: () => Promise.reject(new TypeError('Invalid header value')),
			result: { ok: false },
			notification: ['Fataler Fehler bei API-Anfrage', `${url}\nFehler: TypeError: Invalid header value`]
		}
	];

	it.each(cases)('$name', async ({ fetch, accepted, result, notification }) => {
		fetch_mock.mockImplementation(fetch);
		expect(await api_request(url, undefined, accepted)).toEqual(result);
		if (notification === undefined) {
			expect(push).not.toHaveBeenCalled();
		} else {
			expect(push).toHaveBeenCalledTimes(1);
			expect(push).toHaveBeenCalledWith('error', ...notification);
		}
	});

	it('writes fatal errors to the console with the URL', async () => {
		fetch_mock.mockResolvedValue(reply('not json', 200, 'application/json'));
		await api_request(url);
		expect(console.error).toHaveBeenCalledWith(expect.any(String), url, expect.any(SyntaxError));
	});

	it('reports a body that breaks off while being read as fatal', async () => {
		const body = new ReadableStream({
			pull(controller) {
				controller.error(new Error('connection reset'));
			}
		});
		fetch_mock.mockResolvedValue(reply(body, 500, 'application/json'));
		expect(await api_request(url)).toEqual({ ok: false });
		expect(push).toHaveBeenCalledWith('error', 'Fataler Fehler bei API-Anfrage', `${url}\nFehler: Error: connection reset`);
	});
});

describe('api_request options', () => {
	it('leaves an error status to a quiet caller', async () => {
		fetch_mock.mockResolvedValue(reply('{"description":"x"}', 500, 'application/json'));
		expect(await api_request('http://x/api/a', { method: 'PATCH' }, [], { quiet: true })).toEqual({ ok: false, http_code: 500 });
		expect(push).not.toHaveBeenCalled();
	});

	it('gives up after the timeout and counts the peer as unreachable, saying that it may still act on the request', async () => {
		vi.mocked(Date.now).mockRestore();
		fetch_mock.mockImplementation(
			(_, init) =>
				new Promise((_, reject) => init?.signal?.addEventListener('abort', () => reject(init.signal?.reason)))
		);
		const started = performance.now();
		expect(await api_request('http://x/api/a', { method: 'PATCH' }, [], { timeout_ms: 50 })).toEqual({
			ok: false,
			unreachable: true,
			timed_out: true
		});
		expect(performance.now() - started).toBeLessThan(1000);
		expect(push).not.toHaveBeenCalled();
	});
});

describe('agent request failures name the display', () => {
	const ip = '127.0.0.5';
	beforeEach(() => set_known_displays([{ ip, name: 'Foyer' }]));
	afterEach(() => set_known_displays([]));

	it.each([
		{
			name: "a refusal with the agent's description, under the caller's sentence",
			fetch: async () => reply('{"description":"no such file or folder"}', 404, 'application/json'),
			call: () => show_file(ip, '/Fotos/a b.png'),
			title: 'Foyer: Die Datei konnte nicht angezeigt werden.',
			details: 'no such file or folder\nFehler 404 bei PATCH /api/file/Fotos/a b.png\nBildschirm-IP: 127.0.0.5'
		},
		{
			name: 'a refusal without description, under the general sentence',
			fetch: async () => reply('busy', 503, 'text/plain'),
			call: () => agent_api_request(ip, '/takeScreenshot', { method: 'PATCH' }),
			title: 'Foyer: Die Anfrage an den Bildschirm ist fehlgeschlagen.',
			details: 'Fehler 503 bei PATCH /api/takeScreenshot\nBildschirm-IP: 127.0.0.5'
		},
		{
			name: 'an answer that breaks the reading',
			fetch: async () => reply('not json', 200, 'application/json'),
			call: () => agent_api_request(ip, '/showHTML', { method: 'PATCH' }),
			title: 'Foyer: Die Anfrage an den Bildschirm ist mit einem unerwarteten Fehler abgebrochen.',
			details: expect.stringMatching(/^Fehler: SyntaxError.*\nPATCH \/api\/showHTML\nBildschirm-IP: 127\.0\.0\.5$/)
		},
		{
			name: 'Blackout',
			fetch: async () => reply('{"description":"display busy"}', 500, 'application/json'),
			call: () => clear_html(ip),
			title: 'Foyer: Blackout ist fehlgeschlagen.',
			details: 'display busy\nFehler 500 bei PATCH /api/showHTML\nBildschirm-IP: 127.0.0.5'
		}
	])('$name', async ({ fetch, call, title, details }) => {
		fetch_mock.mockImplementation(fetch);
		await call();
		expect(push).toHaveBeenCalledExactlyOnceWith('error', title, details);
		expect(push.mock.calls[0][1]).not.toContain(ip);
	});

	it('tells open reach watches which displays did not answer, and nothing else', async () => {
		const watch = watch_reach();
		fetch_mock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
		await agent_api_request('127.0.0.7', '/showHTML', { method: 'PATCH' });
		fetch_mock.mockResolvedValueOnce(reply('{"description":"x"}', 404, 'application/json'));
		await agent_api_request(ip, '/showHTML', { method: 'PATCH' });
		watch.stop();
		fetch_mock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
		await agent_api_request('127.0.0.8', '/showHTML', { method: 'PATCH' });
		expect([...watch.unanswered]).toEqual(['127.0.0.7']);
		expect(push).toHaveBeenCalledTimes(1);
	});
});
