// Whether this page can reach its controller. Unlike a switched-off display,
// a controller that is gone is worth telling: nothing is saved, and the
// states shown are no longer probed.

import { notifications } from './notifications';

export const controller_unreachable_title = 'Controller nicht erreichbar – Änderungen werden nicht gespeichert';

/** Who found the controller gone: the storage saver, or the status probes. */
export type ReachabilitySource = 'saver' | 'probes';

const failing = new Set<ReachabilitySource>();
let warning: number | null = null;

function show(): void {
	if (failing.size > 0 && warning === null) {
		warning = notifications.push_lasting('error', controller_unreachable_title);
	} else if (failing.size === 0 && warning !== null) {
		notifications.remove(warning);
		warning = null;
	}
}

/** One lasting warning while any source finds the controller gone. */
export function report_controller_unreachable(source: ReachabilitySource): void {
	failing.add(source);
	show();
}

/**
 * The source reached the controller again. A save that succeeded proves it
 * for everyone; a probe that answered leaves the warning while unsaved
 * changes wait for their retry.
 */
export function report_controller_reached(source: ReachabilitySource): void {
	if (source === 'saver') failing.clear();
	else failing.delete(source);
	show();
}
