// The display registry as a member of the storage document.

import { storage_file_path } from '$lib/api/storage';
import {
	adopt_registry,
	live_store,
	merge_registries,
	read_registry,
	read_registry_member,
	recovered_group_name,
	registry_member,
	registry_version,
	with_rejected,
	type RejectedEntry,
	type StoredRegistry
} from '$lib/db';
import type { KeptMember, StoredMemberWarning } from './kept_member';

export const load_failed_title = 'Gespeicherte Bildschirmliste konnte nicht geladen werden';
export const load_failed_message =
	`Die Datei ${storage_file_path} enthält keine gültige Bildschirmliste. ` +
	'Sie bleibt unverändert, bis die Bildschirmliste hier geändert wird; dann wird sie unter „registry“ › „rejected“ aufbewahrt.';
export const partly_loaded_title = 'Nicht alle gespeicherten Bildschirme wurden geladen';
export const partly_loaded_intro = 'Ungültig und nicht geladen:';
export const partly_loaded_outro =
	'Sie bleiben in der Datei unter „registry“ › „rejected“ erhalten, bis sie dort gelöscht werden.';
export const recovered_line = `Bildschirme ohne gültige Gruppe stehen in der Gruppe „${recovered_group_name}“.`;

const empty_registry = (): StoredRegistry => ({ version: registry_version, groups: [], displays: [] });

// What the file's list left out, kept in the file until the operator deletes
// it there; this page never changes it, so the stored one is always right.
let rejected: RejectedEntry[] = [];

function reading_of(value: unknown, present = true) {
	return read_registry_member(present ? { [registry_member]: value } : {});
}

// The valid part of a stored member; null when it holds no usable registry.
function valid_registry(value: unknown): StoredRegistry | null {
	const reading = reading_of(value);
	return reading.state === 'valid' ? reading.registry : null;
}

// Everything the stored member holds that the list does not show.
function rejected_of(value: unknown, present = true): RejectedEntry[] {
	const reading = reading_of(value, present);
	if (reading.state === 'valid') return reading.rejected;
	return reading.state === 'invalid' ? [{ reason: reading.reason, entry: value }] : [];
}

export const registry_kept_member: KeptMember = {
	name: registry_member,

	async restore(value, present, adopt_into_database): Promise<StoredMemberWarning[]> {
		const reading = reading_of(value, present);
		rejected = rejected_of(value, present);
		// The file is the truth: a list it does not hold (or holds unreadably) is no list.
		if (adopt_into_database) await adopt_registry(reading.state === 'valid' ? reading.registry : empty_registry());
		if (reading.state === 'invalid') {
			console.warn('The stored display registry is not loaded:', reading.reason);
			return [{ title: load_failed_title, message: load_failed_message }];
		}
		if (reading.state !== 'valid') return [];
		if (reading.skipped.length === 0 && !reading.recovered) return [];
		for (const entry of reading.skipped) console.warn('Not loaded from the stored registry:', entry.label, entry.reason);
		const lines = reading.skipped.map((entry) => `– ${entry.label}`);
		const message = reading.skipped.length === 0 ? [] : [partly_loaded_intro, ...lines, partly_loaded_outro];
		if (reading.recovered) message.push(recovered_line);
		return [{ title: partly_loaded_title, message: message.join('\n') }];
	},

	watch(on_value) {
		return live_store(read_registry).subscribe((registry) => {
			if (registry !== undefined) on_value(with_rejected(registry, rejected));
		});
	},

	async current() {
		return with_rejected(await read_registry(), rejected);
	},

	merge(base, mine, theirs) {
		const merged = merge_registries(valid_registry(base), mine as StoredRegistry, valid_registry(theirs));
		return with_rejected(merged, rejected_of(theirs));
	},

	adopt(value) {
		rejected = rejected_of(value);
		return adopt_registry(valid_registry(value) ?? empty_registry());
	}
};
