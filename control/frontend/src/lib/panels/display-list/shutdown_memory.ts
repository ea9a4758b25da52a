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
