export type DisplayStatus = 'host_offline' | 'app_offline' | 'app_online';

const display_statuses: readonly string[] = ['host_offline', 'app_offline', 'app_online'];

// Anything else a probe might answer is treated as "not probed yet", so the
// UI never shows a state it has no text or colour for.
export function normalize_status(value: unknown): DisplayStatus | null {
	return typeof value === 'string' && display_statuses.includes(value)
		? (value as DisplayStatus)
		: null;
}
