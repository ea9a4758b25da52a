import { writable, type Readable } from 'svelte/store';
import { remove_transfer_records, task_targets } from './failure';
import { upload_handler } from './upload_handler';
import { sync_handler } from './sync_handler';
import type { ShortDisplay, TransferTask } from './task';
import { publish_transfer_states, transfer_meter } from './transfer_meter';

// The legs of a task for the meter: what it sends to each display, and what a sync reads.
function legs_of(task: TransferTask): { leg: string }[] {
	if (task.data.type === 'upload') return [{ leg: `to ${task.display.id}` }];
	if (task.data.type !== 'sync') return [];
	return [{ leg: `from ${task.display.id}` }, ...task.data.destination_displays.map((display) => ({ leg: `to ${display.id}` }))];
}

function end_legs(task: TransferTask): void {
	for (const { leg } of legs_of(task)) transfer_meter.ended(task.file_primary_key, leg);
	publish_transfer_states();
}

// One runner for the page's lifetime: one transfer at a time, in the order
// the tasks were queued, so two big bodies never share the operator's line.
// An upload to several displays is one transfer: its displays are sent to
// side by side (a few at once), so one display that answers slowly, or not
// at all, does not hold up the others.
const queue: TransferTask[] = [];
const running = new Set<TransferTask>();
let looping = false;
const cancels = new WeakMap<TransferTask, AbortController>();
export const max_targets_side_by_side = 4;

// The file keys with a task queued or running, for the rows' cancel buttons.
const keys = writable<ReadonlySet<string>>(new Set());
function publish_keys(): void {
	keys.set(new Set(queue.map((task) => task.file_primary_key)));
}

/** File keys that have a transfer queued or running. */
export const transfer_keys: Readable<ReadonlySet<string>> = { subscribe: keys.subscribe };

export function enqueue_transfers(tasks: readonly TransferTask[]): void {
	for (const task of tasks) {
		cancels.set(task, new AbortController());
		for (const { leg } of legs_of(task)) transfer_meter.planned(task.file_primary_key, task.file_name, leg, task.bytes_total);
	}
	publish_transfer_states();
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
		if (running.has(task)) {
			cancels.get(task)?.abort();
			continue;
		}
		queue.splice(queue.indexOf(task), 1);
		end_legs(task);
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

/** The tasks that run together with the head of the queue: the uploads of one file to its displays. */
function transfer_of(head: TransferTask): TransferTask[] {
	if (head.data.type !== 'upload') return [head];
	return queue.filter(
		(task) => task.data.type === 'upload' && task.file_primary_key === head.file_primary_key && task.path === head.path
	);
}

async function run_one(task: TransferTask): Promise<void> {
	running.add(task);
	try {
		await run_task(task, cancels.get(task)?.signal ?? new AbortController().signal);
	} catch (error) {
		// The handlers report their own failures; anything else that slips
		// through must not strand the tasks behind this one.
		console.error('Error in File-Transfer-Handler:', error);
	}
	running.delete(task);
	queue.splice(queue.indexOf(task), 1);
	end_legs(task);
	publish_keys();
}

async function run_side_by_side(tasks: readonly TransferTask[]): Promise<void> {
	let next = 0;
	const worker = async () => {
		while (next < tasks.length) {
			const task = tasks[next++];
			// Cancelled while it waited for a place.
			if (queue.includes(task)) await run_one(task);
		}
	};
	await Promise.all(Array.from({ length: Math.min(max_targets_side_by_side, tasks.length) }, worker));
}

/**
 * Runs the queue until it is empty; a call while it runs returns at once,
 * and the running loop picks up what was added.
 */
export async function run_transfer_queue(): Promise<void> {
	if (looping) return;
	looping = true;
	try {
		while (queue.length > 0) await run_side_by_side(transfer_of(queue[0]));
	} finally {
		looping = false;
	}
}
