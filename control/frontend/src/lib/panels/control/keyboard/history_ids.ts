/** How long a line of the key history stays under the capture field. */
export const history_lifetime_ms = 1500;

/**
 * Identities for history lines: the creation time in milliseconds, with a
 * running suffix for lines made within the same millisecond (a key released
 * by one event and another pressed by the next). Never repeats, even when the
 * clock steps back.
 */
export class HistoryIds {
	#last = -Infinity;
	#count = 0;

	next(now: number = Date.now()): string {
		if (now > this.#last) {
			this.#last = now;
			this.#count = 0;
			return String(now);
		}
		this.#count += 1;
		return `${this.#last}-${this.#count}`;
	}
}
