import { describe, expect, it, vi } from 'vitest';
import { request_close } from './dialog';

describe('dialog close request', () => {
	it.each([
		[true, true, 1],
		[true, false, 0],
		[false, true, 0],
		[false, false, 0]
	])('open %s, closable %s: close_function called %i times', (open, closable, calls) => {
		const close_function = vi.fn();
		request_close({ open, closable }, close_function);
		expect(close_function).toHaveBeenCalledTimes(calls);
	});
});
