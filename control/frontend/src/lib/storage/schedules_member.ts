// The opening hours as a member of the storage document.

import { storage_file_path } from '$lib/api/storage';
import { merge_entries } from '$lib/db';
import {
	read_schedules_member,
	schedules_member,
	schedules_version,
	type Override,
	type Plan,
	type SchedulesDocument
} from '$lib/schedules/schedule_document';
import { get } from 'svelte/store';
import { schedules, show_schedules } from '$lib/schedules/schedules_store';
import type { KeptMember, StoredMemberWarning } from './kept_member';

export const schedules_load_failed_title = 'Gespeicherte Zeitpläne konnten nicht geladen werden';
export const schedules_load_failed_message =
	`Die Datei ${storage_file_path} enthält keine gültigen Zeitpläne. ` +
	'Sie bleiben dort unverändert, bis hier ein Zeitplan geändert wird.';

// A stored member this page could not read: written back as it was until the
// operator changes a plan here, so a hand edit is never lost by accident.
let unread: { value: unknown } | null = null;

function valid(value: unknown): SchedulesDocument | null {
	const reading = read_schedules_member(value);
	return reading.state === 'valid' ? reading.schedules : null;
}

// Plans and overrides are keyed by their group: one of each per group.
const keyed = <T extends { group_id: string }>(entries: readonly T[] | undefined) =>
	(entries ?? []).map((entry) => ({ id: entry.group_id, entry }));
const entries_of = <T>(merged: { entry: T }[]) => merged.map(({ entry }) => entry);

/**
 * Three-way merge by group: what this window changed since `base` is applied
 * to `theirs`, everything else is theirs.
 */
export function merge_schedules(
	base: SchedulesDocument | null,
	mine: SchedulesDocument | null,
	theirs: SchedulesDocument | null
): SchedulesDocument | null {
	if (mine === null) return theirs;
	if (theirs === null) return mine;
	return {
		version: schedules_version,
		plans: entries_of(merge_entries(keyed<Plan>(base?.plans), keyed(mine.plans), keyed(theirs.plans))),
		overrides: entries_of(merge_entries(keyed<Override>(base?.overrides), keyed(mine.overrides), keyed(theirs.overrides)))
	};
}

export const schedules_kept_member: KeptMember = {
	name: schedules_member,

	async restore(value, present): Promise<StoredMemberWarning[]> {
		// Held in memory only: shown from the document at every start.
		unread = null;
		if (!present) {
			show_schedules(null);
			return [];
		}
		const reading = read_schedules_member(value);
		if (reading.state === 'invalid') {
			console.warn('The stored schedules are not loaded:', reading.reason);
			unread = { value };
			return [{ title: schedules_load_failed_title, message: schedules_load_failed_message }];
		}
		show_schedules(reading.schedules);
		return [];
	},

	watch(on_value) {
		let first = true;
		return schedules.subscribe((document) => {
			// The start's value stands for the unread member; any later one is a change here.
			if (!first) unread = null;
			first = false;
			on_value(unread !== null ? unread.value : (document ?? undefined));
		});
	},

	async current() {
		return unread !== null ? unread.value : (get(schedules) ?? undefined);
	},

	merge(base, mine, theirs) {
		if (unread !== null) return theirs;
		return merge_schedules(valid(base), (mine as SchedulesDocument | undefined) ?? null, valid(theirs)) ?? undefined;
	},

	async adopt(value) {
		const reading = read_schedules_member(value);
		if (value !== undefined && reading.state !== 'valid') {
			unread = { value };
			return;
		}
		unread = null;
		show_schedules(reading.state === 'valid' ? reading.schedules : null);
	}
};
