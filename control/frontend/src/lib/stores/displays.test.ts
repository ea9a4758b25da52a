import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { local_displays, set_group_displays } from './displays';

describe('set_group_displays', () => {
	beforeEach(() => {
		local_displays.set([
			{ id: 'g1', displays: [{ id: 'a' }] },
			{ id: 'g2', displays: [{ id: 'b' }] }
		]);
	});

	it('replaces the display list of that group only', () => {
		set_group_displays('g2', [{ id: 'a' }, { id: 'b' }]);
		expect(get(local_displays)).toEqual([
			{ id: 'g1', displays: [{ id: 'a' }] },
			{ id: 'g2', displays: [{ id: 'a' }, { id: 'b' }] }
		]);
	});

	it('changes nothing for an unknown group', () => {
		const before = get(local_displays);
		set_group_displays('g9', []);
		expect(get(local_displays)).toEqual(before);
	});
});
