// The display registry as a member of the storage document.

import { storage_file_path } from '$lib/api/storage';
import {
	adopt_registry,
	live_store,
	merge_registries,
	read_registry,
	read_registry_member,
	registry_member,
	restore_registry,
	type StoredRegistry
} from '$lib/db';
import type { KeptMember, StoredMemberWarning } from './kept_member';

export const load_failed_title = 'Gespeicherte Bildschirmliste konnte nicht geladen werden';
export const load_failed_message =
	`Die Datei ${storage_file_path} enthält keine gültige Bildschirmliste. ` +
	'Sie bleibt unverändert, bis die Bildschirmliste hier geändert wird.';
export const partly_loaded_title = 'Nicht alle gespeicherten Bildschirme wurden geladen';
export const partly_loaded_intro = 'Ungültig und nicht geladen:';
export const partly_loaded_outro = 'Sie werden bei der nächsten Änderung der Bildschirmliste aus der Datei entfernt.';

// The valid part of a stored member; null when it holds no usable registry.
function valid_registry(value: unknown): StoredRegistry | null {
	const reading = read_registry_member({ [registry_member]: value });
	return reading.state === 'valid' ? reading.registry : null;
}

export const registry_kept_member: KeptMember = {
	name: registry_member,

	async restore(value, present): Promise<StoredMemberWarning[]> {
		if (!present) return [];
		const reading = read_registry_member({ [registry_member]: value });
		if (reading.state === 'invalid') {
			console.warn('The stored display registry is not loaded:', reading.reason);
			return [{ title: load_failed_title, message: load_failed_message }];
		}
		if (reading.state !== 'valid') return [];
		await restore_registry(reading.registry);
		if (reading.skipped.length === 0) return [];
		for (const entry of reading.skipped) console.warn('Not loaded from the stored registry:', entry.label, entry.reason);
		const lines = reading.skipped.map((entry) => `– ${entry.label}`);
		return [{ title: partly_loaded_title, message: [partly_loaded_intro, ...lines, partly_loaded_outro].join('\n') }];
	},

	watch(on_value) {
		return live_store(read_registry).subscribe((registry) => {
			if (registry !== undefined) on_value(registry);
		});
	},

	merge(base, mine, theirs) {
		return merge_registries(valid_registry(base), mine as StoredRegistry, valid_registry(theirs));
	},

	adopt(value) {
		return adopt_registry(value as StoredRegistry);
	}
};
