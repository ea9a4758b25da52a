import { remove_transfer_records } from './failure';
import { send_file } from './send_file';
import type { TransferTask } from './task';

/** Resolves when `ready` settles, or false at once when `signal` cancels first. */
function ready_or_cancelled(ready: Promise<void>, signal: AbortSignal): Promise<boolean> {
	if (signal.aborted) return Promise.resolve(false);
	return new Promise((resolve) => {
		const cancelled = () => resolve(false);
		signal.addEventListener('abort', cancelled, { once: true });
		void ready.finally(() => {
			signal.removeEventListener('abort', cancelled);
			resolve(!signal.aborted);
		});
	});
}

export async function upload_handler(task: TransferTask, signal: AbortSignal = new AbortController().signal): Promise<void> {
	if (task.data.type !== 'upload' || !task.data.file) {
		console.warn('Task cancelled: wrong task type:', task);
		return;
	}
	if (task.data.target_ready && !(await ready_or_cancelled(task.data.target_ready, signal))) {
		await remove_transfer_records(task, [task.display]);
		return;
	}
	await send_file(task, task.display, task.data.file, signal);
}
