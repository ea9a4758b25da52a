import { describe, expect, it } from 'vitest';
import { display_order, finished_result, place_result, running_result, type ShellResult } from './shell_results';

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
