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
