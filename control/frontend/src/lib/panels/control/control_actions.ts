import { get, type Readable } from 'svelte/store';
import { clear_html, send_keyboard_input, shutdown_display, type KeyboardInput } from '$lib/api';
import { in_list_order, live_store, selection_power_state, set_display_status, type PowerState } from '$lib/db';
import { for_each_selected_display } from '$lib/panels/display-list/for_each_selected_display';
import { SendQueue } from '$lib/panels/display-list/send_queue';
import { follow_up_wake } from '$lib/panels/display-list/wake_follow_up';
import { selected_display_ids } from '$lib/stores/displays';

/** Gap between a slide key's press and its release. */
export const slide_key_release_delay_ms = 10;

/**
 * Every key request, from the slide buttons and the capture field alike,
 * queues per display: the agent replays keys in the order its requests
 * arrive, so a release must never overtake its press.
 */
export const keyboard_queue = new SendQueue();

/** Sends the inputs as one request to each reachable selected display, in order per display. */
export function send_key_inputs(inputs: KeyboardInput[]): Promise<void> {
	return for_each_selected_display((display) => send_keyboard_input(display.ip, inputs), true, true, keyboard_queue);
}

function sleep(ms: number): Promise<void> {
	return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Press, and shortly after release, one key on the selected displays (the slide buttons). */
export async function send_slide_key(key: string): Promise<void> {
	await send_key_inputs([{ key, action: 'press' }]);
	await sleep(slide_key_release_delay_ms);
	await send_key_inputs([{ key, action: 'release' }]);
}

export function blackout_selected_displays(): Promise<void> {
	return for_each_selected_display((display) => clear_html(display.ip));
}

/**
 * Wakes every selected display with a MAC address, whatever its state (an
 * online one in a mixed selection gets its packets too), one after another
 * in list order; see follow_up_wake.
 */
export async function wake_selected_displays(): Promise<void> {
	void follow_up_wake(await in_list_order(get(selected_display_ids)));
}

/** The halt command's reply is not judged: a powering-off PC may answer anything. */
export function shutdown_selected_displays(): Promise<void> {
	return for_each_selected_display(async (display) => {
		void shutdown_display(display.ip);
		await set_display_status(display.id, 'app_offline');
	}, false);
}

/**
 * Whether the selection is all on, all off or mixed; follows status writes
 * and is restarted whenever the selection changes. Undefined until the first
 * answer, which disables neither power button.
 */
export const all_display_states: Readable<PowerState | undefined> = live_store(selection_power_state, [
	selected_display_ids
]);
