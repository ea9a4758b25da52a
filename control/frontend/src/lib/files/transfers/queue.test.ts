import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const { upload_handler, sync_handler } = vi.hoisted(() => ({ upload_handler: vi.fn(), sync_handler: vi.fn() }));
vi.mock('./upload_handler', () => ({ upload_handler }));
vi.mock('./sync_handler', () => ({ sync_handler }));

import { get } from 'svelte/store';
import { cancel_transfers, enqueue_transfers, max_targets_side_by_side, queued_transfers, run_transfer_queue, transfer_keys } from './queue';
import { clear_database, element, hold, presence } from '$test_support/transfer_fakes';
import type { TransferTask } from './task';

function task(file_name: string, type: 'upload' | 'sync' = 'upload'): TransferTask {
	return {
		data: type === 'upload' ? { type, file: new File([], file_name) } : { type, destination_displays: [] },
		display: { id: 'a', ip: '127.0.0.2' },
		path: '/',
		file_name,
		file_primary_key: file_name,
		bytes_total: 0
	};
}

// A handler that records when each task starts and ends, and waits for the
// test to let it finish.
function gated_handler(log: string[]) {
	const gates = new Map<string, () => void>();
	const handler = (t: TransferTask) =>
		new Promise<void>((resolve) => {
			log.push(`start ${t.file_name}`);
			gates.set(t.file_name, () => {
				log.push(`end ${t.file_name}`);
				resolve();
			});
		});
	const release = async (name: string) => {
		await vi.waitFor(() => expect(gates.has(name)).toBe(true), { timeout: 5000 });
		gates.get(name)!();
	};
	return { handler, release };
}

beforeEach(() => {
	upload_handler.mockReset();
	sync_handler.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('run_transfer_queue', () => {
	it('runs one task at a time, in order, and takes in tasks added during the run', async () => {
		const log: string[] = [];
		const { handler, release } = gated_handler(log);
		upload_handler.mockImplementation(handler);
		sync_handler.mockImplementation(handler);

		enqueue_transfers([task('a'), task('b', 'sync')]);
		const first_run = run_transfer_queue();
		// A second call while running returns at once and starts nothing.
		await run_transfer_queue();
		await release('a');
		enqueue_transfers([task('c')]);
		await run_transfer_queue();
		await release('b');
		await release('c');
		await first_run;

		expect(log).toEqual(['start a', 'end a', 'start b', 'end b', 'start c', 'end c']);
		expect(queued_transfers()).toEqual([]);
		expect(sync_handler).toHaveBeenCalledTimes(1);
	});

	it("sends one file to its displays side by side, a few at once, before the next file's transfer starts", async () => {
		const log: string[] = [];
		const gates = new Map<string, () => void>();
		upload_handler.mockImplementation(
			(t: TransferTask) =>
				new Promise<void>((resolve) => {
					const name = `${t.file_name}@${t.display.id}`;
					log.push(`start ${name}`);
					gates.set(name, () => {
						log.push(`end ${name}`);
						resolve();
					});
				})
		);
		const to = (file: string, display: string): TransferTask => ({ ...task(file), display: { id: display, ip: '127.0.0.2' } });
		const targets = ['d1', 'd2', 'd3', 'd4', 'd5'];
		enqueue_transfers([...targets.map((d) => to('film', d)), to('bild', 'd1')]);
		const run = run_transfer_queue();
		await vi.waitFor(() => expect(log).toHaveLength(max_targets_side_by_side));
		expect(log).toEqual(['start film@d1', 'start film@d2', 'start film@d3', 'start film@d4']);
		// A display that takes long holds only its own place.
		gates.get('film@d2')!();
		await vi.waitFor(() => expect(log).toContain('start film@d5'));
		for (const d of ['d1', 'd3', 'd4']) gates.get(`film@${d}`)!();
		await new Promise((resolve) => setTimeout(resolve, 20));
		expect(log).not.toContain('start bild@d1');
		gates.get('film@d5')!();
		await vi.waitFor(() => expect(log).toContain('start bild@d1'));
		gates.get('bild@d1')!();
		await run;
		expect(queued_transfers()).toEqual([]);
	});

	it('keeps the running task at the head of the queue until it is done', async () => {
		const { handler, release } = gated_handler([]);
		upload_handler.mockImplementation(handler);
		enqueue_transfers([task('a'), task('b')]);
		const run = run_transfer_queue();
		await vi.waitFor(() => expect(upload_handler).toHaveBeenCalledTimes(1), { timeout: 5000 });
		expect(queued_transfers().map((t) => t.file_name)).toEqual(['a', 'b']);
		await release('a');
		await release('b');
		await run;
	});

	it('goes on after a task that throws, and runs again once the queue emptied', async () => {
		upload_handler.mockRejectedValueOnce(new Error('broken')).mockResolvedValue(undefined);
		enqueue_transfers([task('a'), task('b')]);
		await run_transfer_queue();
		expect(upload_handler).toHaveBeenCalledTimes(2);

		enqueue_transfers([task('c')]);
		await run_transfer_queue();
		expect(upload_handler).toHaveBeenCalledTimes(3);
		expect(console.error).toHaveBeenCalledWith('Error in File-Transfer-Handler:', expect.any(Error));
	});

	it('skips a task of an unknown type with a warning', async () => {
		const odd = { ...task('x'), data: { type: 'move' } } as unknown as TransferTask;
		enqueue_transfers([odd, task('y')]);
		await run_transfer_queue();
		expect(console.warn).toHaveBeenCalledWith('Task cancelled: wrong task type:', odd);
		expect(upload_handler).toHaveBeenCalledTimes(1);
	});
});

describe('cancel_transfers', () => {
	it('takes a queued task out with its loading record, and aborts the running one', async () => {
		await clear_database();
		const key = await hold('a', element('/', 'b'), { type: 'upload', percentage: 0 });
		const signals: AbortSignal[] = [];
		upload_handler.mockImplementation(
			(_task: TransferTask, signal: AbortSignal) =>
				new Promise<void>((resolve) => {
					signals.push(signal);
					signal.addEventListener('abort', () => resolve());
				})
		);
		const running = task('a');
		const queued = { ...task('b'), file_primary_key: key };
		enqueue_transfers([running, queued]);
		const run = run_transfer_queue();
		await vi.waitFor(() => expect(signals).toHaveLength(1));
		expect([...get(transfer_keys)]).toEqual(['a', key]);

		expect(await cancel_transfers((t) => t === queued)).toEqual([queued]);
		expect(await presence('a', key)).toBeUndefined();
		expect(signals[0].aborted).toBe(false);
		await cancel_transfers((t) => t === running);
		expect(signals[0].aborted).toBe(true);
		await run;
		expect(upload_handler).toHaveBeenCalledTimes(1);
		expect(queued_transfers()).toEqual([]);
		expect(get(transfer_keys).size).toBe(0);
	});
});
