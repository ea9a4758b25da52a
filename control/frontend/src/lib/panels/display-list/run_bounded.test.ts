import { describe, expect, it, vi } from 'vitest';
import { run_bounded } from './run_bounded';

function deferred() {
	let resolve!: () => void;
	const promise = new Promise<void>((res) => (resolve = res));
	return { promise, resolve };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('run_bounded', () => {
	it('starts in list order, never more than the limit at once, a freed slot going to the next item', async () => {
		const gates = Array.from({ length: 8 }, deferred);
		const started: number[] = [];
		let running = 0;
		let most = 0;
		const run = run_bounded([0, 1, 2, 3, 4, 5, 6, 7], 3, async (i) => {
			started.push(i);
			most = Math.max(most, ++running);
			await gates[i].promise;
			running -= 1;
		});
		await tick();
		expect(started).toEqual([0, 1, 2]);
		gates[1].resolve();
		await tick();
		expect(started).toEqual([0, 1, 2, 3]);
		for (const gate of gates) gate.resolve();
		await run;
		expect(started).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
		expect(most).toBe(3);
	});

	it('goes on past a task that throws, and ends at once with no items', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const done: number[] = [];
		await run_bounded([1, 2, 3], 2, async (i) => {
			if (i === 1) throw new Error('bug');
			done.push(i);
		});
		expect(done).toEqual([2, 3]);
		await run_bounded([], 6, async () => {
			throw new Error('never called');
		});
	});
});
