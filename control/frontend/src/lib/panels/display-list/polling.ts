import { probe_display, type DisplayStatus } from '$lib/api';
import { db, get_display, type DisplayRecord } from '$lib/db';
import { refresh_folder } from '$lib/files/listing';
import { refresh_preview, reset_preview_states } from './preview';

export const poll_interval_seconds = 20;

let started: Promise<void> | null = null;

/**
 * Starts the status poller of this page: empties the file cache, which the
 * displays then fill again, runs one pass and repeats it every 20 s until
 * the page closes. Later calls return the first call's promise.
 */
export function start_status_polling(): Promise<void> {
	started ??= (async () => {
		try {
			await db.files.clear();
			await db.files_on_display.clear();
			await reset_preview_states();
		} catch (error) {
			console.error('Resetting the file cache and previews failed', error);
		}
		await run_pass();
		// A slow pass doesn't delay the next one: every display is probed on time.
		setInterval(() => void run_pass(), poll_interval_seconds * 1000);
	})();
	return started;
}

async function run_pass(): Promise<void> {
	try {
		await poll_display_states();
	} catch (error) {
		console.error('Status poll failed', error);
	}
}

/** One pass: probes every display in turn and stores changed states. */
export async function poll_display_states(): Promise<void> {
	const displays = await db.displays.toArray();
	for (const display of displays) {
		const status = await probe_display(display.ip);
		if (status === null) continue;
		// The state as it is now, not at the start of the pass: a pass that
		// overlaps an earlier one, or a wake that set "app_offline", must not
		// bring a display online twice.
		const stored = await get_display(display.id);
		if (stored === null) continue;
		if (status === 'app_online' && stored.status !== 'app_online') void on_display_online(stored);
		if (status !== stored.status) await db.displays.update(display.id, { status });
	}
}

/** A display's agent came up: list its files into the cache, then show its screen. */
export async function on_display_online(display: DisplayRecord): Promise<void> {
	try {
		await refresh_folder(display, '/');
	} catch (error) {
		console.error('Listing the files of a display failed', display.ip, error);
	}
	await refresh_preview(display.id);
}

/**
 * A display added with the state its probe gave: when that is "app_online",
 * no pass will see it move there, so its files and screen are fetched now,
 * as the move would (not awaited).
 */
export async function on_display_added(id: string, status: DisplayStatus | null): Promise<void> {
	if (status !== 'app_online') return;
	const display = await get_display(id);
	if (display !== null) void on_display_online(display);
}
