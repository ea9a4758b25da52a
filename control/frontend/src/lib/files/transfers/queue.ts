import { writable, type Readable } from 'svelte/store';
import { remove_transfer_records, task_targets } from './failure';
import { upload_handler } from './upload_handler';
import { sync_handler } from './sync_handler';
import type { ShortDisplay, TransferTask } from './task';

// One runner for the page's lifetime: exactly one transfer is in flight, in
// the order the tasks were queued, so displays and the operator's line are
// never shared between two big bodies.
const queue: TransferTask[] = [];
let running: TransferTask | null = null;
const cancels = new WeakMap<TransferTask, AbortController>();

// The file keys with a task queued or running, for the rows' cancel buttons.
const keys = writable<ReadonlySet<string>>(new Set());
function publish_keys(): void {
	keys.set(new Set(queue.map((task) => task.file_primary_key)));
}

/** File keys that have a transfer queued or running. */
export const transfer_keys: Readable<ReadonlySet<string>> = { subscribe: keys.subscribe };

export function enqueue_transfers(tasks: readonly TransferTask[]): void {
	for (const task of tasks) cancels.set(task, new AbortController());
	queue.push(...tasks);
	publish_keys();
}

/** The tasks not yet finished, the running one first. */
export function queued_transfers(): readonly TransferTask[] {
	return queue;
}

/**
 * Cancels the matching tasks: a queued one leaves the queue and its targets'
 * loading records go; the running one is aborted, and its handler takes its
 * records off as it stops. Returns the cancelled tasks.
 */
export async function cancel_transfers(matches: (task: TransferTask) => boolean): Promise<TransferTask[]> {
	const cancelled = queue.filter(matches);
	for (const task of cancelled) {
		if (task === running) {
			cancels.get(task)?.abort();
			continue;
		}
		queue.splice(queue.indexOf(task), 1);
		await remove_transfer_records(task, task_targets(task));
	}
	publish_keys();
	return cancelled;
}

async function run_task(task: TransferTask, signal: AbortSignal): Promise<void> {
	if (task.data.type === 'upload') await upload_handler(task, signal);
	else if (task.data.type === 'sync') await sync_handler(task, signal);
	else console.warn('Task cancelled: wrong task type:', task);
}

/**
 * Runs the queue until it is empty; a call while it runs returns at once,
 * and the running loop picks up what was added.
 */
export async function run_transfer_queue(): Promise<void> {
	if (running !== null) return;
	while (queue.length > 0) {
		const task = queue[0];
		running = task;
		try {
			await run_task(task, cancels.get(task)?.signal ?? new AbortController().signal);
		} catch (error) {
			// The handlers report their own failures; anything else that slips
			// through must not strand the tasks behind this one.
			console.error('Error in File-Transfer-Handler:', error);
		}
		queue.splice(queue.indexOf(task), 1);
		publish_keys();
	}
	running = null;
}
