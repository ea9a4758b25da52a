export interface CoalescedSaver {
	/** Asks for a save of the state as it will be when the save runs. */
	request(): void;
}

/**
 * Runs `save` at most once at a time. The first request waits `delay_ms`, so
 * that a burst of changes is written once; a request while a save runs asks
 * for exactly one more run after it. `save` reads the state when it runs, so
 * the last state always reaches its target.
 */
export function coalesced_saver(save: () => Promise<void>, delay_ms: number): CoalescedSaver {
	let timer: ReturnType<typeof setTimeout> | null = null;
	let running: Promise<void> | null = null;
	let again = false;

	function schedule(): void {
		timer = setTimeout(() => {
			timer = null;
			running = save()
				.catch((error: unknown) => console.error('Saving failed', error))
				.finally(() => {
					running = null;
					if (again) {
						again = false;
						schedule();
					}
				});
		}, delay_ms);
	}

	return {
		request() {
			if (running !== null) again = true;
			else if (timer === null) schedule();
		}
	};
}
