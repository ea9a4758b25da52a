// Fixtures for tests that put displays into the (fake) database.
import type { DisplayStatus } from '$lib/api/status';
import type { DisplayRecord } from './database';

// Node's own, unlike setTimeout never faked by the tests: lets database work run.
declare function setImmediate(callback: (...args: unknown[]) => void): unknown;

/** A display "id" at 127.0.1.<id>, idle preview, in group "g". */
export function display_record(
	id: string,
	status: DisplayStatus | null,
	fields: Partial<DisplayRecord> = {}
): DisplayRecord {
	return {
		id,
		ip: `127.0.1.${id}`,
		mac: null,
		position: 0,
		preview: { currently_updating: false, url: null },
		group_id: 'g',
		name: id,
		status,
		...fields
	};
}

/** Lets pending promise chains and database transactions run to their end. */
export async function settle(): Promise<void> {
	for (let round = 0; round < 20; round++) await new Promise((resolve) => setImmediate(resolve));
}
