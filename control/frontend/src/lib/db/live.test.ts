import 'fake-indexeddb/auto';
import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { kept_live_views } from './live';

describe('kept_live_views', () => {
	it('keeps the last views asked for running, and stops the oldest beyond them', async () => {
		const runs: string[] = [];
		const view = kept_live_views(async (name: string) => {
			runs.push(name);
			return name.toUpperCase();
		}, 2);
		for (const name of ['a', 'b']) {
			const store = view(name);
			await vi.waitFor(() => expect(get(store)).toBe(name.toUpperCase()));
		}
		// asked again while kept: answered at once, not read again
		expect(get(view('a'))).toBe('A');
		// c pushes out b, the one least recently asked for
		await vi.waitFor(() => expect(get(view('c'))).toBe('C'));
		expect(get(view('a'))).toBe('A');
		expect(runs).toEqual(['a', 'b', 'c']);
		expect(get(view('b'))).toBeUndefined();
		await vi.waitFor(() => expect(runs).toEqual(['a', 'b', 'c', 'b']));
	});
});
