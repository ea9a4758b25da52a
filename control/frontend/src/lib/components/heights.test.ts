import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { current_height, next_height, step_height } from './heights';

describe('next_height', () => {
	it.each([
		['display', 25, 1, 30],
		['display', 25, -1, 20],
		['display', 40, 1, 0],
		['display', 15, -1, 0],
		['display', 35, 1, 40],
		['file', 10, 1, 15],
		['file', 20, 1, 0],
		['file', 10, -1, 0]
	] as const)('%s at %i, direction %i gives %i', (scale, value, direction, expected) => {
		const heights = { display: 25, file: 10, [scale]: value };
		expect(next_height(scale, heights, direction)).toBe(expected);
	});
});

describe('step_height', () => {
	beforeEach(() => current_height.set({ display: 25, file: 10 }));

	it('starts at the initial values', async () => {
		// a fresh module, as on a page load
		vi.resetModules();
		const fresh = await import('./heights');
		expect(get(fresh.current_height)).toEqual({ display: 25, file: 10 });
	});

	it('moves only the named scale', () => {
		step_height('file', 1);
		expect(get(current_height)).toEqual({ display: 25, file: 15 });
		step_height('display', -1);
		expect(get(current_height)).toEqual({ display: 20, file: 15 });
	});

	it('stops at both ends without wrapping around', () => {
		for (let i = 0; i < 5; i++) step_height('file', 1);
		expect(get(current_height).file).toBe(20);
		for (let i = 0; i < 10; i++) step_height('display', -1);
		expect(get(current_height).display).toBe(15);
		step_height('display', 1);
		expect(get(current_height).display).toBe(20);
	});
});
