import { agent_api_base, agent_file_path } from '$lib/api';
import { folder_type } from '../file_types';
import { notifications } from '$lib/stores/notifications';
import { find_file_source } from './source';

/**
 * Lets the browser save one file straight from a display that holds it, so
 * the bytes never pass through the page. Nothing is written to the cache.
 */
export async function download_file(key: string, display_ids: readonly string[]): Promise<void> {
	const source = await find_file_source(key, display_ids);
	if (source === null || source.file.type === folder_type) {
		console.warn('Download cancelled: is folder');
		return;
	}
	const { file, short_display_with_file: display } = source;
	try {
		const link = document.createElement('a');
		link.href = agent_api_base(display.ip) + agent_file_path(file.path + file.name);
		// Honoured for same-origin links only; across origins the agent's
		// Content-Disposition header names the saved file.
		link.download = file.name;
		link.rel = 'noopener';
		document.body.append(link);
		link.click();
		link.remove();
	} catch (error) {
		notifications.push(
			'error',
			'Fehler beim Dateidownload',
			`Datei: "${file.name}", Bildschirm-IP: ${display.ip}\nFehler: ${String(error)}`
		);
	}
}
