import type { DisplayStatus } from '$lib/api/status';
import { db } from './database';
import { get_displays } from './registry';

/** Writes the status field alone: the preview and the registry fields have other writers. */
export async function set_display_status(id: string, status: DisplayStatus | null): Promise<void> {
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
