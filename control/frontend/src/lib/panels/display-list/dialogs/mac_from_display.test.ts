import { afterEach, describe, expect, it, vi } from 'vitest';
import { run_bash, make_temp_folder, remove_folder, write_file } from '$test_support/bash_fixture';
import { mac_reading_script, parse_mac_reading, read_display_mac } from './mac_from_display';

const answer = (stdout: string, exitCode = 0, stderr = '') => ({
	ok: true,
	http_code: 200,
	json: { stdout, stderr, exitCode }
});

describe('parse_mac_reading', () => {
	it.each<[string, ReturnType<typeof answer> | { ok: false; http_code: number; json: null }, string | RegExp]>([
		['a card\'s address', answer('d4:81:a6:c4:bf:3f\n'), 'D4:81:A6:C4:BF:3F'],
		['all zeros, as loopback has', answer('00:00:00:00:00:00\n'), /Keine Netzwerkkarte .* 127\.0\.0\.2/],
		['no card with the address', answer('', 1), /Keine Netzwerkkarte/],
		['a failing tool, with its message', answer('', 127, 'bash: ip: command not found'), /Keine Netzwerkkarte[^]*\nbash: ip: command not found/],
		['something that is no MAC', answer('<html>'), /Keine Netzwerkkarte/],
		['no answer at all', { ok: false, http_code: 0, json: null }, /nicht geantwortet/]
	])('%s', (_, result, expected) => {
		const reading = parse_mac_reading('127.0.0.2', result);
		if (typeof expected === 'string') expect(reading).toEqual({ mac: expected });
		else expect('problem' in reading && reading.problem).toMatch(expected);
	});
});

// A stand-in for the display: the script runs in bash with `ip` and `cat`
// answering as a PC with two cards would.
describe('mac_reading_script in bash', () => {
	let root: string;
	afterEach(() => remove_folder(root));

	it('reads the card that carries the address, not another one, and keeps the address quoted', () => {
		root = make_temp_folder('mac-');
		write_file(
			`${root}/bin/ip`,
			[
				'#!/bin/sh',
				'[ "$*" = "-o -4 addr show to 198.51.100.23/32" ] || exit 0',
				'echo "3: enp2s0    inet 198.51.100.23/24 brd 198.51.100.255 scope global enp2s0\\       valid_lft forever"'
			].join('\n'),
			0o755
		);
		// sysfs as the stand-in PC has it: the path is rewritten to the test folder
		write_file(`${root}/sys/class/net/enp2s0/address`, '3c:52:82:aa:bb:cc\n');
		write_file(`${root}/sys/class/net/eno1/address`, '3c:52:82:11:22:33\n');
		write_file(`${root}/bin/cat`, `#!/bin/sh\n[ "$1" = "--" ] && shift\nexec /bin/cat "${root}$1"\n`, 0o755);
		const script = mac_reading_script('198.51.100.23');
		const reply = run_bash(script, root, `${root}/bin:/usr/bin:/bin`);
		expect(parse_mac_reading('198.51.100.23', { ok: true, http_code: 200, json: reply })).toEqual({
			mac: '3C:52:82:AA:BB:CC'
		});
		expect(script).toContain("'198.51.100.23/32'");
	});
});

describe('read_display_mac', () => {
	afterEach(() => vi.unstubAllGlobals());

	it('sends the script to the display\'s agent and reads its answer', async () => {
		const fetch = vi.fn(async () => new Response(JSON.stringify({ stdout: 'aa-bb-cc-dd-ee-ff\n', stderr: '', exitCode: 0 }), { headers: { 'content-type': 'application/json' } }));
		vi.stubGlobal('fetch', fetch);
		expect(await read_display_mac('127.0.0.2')).toEqual({ mac: 'AA-BB-CC-DD-EE-FF' });
		const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
		expect(url).toContain('127.0.0.2:1323/api/shellCommand');
		expect(JSON.parse(String(init.body)).command).toBe(
			"interface=$(ip -o -4 addr show to '127.0.0.2/32' | awk '{ print $2; exit }') && [ -n \"$interface\" ] && cat -- \"/sys/class/net/${interface%%@*}/address\""
		);
	});
});
