import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push, push_lasting, remove } = vi.hoisted(() => ({ push: vi.fn(), push_lasting: vi.fn(() => 7), remove: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, push_lasting, remove } }));

import {
	clear_html,
	get_file_preview,
	probe_display,
	probe_displays,
	send_keyboard_input,
	show_file,
	show_html,
	shutdown_display,
	take_screenshot,
	wake_display
} from './operations';

const now = 42;
const fetch_mock = vi.fn<typeof fetch>();
const json = { 'content-type': 'application/json' };

function reply(body: BodyInit | null, status = 200, content_type = 'application/json'): Response {
	return new Response(body, { status, headers: { 'content-type': content_type } });
}

beforeEach(() => {
	vi.spyOn(Date, 'now').mockReturnValue(now);
	vi.stubGlobal('fetch', fetch_mock);
});

afterEach(() => {
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
	fetch_mock.mockReset();
	push.mockReset();
});

describe('requests of the thin operations', () => {
	it.each([
		['probe_display', () => probe_display('127.0.0.5'), `http://127.0.0.1:8080/api/ping?ip=127.0.0.5&=${now}`, undefined],
		[
			'probe_displays',
			() => probe_displays(['127.0.0.5', '127.0.0.6']),
			`http://127.0.0.1:8080/api/ping`,
			{ method: 'POST', headers: json, body: '{"ips":["127.0.0.5","127.0.0.6"]}' }
		],
		[
			'wake_display',
			() => wake_display('aa:bb:cc:dd:ee:ff'),
			`http://127.0.0.1:8080/api/wakeOnLan`,
			{ method: 'POST', headers: json, body: '{"mac_address":"aa:bb:cc:dd:ee:ff"}' }
		],
		['take_screenshot', () => take_screenshot('127.0.0.5'), `http://127.0.0.5:1323/api/takeScreenshot`, { method: 'PATCH' }],
		[
			'show_file',
			() => show_file('127.0.0.5', '/Neuer Ordner/a#b.mp4'),
			`http://127.0.0.5:1323/api/file/Neuer%20Ordner/a%23b.mp4`,
			{ method: 'PATCH', headers: { 'content-type': 'application/octet-stream' } }
		],
		[
			'send_keyboard_input',
			() => send_keyboard_input('127.0.0.5', [{ key: 'VK_LEFT', action: 'press' }]),
			`http://127.0.0.5:1323/api/keyboardInput`,
			{ method: 'PATCH', headers: json, body: '{"inputs":[{"key":"VK_LEFT","action":"press"}]}', signal: expect.any(AbortSignal) }
		],
		[
			'show_html',
			() => show_html('127.0.0.5', '<h1>Hallo</h1>'),
			`http://127.0.0.5:1323/api/showHTML`,
			{ method: 'PATCH', headers: json, body: '{"html":"<h1>Hallo</h1>"}' }
		],
		[
			'clear_html',
			() => clear_html('127.0.0.5'),
			`http://127.0.0.5:1323/api/showHTML`,
			{ method: 'PATCH', headers: json, body: '{"html":"<p></p>"}' }
		],
		[
			'get_file_preview',
			() => get_file_preview('127.0.0.5', '/a b.png'),
			`http://127.0.0.5:1323/api/file/preview/a%20b.png?=${now}`,
			{ method: 'GET' }
		],
		[
			'shutdown_display',
			() => shutdown_display('127.0.0.5'),
			`http://127.0.0.5:1323/api/shellCommand`,
			{ method: 'PATCH', headers: json, body: '{"command":"xfce4-session-logout --halt"}' }
		]
	])('%s', async (_, call, url, init) => {
		fetch_mock.mockResolvedValue(reply('{}'));
		await call();
		expect(fetch_mock).toHaveBeenCalledTimes(1);
		expect(fetch_mock).toHaveBeenCalledWith(url, init);
	});
});

describe('send_keyboard_input', () => {
	it.each([
		['an answer', () => Promise.resolve(reply('{}')), 'sent'],
		['an error status', () => Promise.resolve(reply('{"description":"x"}', 500)), 'failed'],
		['no answer', () => Promise.reject(new TypeError('Failed to fetch')), 'failed']
	])('tells the caller of %s and leaves reporting to it', async (_, answer, outcome) => {
		fetch_mock.mockImplementation(answer);
		expect((await send_keyboard_input('127.0.0.5', [])).ok).toBe(outcome === 'sent');
		expect(push).not.toHaveBeenCalled();
	});
});

describe('probe_display', () => {
	it.each([
		['app_online', reply('{"status":"app_online"}'), 'app_online'],
		['host_offline', reply('{"status":"host_offline"}'), 'host_offline'],
		['an unknown status', reply('{"status":"sleeping"}'), null],
		['a status that is no text', reply('{"status":1}'), null],
		['a JSON null body', reply('null'), null],
		['a body that is no JSON', reply('app_online', 200, 'text/plain'), null],
		['a failed probe', reply('{"description":"bad ip"}', 400), null]
	])('answered with %s gives %s', async (_, response, expected) => {
		fetch_mock.mockResolvedValue(response);
		expect(await probe_display('127.0.0.5')).toBe(expected);
	});

	it('gives null and one lasting warning while the controller is gone, taken back once it answers', async () => {
		fetch_mock.mockRejectedValue(new TypeError('Failed to fetch'));
		expect(await probe_display('127.0.0.5')).toBeNull();
		expect(await probe_display('127.0.0.6')).toBeNull();
		expect(push).not.toHaveBeenCalled();
		expect(push_lasting).toHaveBeenCalledTimes(1);
		expect(push_lasting).toHaveBeenCalledWith('error', 'Controller nicht erreichbar – Änderungen werden nicht gespeichert');
		fetch_mock.mockResolvedValue(reply('{"status":"app_online"}'));
		expect(await probe_display('127.0.0.5')).toBe('app_online');
		expect(remove).toHaveBeenCalledWith(7);
	});
});

describe('probe_displays', () => {
	const ips = ['127.0.0.5', '127.0.0.6', '127.0.0.7'];

	it.each([
		[
			'every address answered',
			reply('{"results":{"127.0.0.5":{"status":"app_online","error":""},"127.0.0.6":{"status":"app_offline"},"127.0.0.7":{"status":"host_offline"}}}'),
			['app_online', 'app_offline', 'host_offline']
		],
		['an address missing, another with an unknown status', reply('{"results":{"127.0.0.6":{"status":"sleeping"},"127.0.0.7":{"status":"app_online"}}}'), [null, null, 'app_online']],
		['results that are no object', reply('{"results":[1,2,3]}'), [null, null, null]],
		['a failed batch', reply('{"description":"Too many IP addresses"}', 400), [null, null, null]],
		['a body that is no JSON', reply('ok', 200, 'text/plain'), [null, null, null]]
	])('answered with %s maps each address to its state or null', async (_, response, expected) => {
		fetch_mock.mockResolvedValue(response);
		const answers = await probe_displays(ips);
		expect(ips.map((ip) => answers.get(ip))).toEqual(expected);
	});

	it('maps every address to null while the controller is gone', async () => {
		fetch_mock.mockRejectedValue(new TypeError('Failed to fetch'));
		const answers = await probe_displays(ips);
		expect([...answers.values()]).toEqual([null, null, null]);
		expect(push).not.toHaveBeenCalled();
	});
});

describe('blob results', () => {
	const png = () => reply(new Uint8Array([1, 2, 3]), 200, 'image/png');

	it.each([
		['take_screenshot', () => take_screenshot('127.0.0.5')],
		['get_file_preview', async () => (await get_file_preview('127.0.0.5', '/a.png')).image]
	])('%s returns the image and null for a JSON answer', async (_, call) => {
		fetch_mock.mockResolvedValueOnce(png()).mockResolvedValueOnce(reply('{}'));
		expect(await call()).toBeInstanceOf(Blob);
		expect(await call()).toBeNull();
	});

	it('get_file_preview answered with 415 gives null and shows nothing', async () => {
		fetch_mock.mockResolvedValue(reply('{"description":"unsupported"}', 415));
		expect(await get_file_preview('127.0.0.5', '/a.pptx')).toEqual({ image: null, failed: false });
		expect(push).not.toHaveBeenCalled();
	});

	it('get_file_preview says when it failed, and shows it unless told to be quiet', async () => {
		fetch_mock.mockImplementation(async () => reply('{"description":"broken"}', 500));
		expect(await get_file_preview('127.0.0.5', '/a.png', true)).toEqual({ image: null, failed: true });
		expect(push).not.toHaveBeenCalled();
		expect(await get_file_preview('127.0.0.5', '/a.png')).toEqual({ image: null, failed: true });
		expect(push).toHaveBeenCalledTimes(1);
	});
});
