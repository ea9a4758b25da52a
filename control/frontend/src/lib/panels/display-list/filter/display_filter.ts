// The list header's search and state filter: which displays the list shows,
// and so which ones "Alle auswählen" and a group's selection take.

import { derived, writable, type Readable } from 'svelte/store';
import type { DisplayFacts } from '$lib/db';
import type { DisplayIdGroup } from '$lib/stores/displays';

export type { DisplayFacts };

export type StateFilter = 'all' | 'online' | 'loading' | 'offline' | 'warning';

/** The state filter's choices, in the order offered. */
export const state_filter_options: readonly { value: StateFilter; label: string }[] = [
	{ value: 'all', label: 'Alle' },
	{ value: 'online', label: 'Online' },
	{ value: 'loading', label: 'Lädt' },
	{ value: 'offline', label: 'Offline' },
	{ value: 'warning', label: 'Mit Warnung' }
];

export interface DisplayFilter {
	text: string;
	state: StateFilter;
}

export const no_filter: DisplayFilter = { text: '', state: 'all' };

export const display_filter = writable<DisplayFilter>(no_filter);

export function is_filtering(filter: DisplayFilter): boolean {
	return filter.text.trim() !== '' || filter.state !== 'all';
}

/** True while the list shows only some displays. */
export const filtering: Readable<boolean> = derived(display_filter, is_filtering);

const mac_digits = (text: string) => text.toLowerCase().replace(/[^0-9a-f]/g, '');

// A MAC matches however its pairs are separated ("d4-81" finds D4:81:…).
function matches_text(facts: DisplayFacts, text: string): boolean {
	const wanted = text.trim().toLowerCase();
	if (wanted === '') return true;
	if (facts.name.toLowerCase().includes(wanted) || facts.ip.includes(wanted)) return true;
	if (facts.mac === null) return false;
	if (facts.mac.toLowerCase().includes(wanted)) return true;
	// Only a search that is all hex digits and separators is read as a MAC.
	if (!/^[0-9a-f:\-. ]+$/.test(wanted)) return false;
	const digits = mac_digits(wanted);
	return digits.length >= 2 && mac_digits(facts.mac).includes(digits);
}

/**
 * "Mit Warnung": a display whose red mark says it dropped out of Online and
 * has not come back.
 */
function matches_state(facts: DisplayFacts, state: StateFilter, warned: boolean): boolean {
	switch (state) {
		case 'all':
			return true;
		case 'online':
			return facts.status === 'app_online';
		case 'loading':
			return facts.status === 'app_offline';
		case 'offline':
			return facts.status === 'host_offline';
		case 'warning':
			return warned;
	}
}

export function matches_filter(facts: DisplayFacts | undefined, filter: DisplayFilter, warned: boolean): boolean {
	if (facts === undefined) return !is_filtering(filter);
	return matches_text(facts, filter.text) && matches_state(facts, filter.state, warned);
}

/**
 * The groups as the list shows them: without a filter all of them as they
 * are; with one, each group's matching displays, and only groups that hold
 * any.
 */
export function filter_groups(
	groups: DisplayIdGroup[],
	facts: ReadonlyMap<string, DisplayFacts>,
	filter: DisplayFilter,
	warned_ids: ReadonlySet<string>
): DisplayIdGroup[] {
	if (!is_filtering(filter)) return groups;
	return groups
		.map((group) => ({
			id: group.id,
			displays: group.displays.filter(({ id }) => matches_filter(facts.get(id), filter, warned_ids.has(id)))
		}))
		.filter((group) => group.displays.length > 0);
}

/**
 * The selection after "Alle auswählen" (or "Alle abwählen" when every shown
 * display is selected) over the shown displays: selecting takes exactly
 * what is shown, deselecting leaves out only what is shown.
 */
export function select_shown(selected: readonly string[], shown: readonly string[]): string[] {
	const chosen = new Set(selected);
	if (shown.length > 0 && shown.every((id) => chosen.has(id))) {
		const hidden = new Set(shown);
		return selected.filter((id) => !hidden.has(id));
	}
	return [...shown];
}

/** Every shown display is selected (false when none is shown). */
export function all_shown_selected(selected: readonly string[], shown: readonly string[]): boolean {
	const chosen = new Set(selected);
	return shown.length > 0 && shown.every((id) => chosen.has(id));
}
