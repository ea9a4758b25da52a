import { describe, expect, it, vi } from 'vitest';
import { enter_action, next_in_order, ring_classes, run_check, type CheckAnswer } from './validation';

describe('validated input check', () => {
	it('passes the trimmed text and applies the answer', async () => {
		const check = vi.fn((): CheckAnswer => [true, 'Gültiger Name']);
		const apply = vi.fn();
		await run_check(check, '  Beamer vorne \t', apply);
		expect(check).toHaveBeenCalledWith('Beamer vorne');
		expect(apply).toHaveBeenCalledWith(true, 'Gültiger Name');
	});

	it('lets the answer that arrives last stand when checks overlap', async () => {
		const answers: Array<(answer: CheckAnswer) => void> = [];
		const check = () => new Promise<CheckAnswer>((resolve) => answers.push(resolve));
		let verdict: [boolean, string] | null = null;
		const apply = (valid: boolean, message: string) => (verdict = [valid, message]);

		const first = run_check(check, 'a', apply);
		const second = run_check(check, 'ab', apply);
		answers[1]([true, 'second']);
		await second;
		expect(verdict).toEqual([true, 'second']);
		answers[0]([false, 'first']);
		await first;
		expect(verdict).toEqual([false, 'first']);
	});

	it('keeps the previous verdict when a check fails', async () => {
		const apply = vi.fn();
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		await run_check(() => Promise.reject(new Error('lookup failed')), 'x', apply);
		expect(apply).not.toHaveBeenCalled();
		expect(error).toHaveBeenCalled();
		error.mockRestore();
	});
});

describe('validated input look', () => {
	it.each([
		[false, true, ''],
		[false, false, ''],
		[true, true, 'focus-within:inset-ring-2 focus-within:inset-ring-green-400'],
		[true, false, 'inset-ring-2 inset-ring-red-400']
	])('with check %s and valid %s the ring is "%s"', (has_check, valid, expected) => {
		expect(ring_classes(has_check, valid)).toBe(expected);
	});
});

describe('Enter in a validated input', () => {
	it.each([
		['Enter', true, 'focus_next', false, 'focus_next'],
		['Enter', true, 'submit', true, 'submit'],
		['Enter', true, 'submit', false, 'ignore'],
		['Enter', true, 'none', true, 'ignore'],
		// an invalid value: nothing happens and the default is not suppressed
		['Enter', false, 'submit', true, 'ignore'],
		['Enter', false, 'focus_next', false, 'ignore'],
		['a', true, 'submit', true, 'ignore'],
		['Tab', true, 'focus_next', false, 'ignore']
	] as const)('key %s, valid %s, mode %s, function %s: %s', (key, valid, mode, has_function, action) => {
		expect(enter_action(key, valid, mode, has_function)).toBe(action);
	});

	it('moves to the next element in order and stops at the last', () => {
		const inputs = ['name', 'ip', 'mac'];
		expect(next_in_order(inputs, 'name')).toBe('ip');
		expect(next_in_order(inputs, 'ip')).toBe('mac');
		expect(next_in_order(inputs, 'mac')).toBeNull();
		expect(next_in_order(inputs, 'gone')).toBeNull();
	});
});
