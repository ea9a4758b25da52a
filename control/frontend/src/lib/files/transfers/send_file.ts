import { agent_api_base, agent_file_path } from '$lib/api';
import { get_file } from '$lib/db/file_queries';
import { finish_transfer } from '$lib/db/transfer_records';
import { fetch_thumbnail } from '../thumbnails';
import { report_transfer_failure, status_text } from './failure';
import { record_progress } from './progress';
import type { ShortDisplay, TransferTask } from './task';

// The thumbnail waits a moment after the upload, so the agent has the file
// settled on disk before it is asked for a preview.
const thumbnail_delay_ms = 10;

async function fetch_thumbnail_if_missing(task: TransferTask): Promise<void> {
	const element = await get_file(task.file_primary_key);
	if (element === null || element.thumbnail !== null) return;
	try {
		await fetch_thumbnail(task.display.ip, task.path, element);
	} catch (error) {
		console.error('Thumbnail fetch failed', task.display.ip, task.path + task.file_name, error);
	}
}

/** Starts the POST of one body to one display; resolves with the final status (0: network failure). */
function post_file(
	task: TransferTask,
	target: ShortDisplay,
	data: Blob,
	on_progress: (bytes: number) => void
): Promise<number> {
	return new Promise((resolve) => {
		// XMLHttpRequest, because fetch reports no upload progress.
		const request = new XMLHttpRequest();
		request.open('POST', agent_api_base(target.ip) + agent_file_path(task.path + task.file_name));
		request.setRequestHeader('content-type', 'application/octet-stream');
		request.upload.onprogress = (event) => on_progress(event.loaded);
		// loadend comes once, after load, error, abort or timeout alike.
		request.onloadend = () => resolve(request.status);
		request.send(data);
	});
}

/**
 * Sends one body to one display and updates the target's presence record:
 * progress while it goes, complete on 200, removed (with a notification) on
 * any other answer. Never rejects.
 */
export async function send_file(task: TransferTask, target: ShortDisplay, data: Blob): Promise<void> {
	const start_time = Date.now();
	const type = task.data.type === 'upload' ? 'upload' : 'sync_upload';
	// Progress writes run on their own; the last one must land before the
	// final state, or a late percentage would mark a finished file as loading.
	let last_progress: Promise<void> = Promise.resolve();
	let status: number;
	try {
		status = await post_file(task, target, data, (bytes) => {
			last_progress = record_progress(type, task, bytes, start_time, target.id).catch((error) =>
				console.error('Progress write failed', error)
			);
		});
	} catch (error) {
		// XMLHttpRequest throws only for a URL it cannot even open.
		await last_progress;
		await report_transfer_failure(task, String(error), [target]);
		return;
	}
	await last_progress;
	if (status === 200) {
		await finish_transfer(target.id, task.file_primary_key, new Date());
		setTimeout(() => void fetch_thumbnail_if_missing(task), thumbnail_delay_ms);
		return;
	}
	await report_transfer_failure(task, status_text(status), [target]);
}
