/**
 * Runs tasks in the order they were handed in, at most `limit` at once; a
 * slot that frees up goes to the longest waiting task, or to a task handed
 * in `first`, which goes before every task waiting without.
 */
export class TaskLimiter {
	readonly #limit: number;
	readonly #waiting: (() => void)[] = [];
	#waiting_first = 0;
	#running = 0;

	constructor(limit: number) {
		this.#limit = limit;
	}

	async run<T>(task: () => Promise<T>, { first = false }: { first?: boolean } = {}): Promise<T> {
		if (this.#running >= this.#limit) await new Promise<void>((resolve) => this.#enqueue(resolve, first));
		else this.#running++;
		try {
			return await task();
		} finally {
			// The slot passes straight to the next task, so the count never dips.
			const next = this.#waiting.shift();
			if (next) {
				if (this.#waiting_first > 0) this.#waiting_first--;
				next();
			} else this.#running--;
		}
	}

	// Tasks handed in `first` wait in front, among themselves in order.
	#enqueue(resolve: () => void, first: boolean): void {
		if (!first) {
			this.#waiting.push(resolve);
			return;
		}
		this.#waiting.splice(this.#waiting_first, 0, resolve);
		this.#waiting_first++;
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
