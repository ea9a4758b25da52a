import { agent_api_base, agent_file_path } from '$lib/api';
import { folder_type } from '../file_types';
import { answer_detail, notify_file_failure, status_text } from './failure';
import { download_ended, download_started } from './leave_guard';
import { find_file_source } from './source';
import { stalled_message, watch_for_stall, type StallWatch } from './stall';

export const download_failure_title = 'Fehler beim Dateidownload';

// The browser needs the object URL only until it has taken the download over.
const object_url_lifetime_ms = 60_000;

/** The body as a Blob, the stall watch told of every piece. */
function read_body(response: Response, watch: StallWatch): Promise<Blob> {
	if (response.body === null) return response.blob();
	const counted = response.body.pipeThrough(
		new TransformStream<Uint8Array, Uint8Array>({
			transform(chunk, controller) {
				watch.progress();
				controller.enqueue(chunk);
			}
		})
	);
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
 * the picture itself. The file comes in through the page, its answer is
 * checked before any byte is saved, and the browser saves it from a
 * same-origin object URL. Nothing is written to the cache.
 */
export async function download_file(key: string, display_ids: readonly string[]): Promise<void> {
	const source = await find_file_source(key, display_ids);
	if (source === null || source.file.type === folder_type) {
		console.warn('Download cancelled: is folder');
		return;
	}
	const { file, short_display_with_file: display } = source;
	const fail = (detail: string) => notify_file_failure(display, download_failure_title, file.name, detail);
	const abort = new AbortController();
	const watch = watch_for_stall(() => abort.abort());
	download_started();
	try {
		const response = await fetch(agent_api_base(display.ip) + agent_file_path(file.path + file.name), {
			cache: 'no-store',
			signal: abort.signal
		});
		watch.progress();
		if (!response.ok) {
			const detail = await answer_detail(response);
			abort.abort();
			await fail(detail);
			return;
		}
		save_blob(await read_body(response, watch), file.name);
	} catch (error) {
		await fail(watch.stalled ? stalled_message : error instanceof TypeError ? status_text(0) : String(error));
	} finally {
		watch.stop();
		download_ended();
	}
}
