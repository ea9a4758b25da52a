import { liveQuery } from 'dexie';
import { derived, readable, type Readable } from 'svelte/store';

type StoreValues<T extends readonly Readable<unknown>[]> = {
	[K in keyof T]: T[K] extends Readable<infer V> ? V : never;
};

// A live query re-runs when a table it read is written; when it also
// depends on in-memory stores it has to be restarted whenever those change.
// Until the first answer the value is undefined.
export function live_store<T, const S extends readonly Readable<unknown>[] = []>(
	query: (...values: StoreValues<S>) => Promise<T> | T,
	stores?: S
): Readable<T | undefined> {
	const start = (values: StoreValues<S>, set: (value: T) => void) => {
		const subscription = liveQuery(() => query(...values)).subscribe({
			next: set,
			error: (error) => console.error('Live query failed', error)
		});
		return () => subscription.unsubscribe();
	};
	if (stores === undefined || stores.length === 0) {
		return readable<T | undefined>(undefined, (set) => start([] as unknown as StoreValues<S>, set));
	}
	return derived(
		stores as unknown as [Readable<unknown>, ...Readable<unknown>[]],
		(values, set) => start(values as unknown as StoreValues<S>, set),
		undefined as T | undefined
	);
}

/**
 * Live views of a query by its arguments, of which the last `keep` asked
 * for stay running after their last subscriber left: asking again for a
 * kept one gives its current answer at once instead of reading it anew.
 * A kept view still re-runs when what it read is written, so its answer is
 * never stale.
 */
export function kept_live_views<A extends readonly unknown[], T>(
	query: (...args: A) => Promise<T>,
	keep: number
): (...args: A) => Readable<T | undefined> {
	const kept = new Map<string, { view: Readable<T | undefined>; stop: () => void }>();
	return (...args: A) => {
		const key = JSON.stringify(args);
		let entry = kept.get(key);
		if (entry === undefined) {
			const view = live_store(() => query(...args));
			entry = { view, stop: view.subscribe(() => {}) };
		}
		// Most recently asked last; the oldest go first.
		kept.delete(key);
		kept.set(key, entry);
		for (const [old, { stop }] of kept) {
			if (kept.size <= keep) break;
			kept.delete(old);
			stop();
		}
		return entry.view;
	};
}
