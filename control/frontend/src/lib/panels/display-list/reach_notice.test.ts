import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import { note_reach } from '$lib/api/reach';
import { db } from '$lib/db';
import { display_record as display } from '$lib/db/test_displays';
import { selected_display_ids } from '$lib/stores/displays';
import { not_reached_notices, notice_unreached } from './reach_notice';

const foyer = display('1', 'app_online', { name: 'Foyer' });
const saal = display('2', 'host_offline', { name: 'Saal' });
const buehne = display('3', 'app_offline', { name: 'Bühne' });
const no_answer = { ok: false, unreachable: true };

describe('not_reached_notices', () => {
	it.each([
		['everyone answered', [], [], []],
		['one skipped: a calm note', [saal], [], [{ type: 'info', title: 'Übersprungen (Offline): Saal', message: '', className: 'bg-stone-700!' }]],
		['one without answer: an error', [], [foyer], [{ type: 'error', title: 'Nicht erreicht: Foyer', message: 'Keine Antwort' }]],
		[
			'both kinds, each display named once',
			[saal],
			[foyer, buehne, saal],
			[
				{ type: 'info', title: 'Übersprungen (Offline): Saal', message: '', className: 'bg-stone-700!' },
				{ type: 'error', title: 'Nicht erreicht: Foyer, Bühne', message: 'Keine Antwort' }
			]
		]
	])('%s', (_, skipped, unanswered, expected) => {
		expect(not_reached_notices(skipped, unanswered)).toEqual(expected);
	});
});

describe('notice_unreached (the explorer actions)', () => {
	beforeEach(async () => {
		push.mockReset();
		await db.displays.clear();
		await db.displays.bulkPut([foyer, saal, buehne]);
	});

	it('names the selected displays that gave no answer while the action ran, and only those', async () => {
		selected_display_ids.set(['1', '2']);
		await notice_unreached(async () => {
			note_reach(saal.ip, no_answer);
			note_reach(buehne.ip, no_answer); // not selected
			note_reach(foyer.ip, { ok: false, http_code: 500 }); // answered, with an error
		});
		note_reach(foyer.ip, no_answer); // after the action
		expect(push.mock.calls).toEqual([['error', 'Nicht erreicht: Saal', 'Keine Antwort', undefined]]);
	});

	it('says nothing when all answered, and still ends its watch when the action throws', async () => {
		selected_display_ids.set(['1']);
		await notice_unreached(async () => undefined);
		await expect(notice_unreached(() => Promise.reject(new Error('bug')))).rejects.toThrow('bug');
		note_reach(foyer.ip, no_answer);
		expect(push).not.toHaveBeenCalled();
	});
});
