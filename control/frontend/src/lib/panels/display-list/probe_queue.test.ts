import { describe, expect, it } from 'vitest';
import { TaskLimiter } from './probe_queue';

function deferred() {
	let resolve!: () => void;
	const promise = new Promise<void>((res) => (resolve = res));
	return { promise, resolve };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('TaskLimiter', () => {
	it('runs at most its limit at once, in order, with tasks handed in first going ahead of the others', async () => {
		const limiter = new TaskLimiter(2);
		const started: string[] = [];
		const gates = new Map<string, ReturnType<typeof deferred>>();
		const run = (name: string, first = false) => {
			const gate = deferred();
			gates.set(name, gate);
			return limiter.run(async () => {
				started.push(name);
				await gate.promise;
			}, { first });
		};
		const all = [run('a'), run('b'), run('c'), run('d'), run('p1', true), run('p2', true), run('e')];
		await tick();
		expect(started).toEqual(['a', 'b']);
		expect(limiter.waiting).toBe(5);
		gates.get('a')!.resolve();
		await tick();
		expect(started).toEqual(['a', 'b', 'p1']);
		gates.get('b')!.resolve();
		gates.get('p1')!.resolve();
		await tick();
		expect(started).toEqual(['a', 'b', 'p1', 'p2', 'c']);
		for (const gate of gates.values()) gate.resolve();
		await tick();
		for (const gate of gates.values()) gate.resolve();
		await Promise.all(all);
		expect(started).toEqual(['a', 'b', 'p1', 'p2', 'c', 'd', 'e']);
		expect(limiter.running).toBe(0);
	});
});
