import { describe, expect, it, vi } from 'vitest';
import { SendQueue } from './send_queue';

// Node's own, unlike setTimeout never faked here.
declare function setImmediate(callback: (...args: unknown[]) => void): unknown;

async function settle(): Promise<void> {
	for (let round = 0; round < 10; round++) await new Promise((resolve) => setImmediate(resolve));
}

// A task that logs its start and waits until the test finishes it.
function controlled(log: string[], finishers: Map<string, () => void>, name: string) {
	return () => {
		log.push(`start ${name}`);
		return new Promise<string>((resolve) =>
			finishers.set(name, () => {
				log.push(`end ${name}`);
				resolve(name);
			})
		);
	};
}

describe('SendQueue', () => {
	it('runs one key in push order, each after the one before finished, and other keys beside it', async () => {
		const queue = new SendQueue();
		const log: string[] = [];
		const finish = new Map<string, () => void>();
		const results = ['a1', 'a2', 'a3'].map((name) => queue.push('a', controlled(log, finish, name)));
		void queue.push('b', controlled(log, finish, 'b1'));
		await settle();
		// a slow "a" holds up neither its own order nor "b"
		expect(log).toEqual(['start a1', 'start b1']);
		finish.get('b1')!();
		finish.get('a1')!();
		await settle();
		expect(log).toEqual(['start a1', 'start b1', 'end b1', 'end a1', 'start a2']);
		finish.get('a2')!();
		await settle();
		finish.get('a3')!();
		expect(await Promise.all(results)).toEqual(['a1', 'a2', 'a3']);
		expect(queue.busy_keys).toBe(0);
	});

	it('goes on after a task that threw', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const queue = new SendQueue();
		const failed = queue.push('a', () => {
			throw new Error('bug');
		});
		const next = queue.push('a', async () => 'next');
		expect(await failed).toBeUndefined();
		expect(await next).toBe('next');
	});
});

describe('SendQueue.clear', () => {
	it('drops the waiting tasks of one key, not the running one, nor other keys, nor later ones', async () => {
		const queue = new SendQueue();
		const log: string[] = [];
		const finish = new Map<string, () => void>();
		const a1 = queue.push('a', controlled(log, finish, 'a1'));
		const a2 = queue.push('a', controlled(log, finish, 'a2'));
		void queue.push('b', controlled(log, finish, 'b1'));
		await settle();
		queue.clear('a');
		const a3 = queue.push('a', controlled(log, finish, 'a3'));
		finish.get('a1')!();
		await settle();
		finish.get('a3')!();
		finish.get('b1')!();
		expect([await a1, await a2, await a3]).toEqual(['a1', undefined, 'a3']);
		expect(log).toEqual(['start a1', 'start b1', 'end a1', 'start a3', 'end a3', 'end b1']);
	});
});
