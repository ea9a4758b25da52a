import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { coalesced_saver } from './coalesced_saver';

function deferred() {
	let resolve!: () => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
	return { promise, resolve, reject };
}

// Each save waits for the test to finish it; `state` is what it saw when it started.
function recording_save() {
	let state = 0;
	let running = 0;
	const runs: { saw: number; done: ReturnType<typeof deferred> }[] = [];
	const save = vi.fn(() => {
		running++;
		expect(running).toBe(1);
		const done = deferred();
		runs.push({ saw: state, done });
		return done.promise.finally(() => running--);
	});
	return { save, runs, change: (value: number) => (state = value) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('coalesced_saver', () => {
	it('folds a burst into one save of the last state, after the delay', async () => {
		const { save, runs, change } = recording_save();
		const saver = coalesced_saver(save, 100);
		for (let value = 1; value <= 5; value++) {
			change(value);
			saver.request();
			await vi.advanceTimersByTimeAsync(10);
		}
		expect(save).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(60);
		expect(runs.map((run) => run.saw)).toEqual([5]);
		runs[0].done.resolve();
		await vi.advanceTimersByTimeAsync(1000);
		expect(save).toHaveBeenCalledTimes(1);
	});

	it('never saves twice at once: changes during a save give exactly one more, with the last state', async () => {
		const { save, runs, change } = recording_save();
		const saver = coalesced_saver(save, 100);
		change(1);
		saver.request();
		await vi.advanceTimersByTimeAsync(100);
		expect(runs).toHaveLength(1);
		for (const value of [2, 3, 4]) {
			change(value);
			saver.request();
			await vi.advanceTimersByTimeAsync(500);
		}
		expect(runs).toHaveLength(1);
		runs[0].done.resolve();
		await vi.advanceTimersByTimeAsync(100);
		expect(runs.map((run) => run.saw)).toEqual([1, 4]);
		runs[1].done.resolve();
		await vi.advanceTimersByTimeAsync(1000);
		expect(save).toHaveBeenCalledTimes(2);
	});

	it('goes on after a failed save', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { save, runs } = recording_save();
		const saver = coalesced_saver(save, 100);
		saver.request();
		await vi.advanceTimersByTimeAsync(100);
		saver.request();
		runs[0].done.reject(new Error('disk full'));
		await vi.advanceTimersByTimeAsync(100);
		expect(error).toHaveBeenCalledWith('Saving failed', expect.any(Error));
		expect(runs).toHaveLength(2);
		runs[1].done.resolve();
		await vi.advanceTimersByTimeAsync(100);
		saver.request();
		await vi.advanceTimersByTimeAsync(100);
		expect(runs).toHaveLength(3);
	});
});
