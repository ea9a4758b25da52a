import { send_file } from './send_file';
import type { TransferTask } from './task';

export async function upload_handler(task: TransferTask, signal?: AbortSignal): Promise<void> {
	if (task.data.type !== 'upload' || !task.data.file) {
		console.warn('Task cancelled: wrong task type:', task);
		return;
	}
	await send_file(task, task.display, task.data.file, signal);
}
