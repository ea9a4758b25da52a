import { describe, expect, it } from 'vitest';
import { forget_shutdown, is_shutting_down, remember_recorded_shutdowns, shutdown_memory_ms } from './shutdown_memory';

describe('remember_recorded_shutdowns', () => {
	const now = Date.parse('2026-12-15T10:00:00+01:00');
	const at = (ms_ago: number) => new Date(now - ms_ago).toISOString();

	it.each([
		['a shutdown from the page a minute ago', { time: at(60_000), action: 'shutdown', source: 'page' }, true],
		['one older than the memory', { time: at(shutdown_memory_ms + 1), action: 'shutdown', source: 'page' }, false],
		["the opening hours' own (they have their own mark)", { time: at(60_000), action: 'shutdown' }, false],
		['a wake from the page', { time: at(60_000), action: 'wake', source: 'page' }, false],
		['an entry without a readable time', { time: 'gestern', action: 'shutdown', source: 'page' }, false]
	])('%s', (_, entry, remembered) => {
		forget_shutdown('d');
		remember_recorded_shutdowns([{ display_id: 'd', ...entry }], now);
		expect(is_shutting_down('d', now)).toBe(remembered);
	});

	it('keeps the memory from the time of the shutdown, not of the reading', () => {
		forget_shutdown('d');
		remember_recorded_shutdowns([{ display_id: 'd', time: at(170_000), action: 'shutdown', source: 'page' }], now);
		expect(is_shutting_down('d', now)).toBe(true);
		expect(is_shutting_down('d', now + 11_000)).toBe(false);
	});
});
