import { agent_api_base, agent_file_path } from '$lib/api';
import { set_loading_data } from '$lib/db/transfer_records';
import { answer_detail, remove_transfer_records, report_transfer_failure } from './failure';
import { record_progress } from './progress';
import { send_file } from './send_file';
import { stalled_message, watch_for_stall } from './stall';
import type { ShortDisplay, TransferTask } from './task';

export const no_opfs_message =
	'OPFS (navigator.storage.getDirectory) nicht verfügbar – bitte Chromium/Edge/Chrome nutzen.';

function has_opfs(): boolean {
	return typeof navigator !== 'undefined' && typeof navigator.storage?.getDirectory === 'function';
}

/** The temporary file of one sync, in the origin-private file system; removed by `discard`. */
class TemporaryFile {
	readonly name = `sync-${crypto.randomUUID()}.tmp`;
	#root: FileSystemDirectoryHandle | null = null;
	#stream: FileSystemWritableFileStream | null = null;

	async open(): Promise<FileSystemWritableFileStream> {
		this.#root = await navigator.storage.getDirectory();
		const handle = await this.#root.getFileHandle(this.name, { create: true });
		this.#stream = await handle.createWritable();
		return this.#stream;
	}

	async close(): Promise<File> {
		await this.#stream!.close();
		this.#stream = null;
		return (await this.#root!.getFileHandle(this.name)).getFile();
	}

	// An open stream holds the file (and its swap file); abort it first.
	async discard(): Promise<void> {
		if (this.#root === null) return;
		try {
			await this.#stream?.abort();
			await this.#root.removeEntry(this.name);
		} catch (error) {
			console.error('Could not remove the temporary sync file', this.name, error);
		}
	}
}

// One buffer, filled by the body and emptied into the file again and again:
// reading chunks the stream allocates leaves hundreds of megabytes of them
// waiting for the garbage collector during a large copy.
const copy_buffer_bytes = 1024 * 1024;

/** Reads the whole body into the stream; `on_bytes` hears each piece's size. */
async function copy_body(
	body: ReadableStream<Uint8Array>,
	stream: FileSystemWritableFileStream,
	on_bytes: (count: number) => void
): Promise<void> {
	let reader: ReadableStreamBYOBReader;
	try {
		reader = body.getReader({ mode: 'byob' });
	} catch {
		// Not a byte stream: take the chunks as they come.
		const chunks = body.getReader();
		for (let next = await chunks.read(); !next.done; next = await chunks.read()) {
			on_bytes(next.value.byteLength);
			await stream.write(next.value as Uint8Array<ArrayBuffer>);
		}
		return;
	}
	let buffer = new ArrayBuffer(copy_buffer_bytes);
	for (;;) {
		const { done, value } = await reader.read(new Uint8Array(buffer));
		if (done) return;
		on_bytes(value.byteLength);
		// The write has its own copy once it resolves, so the buffer is free again.
		await stream.write(value);
		buffer = value.buffer as ArrayBuffer;
	}
}

/**
 * Copies one file from the task's source display to its destinations: the
 * source's bytes go chunk by chunk into a temporary file, never whole into
 * page memory, and that file is sent to each destination in turn. A read
 * that stalls for 30 s fails; `signal` cancels the copy quietly.
 */
export async function sync_handler(task: TransferTask, signal: AbortSignal = new AbortController().signal): Promise<void> {
	if (task.data.type !== 'sync') {
		console.warn('Task cancelled: wrong task type:', task);
		return;
	}
	const outstanding: ShortDisplay[] = [...task.data.destination_displays];
	if (!has_opfs()) {
		await report_transfer_failure(task, no_opfs_message, outstanding);
		return;
	}
	const temporary = new TemporaryFile();
	const stall = new AbortController();
	const watch = watch_for_stall(() => stall.abort());
	// Progress writes are not awaited; the last one must land before the clear.
	let last_progress: Promise<void> = Promise.resolve();
	try {
		// Straight to disk: a copy in the browser's HTTP cache would only fill
		// the profile.
		const response = await fetch(agent_api_base(task.display.ip) + agent_file_path(task.path + task.file_name), {
			cache: 'no-store',
			signal: AbortSignal.any([signal, stall.signal])
		});
		watch.progress();
		if (!response.ok || response.body === null) {
			await report_transfer_failure(task, await answer_detail(response), outstanding);
			return;
		}
		const stream = await temporary.open();
		const start_time = Date.now();
		let received = 0;
		await copy_body(response.body, stream, (count) => {
			watch.progress();
			received += count;
			last_progress = record_progress('sync_download', task, received, start_time).catch((error) =>
				console.error('Progress write failed', error)
			);
		});
		watch.stop();
		const file = await temporary.close();
		while (outstanding.length > 0 && !signal.aborted) {
			await send_file(task, outstanding[0], file, signal);
			outstanding.shift();
		}
		if (signal.aborted) await remove_transfer_records(task, outstanding);
	} catch (error) {
		if (signal.aborted) await remove_transfer_records(task, outstanding);
		else await report_transfer_failure(task, watch.stalled ? stalled_message : String(error), outstanding);
	} finally {
		watch.stop();
		await temporary.discard();
		await last_progress;
		// The source only lent the file; once the task is over it is no longer loading.
		await set_loading_data(task.display.id, task.file_primary_key, null);
	}
}
