import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { DisplayStatus } from '$lib/api';
import { notifications } from '$lib/stores/notifications';
import { answer_effect, clear_drop, dropped_since, note_drop, report_drops, type AnswerEffect } from './drop_alerts';

afterEach(() => vi.restoreAllMocks());

describe('answer_effect', () => {
	// stored when the answer came, the answer, its effect
	it.each<[DisplayStatus | null, DisplayStatus | null, AnswerEffect]>([
		['app_online', 'host_offline', 'dropped'],
		['app_online', 'app_offline', 'dropped'],
		['app_online', null, 'unchanged'], // no usable answer: nothing known
		['app_online', 'app_online', 'unchanged'],
		// a shutdown or wake from this page stored "app_offline" first
		['app_offline', 'host_offline', 'changed'],
		['host_offline', 'app_offline', 'changed'],
		[null, 'host_offline', 'changed'],
		['app_offline', 'app_online', 'online'],
		[null, 'app_online', 'online'],
		['host_offline', 'host_offline', 'unchanged']
	])('stored %s, answer %s: %s', (stored, answer, effect) => {
		expect(answer_effect(stored, answer)).toBe(effect);
	});
});

describe('drop reports', () => {
	it('names one display in the title, several in one notification, each drop once', () => {
		const pushed = vi.spyOn(notifications, 'push').mockImplementation(() => {});
		note_drop({ id: 'a', name: 'Foyer' }, 1000);
		report_drops();
		note_drop({ id: 'b', name: 'Saal' }, 2000);
		note_drop({ id: 'c', name: 'Bühne' }, 2000);
		report_drops();
		report_drops();
		for (const name of ['A', 'B', 'C', 'D']) note_drop({ id: name, name }, 3000);
		report_drops();
		expect(pushed.mock.calls).toEqual([
			['error', 'Foyer: Der Bildschirm ist nicht mehr erreichbar.'],
			['error', 'Saal, Bühne: Die Bildschirme sind nicht mehr erreichbar.'],
			['error', '4 Bildschirme sind nicht mehr erreichbar', 'A, B, C, D']
		]);
		expect(get(dropped_since)).toMatchObject({ a: 1000, b: 2000, c: 2000 });
		clear_drop('b');
		clear_drop('unknown');
		expect(Object.keys(get(dropped_since)).filter((id) => id.length === 1 && id === id.toLowerCase()).sort()).toEqual(['a', 'c']);
	});
});
