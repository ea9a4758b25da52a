import { get } from 'svelte/store';
import { get_display, type DisplayRecord } from '$lib/db';
import { selected_display_ids } from '$lib/stores/displays';
import { refresh_preview } from './preview';

export type DisplayAction = (display: DisplayRecord) => unknown;

/**
 * Runs the action on every selected display side by side and afterwards
 * refreshes each one's preview. Resolves once the selected displays have
 * been looked up; the actions and previews run on without being awaited.
 */
export async function for_each_selected_display(
	action: DisplayAction,
	update_preview = true,
	skip_offline = true
): Promise<void> {
	const ids = get(selected_display_ids);
	const displays = (await Promise.all(ids.map(get_display))).filter(
		(display): display is DisplayRecord => display !== null
	);
	for (const display of displays) {
		if (skip_offline && display.status === 'host_offline') continue;
		void run_on_display(display, action, update_preview);
	}
}

async function run_on_display(
	display: DisplayRecord,
	action: DisplayAction,
	update_preview: boolean
): Promise<void> {
	try {
		await action(display);
	} catch (error) {
		// The request layer reports its own failures; this is a bug in the action.
		console.error('Display action failed', display.ip, error);
	}
	if (update_preview) await refresh_preview(display.id);
}
