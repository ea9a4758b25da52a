// A PC told to shut down may go on answering for a while. Within this time
// its "app_online" answers are echoes of the past, not a PC that came back.

export const shutdown_memory_ms = 3 * 60 * 1000;

const shut_down_at = new Map<string, number>();

export function remember_shutdown(id: string, now = Date.now()): void {
	shut_down_at.set(id, now);
}

/** A wake from this page means the PC is meant to come back. */
export function forget_shutdown(id: string): void {
	shut_down_at.delete(id);
}

/** True while a shutdown of this display from this page is less than 3 minutes old. */
export function is_shutting_down(id: string, now = Date.now()): boolean {
	const at = shut_down_at.get(id);
	if (at === undefined) return false;
	if (now - at < shutdown_memory_ms) return true;
	shut_down_at.delete(id);
	return false;
}

/** What the controller's history says of shutdowns, as far as this memory needs it. */
export interface RecordedShutdown {
	time: string;
	display_id: string;
	action: string;
	source?: string;
}

/**
 * Takes the page's own shutdowns of the last 3 minutes back from the
 * controller's history, where a page started again finds them: a reload
 * must not take a PC on its way down for one that came back, or raise its
 * drop.
 */
export function remember_recorded_shutdowns(entries: readonly RecordedShutdown[], now = Date.now()): void {
	for (const entry of entries) {
		if (entry.action !== 'shutdown' || entry.source !== 'page') continue;
		const at = Date.parse(entry.time);
		if (Number.isNaN(at) || now - at >= shutdown_memory_ms) continue;
		if ((shut_down_at.get(entry.display_id) ?? 0) < at) shut_down_at.set(entry.display_id, at);
	}
}
