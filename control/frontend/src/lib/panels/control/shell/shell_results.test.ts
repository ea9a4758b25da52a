import { describe, expect, it } from 'vitest';
import {
	display_order,
	finished_result,
	omitted_text,
	output_blocks,
	output_tail,
	place_result,
	running_result,
	shown_output_bytes,
	strip_terminal_codes,
	type ShellResult
} from './shell_results';

describe('shell results', () => {
	it('orders displays as the list shows them: groups first, then their displays', () => {
		const order = display_order([
			{ id: 'g1', displays: [{ id: 'b' }, { id: 'a' }] },
			{ id: 'g2', displays: [] },
			{ id: 'g3', displays: [{ id: 'c' }] }
		]);
		expect([...order]).toEqual([['b', 0], ['a', 1], ['c', 2]]);
	});

	it('places results by display order whatever order they come in, and replaces a running one', () => {
		let results: ShellResult[] = [];
		for (const [id, order] of [['c', 2], ['a', 0], ['unknown', Infinity], ['b', 1]] as const) {
			results = place_result(results, running_result(id, id.toUpperCase(), order));
		}
		expect(results.map((result) => result.display_id)).toEqual(['a', 'b', 'c', 'unknown']);
		results = place_result(results, { ...results[1], state: 'done', exit_code: 0 });
		expect(results.map((result) => `${result.display_id}:${result.state}`)).toEqual([
			'a:running',
			'b:done',
			'c:running',
			'unknown:running'
		]);
	});

	it.each([
		['a shell reply', { ok: true, http_code: 200, json: { stdout: 'x\n', stderr: '', exitCode: 0 } }, 'done', 0, 'x\n'],
		['a failing command', { ok: true, http_code: 200, json: { stdout: '', stderr: 'no', exitCode: 2 } }, 'done', 2, ''],
		['no answer', { ok: false }, 'failed', null, ''],
		['an error status', { ok: false, http_code: 500, json: { description: 'x' } }, 'failed', null, ''],
		['a reply that is no shell reply', { ok: true, http_code: 200, json: { stdout: 'x' } }, 'failed', null, '']
	])('%s', (_, reply, state, exit_code, stdout) => {
		const result = finished_result(running_result('a', 'A', 0), reply);
		expect(result).toMatchObject({ display_id: 'a', name: 'A', state, exit_code, stdout });
	});
});

describe('shown output', () => {
	it('strips terminal colour and cursor codes', () => {
		expect(strip_terminal_codes('\x1b[1;31mrot\x1b[0m \x1b]0;Titel\x07text\x1b[2K')).toBe('rot text');
	});

	it('keeps the last 64 KB of a large stream and counts the bytes it left out', () => {
		const large = 'a'.repeat(7_000_000) + '\x1b[32m' + 'z'.repeat(shown_output_bytes) + '\x1b[0m';
		const started = performance.now();
		const tail = output_tail(large);
		expect(performance.now() - started).toBeLessThan(500);
		expect(tail.text).toBe('z'.repeat(shown_output_bytes));
		expect(tail.omitted).toBe(7_000_000);
		expect(omitted_text(tail.omitted)).toBe('… 7.000.000 Bytes davor ausgelassen …');
	});

	it('counts bytes, not characters, and never shows half a character', () => {
		// "😀" is 4 bytes (2 UTF-16 units), "ä" 2, "€" 3.
		const emoji = '😀'.repeat(40_000);
		const tail = output_tail(emoji);
		expect(new TextEncoder().encode(tail.text).length).toBe(shown_output_bytes);
		expect(tail.text).toBe('😀'.repeat(shown_output_bytes / 4));
		expect(tail.omitted).toBe(40_000 * 4 - shown_output_bytes);
		// A limit inside a character starts at the next whole one.
		expect(output_tail('ä€😀', 5)).toEqual({ text: '😀', omitted: 5 });
		expect(output_tail('ä€😀', 7)).toEqual({ text: '€😀', omitted: 2 });
	});

	it('cuts the shown text into blocks after line breaks, never inside a character', () => {
		expect(output_blocks('eins\nzwei\ndrei\n', 7)).toEqual(['eins\n', 'zwei\n', 'drei\n']);
		expect(output_blocks('abcdefgh', 3)).toEqual(['abc', 'def', 'gh']);
		expect(output_blocks('a😀b', 2)).toEqual(['a😀', 'b']);
		const text = 'x'.repeat(10_000) + '\n' + '😀'.repeat(5_000);
		expect(output_blocks(text).join('')).toBe(text);
	});

	it('leaves a small stream whole', () => {
		expect(output_tail('ok\n')).toEqual({ text: 'ok\n', omitted: 0 });
	});

	it('marks a run the operator stopped as aborted', () => {
		expect(finished_result(running_result('a', 'A', 0), { ok: false, aborted: true }).state).toBe('aborted');
	});
});
