/**
 * Runs the tasks given for one key one after another, in the order they were
 * pushed, while tasks of different keys run side by side. Keyed by display,
 * it keeps a key's release from overtaking its press on the way to that
 * display, without letting a slow display hold up the others.
 */
export class SendQueue {
	// The last task pushed per key; a key whose tasks are all done has none.
	readonly #tails = new Map<string, Promise<unknown>>();
	// Bumped by clear(): tasks pushed under an older number are skipped.
	readonly #generations = new Map<string, number>();

	/**
	 * Resolves with the task's result once it has run; undefined when it
	 * threw or was cleared away before its turn.
	 */
	push<T>(key: string, task: () => T | Promise<T>): Promise<T | undefined> {
		const previous = this.#tails.get(key) ?? Promise.resolve();
		const generation = this.#generations.get(key) ?? 0;
		const run = () => ((this.#generations.get(key) ?? 0) === generation ? task() : undefined);
		const done = previous.then(run).catch((error: unknown) => {
			// A failed send must not stall the ones behind it.
			console.error('Queued task failed', key, error);
			return undefined;
		});
		this.#tails.set(key, done);
		void done.then(() => {
			if (this.#tails.get(key) === done) this.#tails.delete(key);
		});
		return done;
	}

	/** Drops the tasks of the key that wait for their turn; the running one ends as it will. */
	clear(key: string): void {
		this.#generations.set(key, (this.#generations.get(key) ?? 0) + 1);
	}

	/** Keys with a task waiting or running. */
	get busy_keys(): number {
		return this.#tails.size;
	}
}
