import type { api_result } from './api_result';

/**
 * Collects the addresses of displays that did not answer while an action
 * runs. Requests carry no trace of the action that sent them, so a watch
 * takes every agent request that ends unanswered while it is open: one of
 * the display's own background requests (a preview) that got no answer in
 * that time says the same about the display.
 */
export class ReachWatch {
	readonly unanswered = new Set<string>();

	/** Ends the watch; the addresses noted so far stay. */
	stop(): void {
		open_watches.delete(this);
	}
}

const open_watches = new Set<ReachWatch>();

export function watch_reach(): ReachWatch {
	const watch = new ReachWatch();
	open_watches.add(watch);
	return watch;
}

/** Called by the request layer with every agent request's outcome. */
export function note_reach(ip: string, result: api_result): void {
	if (!result.unreachable) return;
	for (const watch of open_watches) watch.unanswered.add(ip);
}
