import { upload_handler } from './upload_handler';
import { sync_handler } from './sync_handler';
import type { TransferTask } from './task';

// One runner for the page's lifetime: exactly one transfer is in flight, in
// the order the tasks were queued, so displays and the operator's line are
// never shared between two big bodies.
const queue: TransferTask[] = [];
let running = false;

export function enqueue_transfers(tasks: readonly TransferTask[]): void {
	queue.push(...tasks);
}

/** The tasks not yet finished, the running one first. */
export function queued_transfers(): readonly TransferTask[] {
	return queue;
}

async function run_task(task: TransferTask): Promise<void> {
	if (task.data.type === 'upload') await upload_handler(task);
	else if (task.data.type === 'sync') await sync_handler(task);
	else console.warn('Task cancelled: wrong task type:', task);
}

/**
 * Runs the queue until it is empty; a call while it runs returns at once,
 * and the running loop picks up what was added.
 */
export async function run_transfer_queue(): Promise<void> {
	if (running) return;
	running = queue.length > 0;
	while (queue.length > 0) {
		const task = queue[0];
		try {
			await run_task(task);
		} catch (error) {
			// The handlers report their own failures; anything else that slips
			// through must not strand the tasks behind this one.
			console.error('Error in File-Transfer-Handler:', error);
		}
		queue.shift();
	}
	running = false;
}
