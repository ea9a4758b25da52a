import { describe, expect, it } from 'vitest';
import { one_run_per_key } from './one_run_per_key';

function deferred() {
	let resolve!: () => void;
	let reject!: (error: Error) => void;
	const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
	return { promise, resolve, reject };
}

describe('one_run_per_key', () => {
	function setup() {
		const started: string[] = [];
		const pending: ReturnType<typeof deferred>[] = [];
		const run = one_run_per_key(
			(key: string) => key,
			(key: string) => {
				started.push(key);
				const next = deferred();
				pending.push(next);
				return next.promise;
			}
		);
		return { run, started, pending };
	}

	it('runs once more after the current run for every call that came meanwhile, and shares that run', async () => {
		const { run, started, pending } = setup();
		const first = run('a');
		const second = run('a');
		const third = run('a');
		expect(second).toBe(third);
		expect(started).toEqual(['a']);
		pending[0].resolve();
		await first;
		await Promise.resolve();
		expect(started).toEqual(['a', 'a']);
		let second_done = false;
		void second.then(() => (second_done = true));
		await Promise.resolve();
		expect(second_done).toBe(false);
		pending[1].resolve();
		await second;
		// quiet again: the next call starts at once
		void run('a');
		expect(started).toEqual(['a', 'a', 'a']);
	});

	it('a call during the follow-up gets a run after it, not the follow-up itself', async () => {
		const { run, started, pending } = setup();
		void run('a');
		const follow_up = run('a');
		pending[0].resolve();
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(started).toHaveLength(2);
		const later = run('a');
		expect(later).not.toBe(follow_up);
		pending[1].resolve();
		await follow_up;
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(started).toHaveLength(3);
	});

	it('keys run side by side, and a failed run still lets the follow-up run', async () => {
		const { run, started, pending } = setup();
		const failing = run('a');
		void run('b');
		const follow_up = run('a');
		expect(started).toEqual(['a', 'b']);
		pending[0].reject(new Error('listing failed'));
		await expect(failing).rejects.toThrow('listing failed');
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(started).toEqual(['a', 'b', 'a']);
		pending[2].resolve();
		await expect(follow_up).resolves.toBeUndefined();
	});
});
