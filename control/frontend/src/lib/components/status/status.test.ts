import { describe, expect, it } from 'vitest';
import { status_colour, status_text } from './status';

describe('status label', () => {
	it.each([
		['app_online', 'Online', 'text-green-700', 'text-green-400'],
		['app_offline', 'Lädt', 'text-amber-700', 'text-amber-400'],
		['host_offline', 'Offline', 'text-red-700', 'text-red-400'],
		[null, '???', 'text-stone-700', 'text-stone-400'],
		[undefined, '???', 'text-stone-700', 'text-stone-400'],
		// an unknown answer, and a key that every object has
		['rebooting', '???', 'text-stone-700', 'text-stone-400'],
		['constructor', '???', 'text-stone-700', 'text-stone-400']
	])('%s shows %s, %s when selected and %s otherwise', (status, text, selected, unselected) => {
		expect(status_text(status)).toBe(text);
		expect(status_colour(status, true)).toBe(selected);
		expect(status_colour(status, false)).toBe(unselected);
	});
});
