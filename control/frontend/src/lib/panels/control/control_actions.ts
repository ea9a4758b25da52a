import { get, type Readable } from 'svelte/store';
import {
	display_failure_details,
	record_page_shutdowns,
	send_keyboard_input,
	shutdown_display,
	type KeyboardInput,
	type PageShutdown
} from '$lib/api';
import {
	get_displays,
	in_list_order,
	live_store,
	selection_power_state,
	set_display_status,
	type DisplayRecord,
	type PowerState
} from '$lib/db';
import { for_each_selected_display, run_on_selected_displays } from '$lib/panels/display-list/for_each_selected_display';
import { act_on_selected_displays, ReachNotice } from '$lib/panels/display-list/reach_notice';
import { SendQueue } from '$lib/panels/display-list/send_queue';
import { forget_shutdown, remember_shutdown } from '$lib/panels/display-list/shutdown_memory';
import { follow_up_wake } from '$lib/panels/display-list/wake_follow_up';
import { selected_display_ids } from '$lib/stores/displays';
import { notifications } from '$lib/stores/notifications';
import { BurstReporter, DroppedPresses, HeldKeys, key_max_age_ms } from './keyboard/key_delivery';
import { blank_display, display_screens, restorable_ids, show_content } from './shown_content';

/** Gap between a slide key's press and its release. */
export const slide_key_release_delay_ms = 10;

/**
 * Every key request, from the slide buttons and the capture field alike,
 * queues per display: the agent replays keys in the order its requests
 * arrive, so a release must never overtake its press.
 */
export const keyboard_queue = new SendQueue();

/** A display's key failures closer together than this are one burst, with one notice. */
export const key_failure_quiet_ms = 3000;

export const no_mac_selected = 'Keiner der ausgewählten Bildschirme hat eine MAC-Adresse';
export const keys_refused_sentence = 'Die Tastatur-Eingaben wurden nicht angenommen.';

const dropped_presses = new DroppedPresses();
const held_keys = new HeldKeys();

/** After a failed key request, the keys that may be down there are released this often until one release arrives. */
export const held_key_release_interval_ms = 2000;
// Ten minutes: a display that stays away longer has been restarted anyway.
const held_key_release_tries = 300;
const release_timers = new Map<string, ReturnType<typeof setTimeout>>();

/** Forgets which keys may be down anywhere, and stops their releases: for tests. */
export function forget_held_keys(): void {
	held_keys.forget();
	for (const timer of release_timers.values()) clearTimeout(timer);
	release_timers.clear();
}

/**
 * Releases the keys that may be down on the display, through its key queue,
 * every couple of seconds until a release is delivered: a hung agent that
 * wakes up replays the press it held, then these releases, so no key stays
 * down there.
 */
function release_held_keys_later(display: DisplayRecord, tries_left = held_key_release_tries): void {
	if (release_timers.has(display.id) || tries_left <= 0) return;
	const attempt = () => {
		release_timers.delete(display.id);
		void keyboard_queue.push(display.id, async () => {
			const inputs: KeyboardInput[] = held_keys.held(display.id).map((key) => ({ key, action: 'release' }));
			if (inputs.length === 0) return;
			const result = await send_keyboard_input(display.ip, inputs);
			held_keys.sent(display.id, inputs, result.ok ? 'delivered' : 'maybe');
			if (!result.ok) release_held_keys_later(display, tries_left - 1);
		});
	};
	release_timers.set(display.id, setTimeout(attempt, held_key_release_interval_ms));
}
const key_failures = new BurstReporter<{ display: DisplayRecord; status: number }>((_, { display, status }) => {
	notifications.push(
		'error',
		`${display.name}: ${keys_refused_sentence}`,
		display_failure_details([`Fehler ${status} bei PATCH /api/keyboardInput`], display.ip)
	);
}, key_failure_quiet_ms);

// The selected displays' records, kept in memory by a live query: a key event
// must not wait for the browser database, which a large wake keeps busy for
// seconds.
const selected_records = live_store(
	async (ids) => ({ ids, records: await get_displays(ids) }),
	[selected_display_ids]
);
let known: { ids: readonly string[]; records: (DisplayRecord | null)[] } | undefined;
selected_records.subscribe((value) => (known = value));

/** The key path's copy of the selected records, for tests that change the tables under it. */
export function selected_records_in_memory(): readonly (DisplayRecord | null)[] | undefined {
	return known?.records;
}

function selected_from_memory(ids: readonly string[]): (DisplayRecord | null)[] | Promise<(DisplayRecord | null)[]> {
	const current = known;
	const same_ids = current !== undefined && current.ids.length === ids.length && current.ids.every((id, i) => id === ids[i]);
	// A record missing from the copy may just have been added: the database knows.
	if (same_ids && current.records.every((record) => record !== null)) return current.records;
	return get_displays(ids);
}

async function deliver(display: DisplayRecord, inputs: KeyboardInput[], at: number): Promise<void> {
	if (Date.now() - at > key_max_age_ms) {
		dropped_presses.note(display.id, inputs);
		return;
	}
	const sendable = dropped_presses.sendable(display.id, inputs);
	// An empty list is sent as it came (it lets the previews catch up); one
	// emptied here had only releases of presses that never went out.
	if (sendable.length === 0 && inputs.length > 0) return;
	const result = await send_keyboard_input(display.ip, sendable);
	held_keys.sent(display.id, sendable, result.ok ? 'delivered' : result.timed_out ? 'maybe' : 'lost');
	if (result.ok) return;
	// Whatever waits for this display would arrive late or after a lost key.
	keyboard_queue.clear(display.id);
	// A press that never arrived is not released later either.
	if (!result.timed_out) dropped_presses.note(display.id, sendable);
	// The waiting releases went with the queue: what may be down is released later.
	if (held_keys.held(display.id).length > 0) release_held_keys_later(display);
	if (result.http_code !== undefined) key_failures.failed(display.id, { display, status: result.http_code });
}

function run_key_inputs(inputs: KeyboardInput[], at: number) {
	return run_on_selected_displays((display) => deliver(display, inputs, at), true, true, keyboard_queue, selected_from_memory);
}

/** Sends the inputs as one request to each reachable selected display, in order per display. */
export function send_key_inputs(inputs: KeyboardInput[], at = Date.now()): Promise<void> {
	return run_key_inputs(inputs, at).looked_up;
}

function sleep(ms: number): Promise<void> {
	return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Press, and shortly after release, one key on the selected displays (the
 * slide buttons); one notice for both names the displays not reached.
 */
export async function send_slide_key(key: string): Promise<void> {
	const notice = new ReachNotice();
	const press = run_key_inputs([{ key, action: 'press' }], Date.now());
	await press.looked_up;
	await sleep(slide_key_release_delay_ms);
	const release = run_key_inputs([{ key, action: 'release' }], Date.now());
	await release.looked_up;
	void Promise.all([press.finished, release.finished])
		.then((outcomes) => {
			for (const { acted, skipped } of outcomes) {
				notice.tried(acted);
				notice.skipped(skipped);
			}
		})
		.finally(() => notice.finish());
}

export function blackout_selected_displays(): Promise<void> {
	return act_on_selected_displays(blank_display);
}

/** "Blackout aufheben": the content shown before, again, on the selected displays blanked from here. */
export function undo_blackout_selected_displays(): Promise<void> {
	const screens = get(display_screens);
	const ids = restorable_ids(get(selected_display_ids), screens);
	if (ids.length === 0) return Promise.resolve();
	return act_on_selected_displays(
		(display) => {
			const content = get(display_screens).get(display.id)?.content;
			return content ? show_content(display, content) : undefined;
		},
		true,
		true,
		ids
	);
}

/**
 * Wakes every selected display with a MAC address, whatever its state (an
 * online one in a mixed selection gets its packets too), one after another
 * in list order; see follow_up_wake.
 */
export async function wake_selected_displays(): Promise<void> {
	const ids = get(selected_display_ids);
	if (ids.length === 0) return;
	const records = await get_displays(ids);
	if (!records.some((display) => display?.mac)) {
		notifications.push('error', no_mac_selected);
		return;
	}
	// A display woken from here is no longer one that was shut down.
	for (const display of records) if (display?.mac) forget_shutdown(display.id);
	void follow_up_wake(await in_list_order(ids));
}

/** The halt command's reply is not judged: a powering-off PC may answer anything. */
// The shutdowns of one click, told to the controller's history in one request.
let unrecorded: PageShutdown[] = [];

function record_shutdown(display: DisplayRecord): void {
	if (unrecorded.length === 0) {
		setTimeout(() => {
			const batch = unrecorded;
			unrecorded = [];
			void record_page_shutdowns(batch);
		}, 0);
	}
	unrecorded.push({ display_id: display.id, group_id: display.group_id ?? '' });
}

export function shutdown_selected_displays(): Promise<void> {
	return for_each_selected_display(async (display) => {
		remember_shutdown(display.id);
		record_shutdown(display);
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
