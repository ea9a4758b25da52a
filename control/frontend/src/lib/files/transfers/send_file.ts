import { agent_api_base, agent_file_path, agent_shell_command, shell_reply } from '$lib/api';
import { get_file } from '$lib/db/file_queries';
import { finish_transfer } from '$lib/db/transfer_records';
import { exists_command } from '../file_commands';
import { refresh_folder } from '../listing';
import { fetch_thumbnail } from '../thumbnails';
import { describe_answer, remove_transfer_records, report_transfer_failure, status_text } from './failure';
import { record_progress } from './progress';
import { stalled_message, watch_for_stall, type StallWatch } from './stall';
import type { ShortDisplay, TransferTask } from './task';

// The thumbnail waits a moment after the upload, so the agent has the file
// settled on disk before it is asked for a preview.
const thumbnail_delay_ms = 10;

export const name_taken_message =
	'Dort gibt es bereits einen Eintrag mit diesem Namen; er wurde nicht überschrieben';

/** How one send ended. */
export type SendOutcome = 'sent' | 'failed' | 'cancelled';

async function fetch_thumbnail_if_missing(task: TransferTask, target: ShortDisplay): Promise<void> {
	const element = await get_file(task.file_primary_key);
	if (element === null || element.thumbnail !== null) return;
	try {
		await fetch_thumbnail(target.ip, task.path, element);
	} catch (error) {
		console.error('Thumbnail fetch failed', target.ip, task.path + task.file_name, error);
	}
}

interface PostAnswer {
	/** 0: no answer (network failure, stall or cancel). */
	status: number;
	body: string;
}

/** Starts the POST of one body to one display; resolves with the final answer. */
function post_file(
	task: TransferTask,
	target: ShortDisplay,
	data: Blob,
	watch: StallWatch,
	signal: AbortSignal,
	on_progress: (bytes: number) => void
): Promise<PostAnswer> {
	return new Promise((resolve) => {
		// XMLHttpRequest, because fetch reports no upload progress.
		const request = new XMLHttpRequest();
		const abort = () => request.abort();
		request.open('POST', agent_api_base(target.ip) + agent_file_path(task.path + task.file_name));
		request.setRequestHeader('content-type', 'application/octet-stream');
		request.upload.onprogress = (event) => {
			watch.progress();
			on_progress(event.loaded);
		};
		// The answer's head and body count as progress as well.
		request.onprogress = () => watch.progress();
		// loadend comes once, after load, error, abort or timeout alike.
		request.onloadend = () => {
			signal.removeEventListener('abort', abort);
			resolve({ status: request.status, body: typeof request.responseText === 'string' ? request.responseText : '' });
		};
		signal.addEventListener('abort', abort);
		request.send(data);
	});
}

/**
 * Whether an entry of the task's name exists on the display already: an
 * upload never replaces a file it did not plan to, whatever the cache
 * showed when its name was chosen. Null when the display gave no answer.
 */
async function name_taken(task: TransferTask, target: ShortDisplay, signal: AbortSignal): Promise<boolean | null> {
	const reply = shell_reply(await agent_shell_command(target.ip, exists_command(task.path, task.file_name), { signal }));
	if (reply === null || reply.exitCode !== 0) return null;
	return (reply.stdout ?? '').trim() === 'taken';
}

/**
 * Sends one body to one display and updates the target's presence record:
 * progress while it goes, complete on 200, removed (with a notification)
 * on any other answer, after 30 s without progress, or when the name is
 * taken there meanwhile; removed quietly when `signal` cancels it. Never
 * rejects.
 */
export async function send_file(
	task: TransferTask,
	target: ShortDisplay,
	data: Blob,
	signal: AbortSignal = new AbortController().signal
): Promise<SendOutcome> {
	const start_time = Date.now();
	const type = task.data.type === 'upload' ? 'upload' : 'sync_upload';
	const stall = new AbortController();
	const both = AbortSignal.any([signal, stall.signal]);
	const watch = watch_for_stall(() => stall.abort());
	// Progress writes run on their own; the last one must land before the
	// final state, or a late percentage would mark a finished file as loading.
	let last_progress: Promise<void> = Promise.resolve();
	const fail = async (error: string): Promise<SendOutcome> => {
		await last_progress;
		if (signal.aborted) {
			await remove_transfer_records(task, [target]);
			return 'cancelled';
		}
		await report_transfer_failure(task, watch.stalled ? stalled_message : error, [target], target);
		return 'failed';
	};
	try {
		const taken = await name_taken(task, target, both);
		watch.progress();
		if (taken === null) return await fail(status_text(0));
		if (taken) {
			const outcome = await fail(name_taken_message);
			// The cache learns what the display holds there.
			await refresh_folder(target, task.path);
			return outcome;
		}
		let answer: PostAnswer;
		try {
			answer = await post_file(task, target, data, watch, both, (bytes) => {
				last_progress = record_progress(type, task, bytes, start_time, target.id).catch((error) =>
					console.error('Progress write failed', error)
				);
			});
		} catch (error) {
			// XMLHttpRequest throws only for a URL it cannot even open.
			return await fail(String(error));
		}
		await last_progress;
		if (answer.status === 200) {
			await finish_transfer(target.id, task.file_primary_key, new Date());
			setTimeout(() => void fetch_thumbnail_if_missing(task, target), thumbnail_delay_ms);
			return 'sent';
		}
		return await fail(describe_answer(answer.status, answer.body));
	} finally {
		watch.stop();
	}
}
