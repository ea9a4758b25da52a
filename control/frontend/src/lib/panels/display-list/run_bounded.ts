/**
 * Runs `task` for every item, starting them in list order with at most
 * `limit` running at once; a slot that frees up goes to the next item.
 * Resolves when all have ended. A task that throws is logged, not fatal.
 */
export async function run_bounded<T>(
	items: readonly T[],
	limit: number,
	task: (item: T) => Promise<void>
): Promise<void> {
	let next = 0;
	async function worker(): Promise<void> {
		while (next < items.length) {
			const item = items[next++];
			try {
				await task(item);
			} catch (error) {
				console.error('Task of a bounded run failed', error);
			}
		}
	}
	await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
}
