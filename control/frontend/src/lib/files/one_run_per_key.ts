/**
 * Runs `work` for a key at most once at a time. A call that comes while a
 * run is going waits for it and then gets one more run after it, which every
 * call arriving meanwhile shares: no caller ever acts on a run that started
 * before it asked, and a burst of calls costs two runs, not one each.
 */
export function one_run_per_key<A extends unknown[]>(
	key_of: (...args: A) => string,
	work: (...args: A) => Promise<void>
): (...args: A) => Promise<void> {
	const runs = new Map<string, { running: Promise<void>; next: Promise<void> | null }>();

	function start(key: string, args: A): Promise<void> {
		const running = work(...args);
		const state = { running, next: null as Promise<void> | null };
		runs.set(key, state);
		// Drop the entry once nothing waits behind this run.
		void running.then(
			() => settle(key, state),
			() => settle(key, state)
		);
		return running;
	}

	function settle(key: string, state: { next: Promise<void> | null }): void {
		if (runs.get(key) === state && state.next === null) runs.delete(key);
	}

	return (...args: A) => {
		const key = key_of(...args);
		const state = runs.get(key);
		if (state === undefined) return start(key, args);
		if (state.next !== null) return state.next;
		// The follow-up runs whether the current run failed or not.
		const after = () => start(key, args);
		state.next = state.running.then(after, after);
		return state.next;
	};
}
