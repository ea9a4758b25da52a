import { describe, expect, it } from 'vitest';
import { click_row, type ClickModifiers, type RowSelection } from './row_selection';

const rows = ['a', 'b', 'c', 'd', 'e'];
const plain: ClickModifiers = { toggle: false, range: false };
const ctrl: ClickModifiers = { toggle: true, range: false };
const shift: ClickModifiers = { toggle: false, range: true };
const ctrl_shift: ClickModifiers = { toggle: true, range: true };

describe('click_row', () => {
	it.each<[string, RowSelection, string, ClickModifiers, RowSelection]>([
		['a plain click selects that row alone', { selected: ['a', 'c'], anchor: 'c' }, 'd', plain, { selected: ['d'], anchor: 'd' }],
		['a plain click on a row among several keeps only it', { selected: ['a', 'c'], anchor: 'c' }, 'a', plain, { selected: ['a'], anchor: 'a' }],
		['a plain click on the one selected row clears it', { selected: ['b'], anchor: 'b' }, 'b', plain, { selected: [], anchor: 'b' }],
		['ctrl adds a row', { selected: ['a'], anchor: 'a' }, 'c', ctrl, { selected: ['a', 'c'], anchor: 'c' }],
		['ctrl removes a selected row', { selected: ['a', 'c'], anchor: 'c' }, 'a', ctrl, { selected: ['c'], anchor: 'a' }],
		['shift selects from the anchor down', { selected: ['b'], anchor: 'b' }, 'd', shift, { selected: ['b', 'c', 'd'], anchor: 'b' }],
		['shift selects from the anchor up, replacing the rest', { selected: ['a', 'd'], anchor: 'd' }, 'b', shift, { selected: ['b', 'c', 'd'], anchor: 'd' }],
		['ctrl+shift adds the range to the selection', { selected: ['a'], anchor: 'c' }, 'e', ctrl_shift, { selected: ['a', 'c', 'd', 'e'], anchor: 'c' }],
		['shift without an anchor acts as ctrl', { selected: ['a'], anchor: null }, 'c', shift, { selected: ['a', 'c'], anchor: 'c' }],
		['shift from an anchor no longer shown acts as ctrl', { selected: [], anchor: 'gone' }, 'c', shift, { selected: ['c'], anchor: 'c' }]
	])('%s', (_, current, key, modifiers, expected) => {
		expect(click_row(current, key, rows, modifiers)).toEqual(expected);
	});
});
