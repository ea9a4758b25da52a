import { agent_api_base, agent_file_path } from '$lib/api';
import { folder_type } from '../file_types';
import { notifications } from '$lib/stores/notifications';
import { answer_detail, notify_file_failure, status_text } from './failure';
import { download_ended, download_started } from './leave_guard';
import { publish_transfer_states, transfer_meter } from './transfer_meter';
import { find_file_source } from './source';
import { stalled_message, watch_for_stall, type StallWatch } from './stall';

export const download_failure_title = 'Fehler beim Dateidownload';
export const download_cancelled_title = 'Download abgebrochen';
export const too_large_title = 'Zu groß zum Herunterladen';

/** Files from this size on go straight to disk where the browser can (a save picker), never whole into memory. */
export const stream_from_bytes = 256 * 1024 * 1024;
/** Without a save picker a file is held whole in memory before it is saved: above this size it is refused. */
export const largest_in_memory_bytes = 1024 * 1024 * 1024;

const download_leg = 'download';
// The downloads under way, by file key, so "Abbrechen" can stop them.
const running_downloads = new Map<string, AbortController>();

/** Stops the download of this file version, if one runs; true when one did. */
export function cancel_download(key: string): boolean {
	const running = running_downloads.get(key);
	running?.abort();
	return running !== undefined;
}

/** The save picker of the File System Access API, where the browser has one. */
interface SavePickerWindow {
	showSaveFilePicker?: (options: { suggestedName: string }) => Promise<FileSystemFileHandle>;
}

function save_picker(): SavePickerWindow['showSaveFilePicker'] | undefined {
	return typeof window === 'undefined' ? undefined : (window as unknown as SavePickerWindow).showSaveFilePicker;
}

// The browser needs the object URL only until it has taken the download over.
const object_url_lifetime_ms = 60_000;

/** The body, each piece counted for the stall watch and the progress. */
function counted_body(response: Response, watch: StallWatch, on_bytes: (count: number) => void): ReadableStream<Uint8Array> {
	return response.body!.pipeThrough(
		new TransformStream<Uint8Array, Uint8Array>({
			transform(chunk, controller) {
				watch.progress();
				on_bytes(chunk.byteLength);
				controller.enqueue(chunk);
			}
		})
	);
}

/** The body as a Blob. */
function read_body(response: Response, watch: StallWatch, on_bytes: (count: number) => void): Promise<Blob> {
	if (response.body === null) return response.blob();
	const counted = counted_body(response, watch, on_bytes);
	return new Response(counted, { headers: { 'content-type': response.headers.get('content-type') ?? '' } }).blob();
}

/** Saves a Blob under a name: a same-origin object URL, where the download attribute holds. */
function save_blob(blob: Blob, name: string): void {
	const url = URL.createObjectURL(blob);
	const link = document.createElement('a');
	link.href = url;
	link.download = name;
	link.rel = 'noopener';
	document.body.append(link);
	link.click();
	link.remove();
	setTimeout(() => URL.revokeObjectURL(url), object_url_lifetime_ms);
}

/**
 * Saves one file from a display that holds it. The app window is never
 * navigated: across origins Chromium ignores the download attribute, so a
 * link to the agent would replace the page with an error, an error page or
 * the picture itself. The file comes in through the page and its answer is
 * checked before any byte is saved. A large file goes straight into the
 * file the operator picks (the browser's save picker), never whole into
 * memory; a smaller one, or any where there is no picker, is saved from a
 * same-origin object URL, and above 1 GB that is refused. The row and the
 * toolbar show its progress, and "Abbrechen" stops it. Nothing is written to
 * the cache.
 */
export async function download_file(key: string, display_ids: readonly string[]): Promise<void> {
	const source = await find_file_source(key, display_ids);
	if (source === null || source.file.type === folder_type) {
		console.warn('Download cancelled: is folder');
		return;
	}
	const { file, short_display_with_file: display } = source;
	const picker = file.size >= stream_from_bytes ? save_picker() : undefined;
	if (picker === undefined && file.size > largest_in_memory_bytes) {
		notifications.push('error', too_large_title, `"${file.name}" ist größer als 1 GB; dieser Browser kann es nur ganz im Speicher sichern.`);
		return;
	}
	if (running_downloads.has(key)) return;
	const fail = (detail: string) => notify_file_failure(display, download_failure_title, file.name, detail);
	const abort = new AbortController();
	const watch = watch_for_stall(() => abort.abort());
	let target: FileSystemWritableFileStream | null = null;
	running_downloads.set(key, abort);
	download_started();
	transfer_meter.planned(key, file.name, download_leg, file.size);
	publish_transfer_states();
	let received = 0;
	const on_bytes = (count: number) => {
		received += count;
		transfer_meter.progress(key, download_leg, received);
		publish_transfer_states();
	};
	try {
		if (picker !== undefined) {
			// Asked first, while the click still counts as the operator's.
			const handle = await picker({ suggestedName: file.name });
			target = await handle.createWritable();
		}
		const response = await fetch(agent_api_base(display.ip) + agent_file_path(file.path + file.name), {
			cache: 'no-store',
			signal: abort.signal
		});
		watch.progress();
		if (!response.ok) {
			const detail = await answer_detail(response);
			abort.abort();
			await target?.abort();
			await fail(detail);
			return;
		}
		if (target !== null && response.body !== null) {
			await counted_body(response, watch, on_bytes).pipeTo(target, { signal: abort.signal });
		} else {
			save_blob(await read_body(response, watch, on_bytes), file.name);
		}
	} catch (error) {
		await target?.abort().catch(() => undefined);
		// The operator closed the save picker, or pressed "Abbrechen".
		if (error instanceof DOMException && error.name === 'AbortError' && !watch.stalled) {
			if (abort.signal.aborted) notifications.push('info', download_cancelled_title, `Datei: "${file.name}"`);
			return;
		}
		await fail(watch.stalled ? stalled_message : error instanceof TypeError ? status_text(0) : String(error));
	} finally {
		watch.stop();
		running_downloads.delete(key);
		transfer_meter.ended(key, download_leg);
		publish_transfer_states();
		download_ended();
	}
}
