import { afterEach, describe, expect, it, vi } from 'vitest';

const { read_schedule_status } = vi.hoisted(() => ({ read_schedule_status: vi.fn() }));
vi.mock('$lib/api/schedule', () => ({ read_schedule_status }));

import { closed_by_schedule_now } from './schedule_status';

afterEach(() => {
	vi.useRealTimers();
});

describe('closed_by_schedule_now', () => {
	it('asks a controller that gave no answer again only after a pause, not for every display that drops', async () => {
		vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-12-14T08:00:00Z') });
		vi.spyOn(console, 'error').mockImplementation(() => {});
		read_schedule_status.mockResolvedValue(null);
		for (const display_id of ['d1', 'd2', 'd3']) expect(await closed_by_schedule_now(display_id)).toBe(false);
		expect(read_schedule_status).toHaveBeenCalledTimes(1);

		// Later the controller answers, with a shutdown of d2 a minute ago.
		vi.setSystemTime(new Date('2026-12-14T08:00:03Z'));
		read_schedule_status.mockResolvedValue({
			groups: [],
			log: [{ time: '2026-12-14T07:59:03Z', group_id: 'g', display_id: 'd2', action: 'shutdown', result: 'sent', detail: '' }]
		});
		expect(await closed_by_schedule_now('d2')).toBe(true);
		expect(read_schedule_status).toHaveBeenCalledTimes(2);
	});
});
