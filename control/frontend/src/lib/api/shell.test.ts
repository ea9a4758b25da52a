import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import { set_known_displays } from './display_failure';
import { agent_shell_command, check_shell_result, shell_details_limit, shell_reply } from './shell';

beforeEach(() => {
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	set_known_displays([]);
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
	push.mockReset();
});

describe('shell_reply', () => {
	const reply = { stdout: 'a', stderr: '', exitCode: 1 };
	it.each([
		{ name: 'a reply', result: { ok: true, http_code: 200, json: reply }, expected: reply },
		{ name: 'no answer', result: { ok: false, unreachable: true }, expected: null },
		{ name: 'an error status', result: { ok: false, http_code: 500, json: reply }, expected: null },
		{ name: 'no JSON', result: { ok: true, http_code: 200, blob: new Blob(['<html>']) }, expected: null },
		{ name: 'JSON null', result: { ok: true, http_code: 200, json: null }, expected: null },
		{ name: 'another object', result: { ok: true, http_code: 200, json: { description: 'busy' } }, expected: null }
	])('$name', ({ result, expected }) => {
		expect(shell_reply(result)).toEqual(expected);
	});
});

describe('check_shell_result', () => {
	const ip = '127.0.0.5';
	const command = "cd './Fotos/' && ls";

	it.each([
		{ name: 'output', reply: { exitCode: 0, stdout: 'a\n', stderr: '' }, failed: false, notified: false },
		{ name: 'only blanks and line breaks', reply: { exitCode: 0, stdout: ' \n\t\n ', stderr: '' }, failed: true, notified: false },
		{ name: 'empty output', reply: { exitCode: 0, stdout: '', stderr: 'warning' }, failed: true, notified: false },
		{
			name: 'missing folder',
			reply: { exitCode: 1, stdout: '', stderr: 'bash: line 1: cd: ./Fotos/: No such file or directory\n' },
			failed: true,
			notified: false
		},
		{
			name: 'missing folder further down the script',
			reply: { exitCode: 1, stdout: '', stderr: 'bash: line 12: cd: ./a b/: No such file or directory' },
			failed: true,
			notified: false
		},
		{
			name: 'another error',
			reply: { exitCode: 127, stdout: '', stderr: 'bash: line 1: jq: command not found' },
			failed: true,
			notified: true
		},
		{
			name: 'a missing file that is no change of directory',
			reply: { exitCode: 1, stdout: '', stderr: "rm: cannot remove 'x': No such file or directory" },
			failed: true,
			notified: true
		},
		{ name: 'failure without stderr', reply: { exitCode: 2, stdout: 'partial', stderr: '' }, failed: true, notified: true }
	])('$name', ({ reply, failed, notified }) => {
		set_known_displays([{ ip, name: 'Foyer' }]);
		expect(check_shell_result(ip, reply, command)).toBe(failed);
		if (notified) {
			// The shell's words and the exit code below the sentence, the address last, never the script.
			const details = [reply.stderr, `Exit-Code ${reply.exitCode}`, `Bildschirm-IP: ${ip}`].filter(Boolean).join('\n');
			expect(push).toHaveBeenCalledExactlyOnceWith('error', 'Foyer: Der Befehl auf dem Bildschirm ist fehlgeschlagen.', details);
			expect(console.error).toHaveBeenCalledWith(expect.any(String), ip, command, reply);
		} else {
			expect(push).not.toHaveBeenCalled();
		}
	});
});

describe('check_shell_result toasts', () => {
	const reply = (stderr: string) => ({ exitCode: 1, stdout: '', stderr });

	it('names the display by its address; two displays at one address both, an unknown address none', () => {
		set_known_displays([
			{ ip: '127.0.0.5', name: 'Saal' },
			{ ip: '127.0.0.5', name: 'Foyer' },
			{ ip: '127.0.0.6', name: 'Bühne' }
		]);
		check_shell_result('127.0.0.5', reply('x'), 'ls');
		check_shell_result('127.0.0.7', reply('x'), 'ls');
		expect(push.mock.calls.map(([, title]) => title)).toEqual([
			'Foyer, Saal: Der Befehl auf dem Bildschirm ist fehlgeschlagen.',
			'Unbekannter Bildschirm: Der Befehl auf dem Bildschirm ist fehlgeschlagen.'
		]);
	});

	it("takes the caller's sentence, and keeps only the end of a long complaint", () => {
		const long = `${'a'.repeat(5000)}\nrm: cannot remove 'x'\n`;
		check_shell_result('127.0.0.5', reply(long), 'rm x', 'Die Einträge konnten nicht gelöscht werden.');
		const [, title, details] = push.mock.calls[0];
		expect(title).toBe('Unbekannter Bildschirm: Die Einträge konnten nicht gelöscht werden.');
		expect(details).toBe(`…${long.trim().slice(-shell_details_limit)}\nExit-Code 1\nBildschirm-IP: 127.0.0.5`);
	});
});

describe('agent_shell_command', () => {
	it('sends the command as JSON with PATCH and returns the reply', async () => {
		vi.spyOn(Date, 'now').mockReturnValue(5);
		const fetch_mock = vi.fn<typeof fetch>().mockResolvedValue(
			new Response('{"stdout":"x","stderr":"","exitCode":0}', {
				status: 200,
				headers: { 'content-type': 'application/json' }
			})
		);
		vi.stubGlobal('fetch', fetch_mock);
		const result = await agent_shell_command('127.0.0.5', 'echo "x"');
		expect(result).toEqual({ ok: true, http_code: 200, json: { stdout: 'x', stderr: '', exitCode: 0 } });
		expect(fetch_mock).toHaveBeenCalledWith('http://127.0.0.5:1323/api/shellCommand', {
			method: 'PATCH',
			headers: { 'content-type': 'application/json' },
			body: '{"command":"echo \\"x\\""}'
		});
	});
});
