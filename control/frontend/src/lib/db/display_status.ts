import type { DisplayStatus } from '$lib/api/status';
import { db } from './database';
import { get_displays } from './registry';

// Every state a display gets, from a probe or from this page (a wake or a
// shutdown), is stamped in the order it was asked for: a probe's answer that
// was asked for before the display's last stamp says something older and is
// not stored (a pass sent just before a wake must not undo its "Lädt").
let last_stamp = 0;
const stamps = new Map<string, number>();

/** A stamp for a probe being sent now. */
export function next_status_stamp(): number {
	return ++last_stamp;
}

/**
 * Records that the display's state as asked for at `stamp` is about to be
 * stored; false (nothing recorded) when a newer one is stored already.
 */
export function claim_status_stamp(id: string, stamp: number): boolean {
	if ((stamps.get(id) ?? 0) > stamp) return false;
	stamps.set(id, stamp);
	return true;
}

/** Writes the status field alone: the preview and the registry fields have other writers. */
export async function set_display_status(id: string, status: DisplayStatus | null): Promise<void> {
	claim_status_stamp(id, next_status_stamp());
	await db.displays.update(id, { status });
}

export type PowerState = 'on' | 'off' | 'mixed';

/** "on" when every status is "app_online" (or there are none), "off" when none is, else "mixed". */
export function power_state(statuses: readonly (string | null | undefined)[]): PowerState {
	const online = statuses.filter((status) => status === 'app_online').length;
	if (online === statuses.length) return 'on';
	return online === 0 ? 'off' : 'mixed';
}

/** The power state of the displays with these ids; a missing record counts as not online. */
export async function selection_power_state(ids: readonly string[]): Promise<PowerState> {
	const displays = await get_displays(ids);
	return power_state(displays.map((display) => display?.status ?? ''));
}
