/** A transfer that moved no byte for this long counts as hung and is aborted. */
export const stall_limit_ms = 30_000;

export const stalled_message = 'Keine Antwort seit 30 Sekunden, abgebrochen';

export interface StallWatch {
	/** Some bytes moved (or the answer's head came): the clock starts again. */
	progress: () => void;
	/** The transfer is over; the watch never fires after this. */
	stop: () => void;
	/** Whether the watch fired. */
	readonly stalled: boolean;
}

/**
 * Calls `on_stall` once when `progress` was not called for `limit_ms`.
 * A display that accepts the connection and then says nothing would
 * otherwise hold every transfer behind it for good.
 */
export function watch_for_stall(on_stall: () => void, limit_ms = stall_limit_ms): StallWatch {
	let stalled = false;
	let timer: ReturnType<typeof setTimeout> | undefined;
	const arm = () => {
		clearTimeout(timer);
		timer = setTimeout(() => {
			stalled = true;
			on_stall();
		}, limit_ms);
	};
	arm();
	return {
		progress: () => {
			if (!stalled) arm();
		},
		stop: () => clearTimeout(timer),
		get stalled() {
			return stalled;
		}
	};
}
