import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import type { DisplayFacts } from '$lib/db';
import { collapsed_group_store, toggle_collapsed } from './collapsed_groups';
import { count_states, counts_text } from './group_summary';

const facts = (status: DisplayFacts['status']): DisplayFacts => ({ name: 'x', ip: '127.0.0.2', mac: null, status });

describe('group counts', () => {
	it('counts the group\'s displays by state and words them for the header', () => {
		const known = new Map([
			['a', facts('app_online')],
			['b', facts('app_online')],
			['c', facts('host_offline')],
			['d', facts(null)]
		]);
		const counts = count_states([{ id: 'a' }, { id: 'b' }, { id: 'c' }, { id: 'd' }, { id: 'unknown' }], known);
		expect(counts).toEqual({ total: 5, online: 2, loading: 0, offline: 1 });
		expect(counts_text(counts)).toBe('5 · 2 online · 1 offline');
		known.set('d', facts('app_offline'));
		expect(counts_text(count_states([{ id: 'a' }, { id: 'd' }], known))).toBe('2 · 1 online · 1 lädt · 0 offline');
		expect(counts_text(count_states([], undefined))).toBe('0 · 0 online · 0 offline');
	});
});

describe('collapsed groups', () => {
	function memory_storage(initial: string | null): Storage {
		const data = new Map<string, string>(initial === null ? [] : [['wvq-collapsed-groups', initial]]);
		return {
			getItem: (key: string) => data.get(key) ?? null,
			setItem: (key: string, value: string) => void data.set(key, value),
			removeItem: (key: string) => void data.delete(key),
			clear: () => data.clear(),
			key: () => null,
			get length() {
				return data.size;
			}
		};
	}

	it('are kept in the browser across loads, and a broken entry reads as none', () => {
		const storage = memory_storage(null);
		const first = collapsed_group_store(storage);
		toggle_collapsed('g1', first);
		toggle_collapsed('g2', first);
		toggle_collapsed('g1', first);
		expect([...get(collapsed_group_store(storage))]).toEqual(['g2']);
		for (const broken of ['{', '"g1"', '[1, "g3"]']) {
			expect([...get(collapsed_group_store(memory_storage(broken)))]).toEqual(broken === '[1, "g3"]' ? ['g3'] : []);
		}
	});
});
