import { describe, expect, it } from 'vitest';
import { status_colour, status_text, status_tooltip } from './status';

describe('status label', () => {
	it.each([
		['app_online', 'Online', 'text-green-400'],
		['app_offline', 'Lädt', 'text-amber-400'],
		['host_offline', 'Offline', 'text-red-400'],
		[null, '???', 'text-stone-300'],
		[undefined, '???', 'text-stone-300'],
		// an unknown answer, and a key that every object has
		['rebooting', '???', 'text-stone-300'],
		['constructor', '???', 'text-stone-300']
	])('%s shows %s in %s (on its dark patch, selected or not)', (status, text, colour) => {
		expect(status_text(status)).toBe(text);
		expect(status_colour(status)).toBe(colour);
	});
});

describe('status tooltip', () => {
	const probed_at = new Date(2026, 11, 14, 9, 5, 7);
	it.each([
		['app_online', 'PC und Anzeigeprogramm antworten'],
		['app_offline', 'PC antwortet, Anzeigeprogramm noch nicht erreichbar'],
		['host_offline', 'PC antwortet nicht'],
		[null, 'Noch nicht geprüft'],
		['constructor', 'Noch nicht geprüft']
	])('%s says "%s" and when the last probe answered', (status, meaning) => {
		expect(status_tooltip(status, probed_at)).toBe(`${meaning}\nLetzte Prüfung: 09:05:07`);
	});

	it('names no time before a probe has answered since the page loaded', () => {
		expect(status_tooltip('app_online', undefined)).toBe('PC und Anzeigeprogramm antworten');
		expect(status_tooltip(undefined, undefined)).toBe('Noch nicht geprüft');
	});
});
