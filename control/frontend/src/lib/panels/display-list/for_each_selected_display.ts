import { get } from 'svelte/store';
import { get_displays, type DisplayRecord } from '$lib/db';
import { selected_display_ids } from '$lib/stores/displays';
import type { SendQueue } from './send_queue';
import { refresh_preview } from './preview';

export type DisplayAction = (display: DisplayRecord) => unknown;

/** The records of these ids, null where there is none. */
export type DisplayLookup = (ids: readonly string[]) => Promise<(DisplayRecord | null)[]> | (DisplayRecord | null)[];

/** Which selected displays a run acted on, and which it left out because they are known to be off. */
export interface RunOutcome {
	acted: DisplayRecord[];
	skipped: DisplayRecord[];
}

export interface SelectedRun {
	/** Settles once the selected displays have been looked up. */
	looked_up: Promise<void>;
	/** Settles once every action has ended (previews may still be loading). */
	finished: Promise<RunOutcome>;
}

/**
 * Runs the action on every selected display side by side and afterwards
 * refreshes each one's preview.
 *
 * With a queue, each display's action waits behind the actions that earlier
 * calls with the same queue gave that display: their places are taken when
 * the call is made, before any look-up, so the order of the calls is the
 * order in which each display is acted on.
 */
export function run_on_selected_displays(
	action: DisplayAction,
	update_preview = true,
	skip_offline = true,
	queue?: SendQueue,
	lookup: DisplayLookup = get_displays
): SelectedRun {
	const ids = get(selected_display_ids);
	// One read for all: key events come many a second, each fanned out to
	// every selected display.
	const records = Promise.resolve(lookup(ids));
	const skipped: DisplayRecord[] = [];
	const lookups = ids.map(async (_, index) => {
		const display = (await records)[index];
		if (display === null) return null;
		if (skip_offline && display.status === 'host_offline') {
			skipped.push(display);
			return null;
		}
		return display;
	});
	const acted = ids.map((id, index) => {
		const act = () => act_on(lookups[index], action);
		const done = queue === undefined ? act() : queue.push(id, act);
		void done.then((display) => {
			if (display && update_preview) return refresh_preview(display.id);
		});
		return done;
	});
	const looked_up = Promise.all(lookups).then(() => undefined);
	const finished = Promise.all(acted).then((displays) => ({
		acted: displays.filter((display) => display !== null && display !== undefined),
		// In selection order, whichever look-up came first.
		skipped: ids.flatMap((id) => skipped.filter((display) => display.id === id))
	}));
	return { looked_up, finished };
}

/** run_on_selected_displays, resolving once the selected displays have been looked up. */
export function for_each_selected_display(
	action: DisplayAction,
	update_preview = true,
	skip_offline = true,
	queue?: SendQueue,
	lookup: DisplayLookup = get_displays
): Promise<void> {
	return run_on_selected_displays(action, update_preview, skip_offline, queue, lookup).looked_up;
}

/** The display acted on, or null when it was skipped. */
async function act_on(lookup: Promise<DisplayRecord | null>, action: DisplayAction): Promise<DisplayRecord | null> {
	const display = await lookup;
	if (display === null) return null;
	try {
		await action(display);
	} catch (error) {
		// The request layer reports its own failures; this is a bug in the action.
		console.error('Display action failed', display.ip, error);
	}
	return display;
}
