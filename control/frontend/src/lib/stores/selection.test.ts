import { get, writable } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { update_selection, type SelectionMode } from './selection';

describe('update_selection', () => {
	it.each<[string, string[], string, SelectionMode, string[]]>([
		['select appends an absent id', ['a', 'b'], 'c', 'select', ['a', 'b', 'c']],
		['select keeps a present id where it is', ['a', 'b'], 'a', 'select', ['a', 'b']],
		['deselect removes a present id', ['a', 'b', 'c'], 'b', 'deselect', ['a', 'c']],
		['deselect ignores an absent id', ['a'], 'b', 'deselect', ['a']],
		['toggle removes a present id', ['a', 'b'], 'a', 'toggle', ['b']],
		['toggle appends an absent id', ['b'], 'a', 'toggle', ['b', 'a']]
	])('%s', (_, start, id, mode, expected) => {
		const list = writable(start);
		update_selection(list, id, mode);
		expect(get(list)).toEqual(expected);
	});
});
