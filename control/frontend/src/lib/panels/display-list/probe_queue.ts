/**
 * Runs tasks in the order they were handed in, at most `limit` at once; a
 * slot that frees up goes to the longest waiting task.
 */
export class TaskLimiter {
	readonly #limit: number;
	readonly #waiting: (() => void)[] = [];
	#running = 0;

	constructor(limit: number) {
		this.#limit = limit;
	}

	async run<T>(task: () => Promise<T>): Promise<T> {
		if (this.#running >= this.#limit) await new Promise<void>((resolve) => this.#waiting.push(resolve));
		else this.#running++;
		try {
			return await task();
		} finally {
			// The slot passes straight to the next task, so the count never dips.
			const next = this.#waiting.shift();
			if (next) next();
			else this.#running--;
		}
	}

	/** Tasks running now. */
	get running(): number {
		return this.#running;
	}

	/** Tasks waiting for a slot. */
	get waiting(): number {
		return this.#waiting.length;
	}
}
