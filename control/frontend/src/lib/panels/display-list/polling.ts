import { max_batch_addresses, probe_display, probe_displays, type DisplayStatus } from '$lib/api';
import { claim_status_stamp, db, get_display, next_status_stamp, type DisplayGroupRecord, type DisplayRecord } from '$lib/db';
import { refresh_folder } from '$lib/files/listing';
import { find_cut_short, report_cut_short } from '$lib/files/transfers/cut_short';
import { notifications } from '$lib/stores/notifications';
import { answer_effect, clear_drop, note_drop, report_drops } from './drop_alerts';
import { refresh_preview, reset_preview_states } from './preview';
import { TaskLimiter } from './probe_queue';
import { note_probe } from './probe_times';
import { is_shutting_down } from './shutdown_memory';
import { closed_by_schedule_now, refresh_schedule_status } from '$lib/schedules/schedule_status';

export const poll_interval_seconds = 20;
/** Probes on their way at once: the browser opens no more connections to the controller. */
export const max_probes_in_flight = 6;

/**
 * Every probe of this page waits here, the passes' batches and the wake
 * follow-ups' single probes alike, so that together they never take more
 * connections than the browser has for the controller (and card clicks
 * still get through). A pass's batch goes ahead of every waiting single.
 */
export const probe_queue = new TaskLimiter(max_probes_in_flight);

/**
 * Single probes hold at most all places but one: however many displays a
 * wake follows up, a pass's batch is asked at once.
 */
const single_probe_lane = new TaskLimiter(max_probes_in_flight - 1);

let started: Promise<void> | null = null;

/**
 * Starts the status poller of this page: empties the file cache, which the
 * displays then fill again, runs one pass and repeats it every 20 s until
 * the page closes. Later calls return the first call's promise.
 */
export function start_status_polling(): Promise<void> {
	started ??= (async () => {
		// What the page was still sending when it went away is named once the cache is empty.
		const cut_short = await find_cut_short().catch(() => []);
		try {
			await db.files.clear();
			await db.files_on_display.clear();
			await reset_preview_states();
		} catch (error) {
			console.error('Resetting the file cache and previews failed', error);
		}
		void report_cut_short(cut_short, (title) => notifications.push('error', title));
		// After a reload the displays that were online stay so without a move
		// to "app_online": their files and screens are fetched as at a start.
		try {
			for (const display of await db.displays.toArray()) {
				if (display.status === 'app_online') void on_display_online(display);
			}
		} catch (error) {
			console.error('Restarting the previews failed', error);
		}
		// The controller's history first: shutdowns this page sent before a
		// reload keep their PCs from counting as back or dropped.
		await refresh_schedule_status();
		// The clock starts with the first pass, not after it, but a pass never
		// starts while the one before still runs: the next tick after it does.
		let pass: Promise<void> | null = run_pass();
		const first = pass;
		void first.finally(() => (pass = null));
		setInterval(() => {
			if (pass !== null) return;
			pass = run_pass().finally(() => (pass = null));
		}, poll_interval_seconds * 1000);
		await first;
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

/** The order of the display list: groups by position, displays by position within them. */
export function in_screen_order(displays: DisplayRecord[], groups: DisplayGroupRecord[]): DisplayRecord[] {
	const group_position = new Map(groups.map((group) => [group.id, group.position]));
	const rank = (display: DisplayRecord) => group_position.get(display.group_id) ?? Number.MAX_SAFE_INTEGER;
	return [...displays].sort(
		(a, b) => rank(a) - rank(b) || a.position - b.position || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
	);
}

/**
 * The displays in list order, split into batches of at most
 * `max_batch_addresses` distinct addresses (displays sharing an address go
 * into the same batch).
 */
export function batches_of(displays: DisplayRecord[]): DisplayRecord[][] {
	const batches: DisplayRecord[][] = [];
	const batch_of_ip = new Map<string, DisplayRecord[]>();
	let current: DisplayRecord[] = [];
	let addresses = 0;
	for (const display of displays) {
		const shared = batch_of_ip.get(display.ip);
		if (shared) {
			shared.push(display);
			continue;
		}
		if (addresses === max_batch_addresses) {
			batches.push(current);
			current = [];
			addresses = 0;
		}
		current.push(display);
		batch_of_ip.set(display.ip, current);
		addresses++;
	}
	if (current.length > 0) batches.push(current);
	return batches;
}

/**
 * One pass: one batch probe for the whole fleet (split at
 * `max_batch_addresses`), in list order, through the probe queue ahead of
 * any waiting single probe. The controller probes the batch side by side, so
 * switched-off displays don't leave the others' states minutes old. The
 * answers are stored when their batch answers; the displays that dropped
 * out are reported together at the end.
 */
export async function poll_display_states(): Promise<void> {
	const [displays, groups] = await Promise.all([db.displays.toArray(), db.display_groups.toArray()]);
	await Promise.all(batches_of(in_screen_order(displays, groups)).map(poll_batch));
	report_drops();
}

async function poll_batch(displays: DisplayRecord[]): Promise<void> {
	let asked = 0;
	const answers = await probe_queue.run(
		() => {
			asked = next_status_stamp();
			return probe_displays([...new Set(displays.map((display) => display.ip))]);
		},
		{ first: true }
	);
	await Promise.all(
		displays.map((display) =>
			store_answer(display.id, answers.get(display.ip) ?? null, asked).catch((error: unknown) =>
				console.error('Storing the state of a display failed', display.ip, error)
			)
		)
	);
}

// Storing per display, one answer after the other: reading the stored state
// and writing the new one must not interleave with another answer's.
const storing = new Map<string, Promise<void>>();

function store_answer(id: string, status: DisplayStatus | null, asked: number): Promise<void> {
	const before = storing.get(id) ?? Promise.resolve();
	const next = before.catch(() => {}).then(() => apply_answer(id, status, asked));
	storing.set(id, next);
	void next.catch(() => {}).finally(() => {
		if (storing.get(id) === next) storing.delete(id);
	});
	return next;
}

async function apply_answer(id: string, status: DisplayStatus | null, asked: number): Promise<void> {
	if (status === null) return;
	// A PC shut down from here may answer for a while yet: no comeback, no drop.
	if (status === 'app_online' && is_shutting_down(id)) return;
	// The state as it is now, not at the start of the pass: a wake that
	// set "app_offline" meanwhile is no drop, and a display must not be
	// brought online twice.
	const stored = await get_display(id);
	if (stored === null) return;
	// A probe sent later, or a wake or shutdown from this page, said something newer.
	if (!claim_status_stamp(id, asked)) return;
	note_probe(stored.id);
	const effect = answer_effect(stored.status, status);
	if (effect === 'unchanged') return;
	if (effect === 'online') {
		clear_drop(stored.id);
		void on_display_online(stored);
	}
	// The plan shut it down: expected, no alert.
	if (effect === 'dropped' && !(await closed_by_schedule_now(stored.id))) note_drop(stored);
	await db.displays.update(id, { status });
}

// Displays whose single probe is on its way. A wake follow-up that reaches
// one of them leaves it to that probe instead of asking twice.
const probing = new Set<string>();

/**
 * Probes one display on its own (a wake follow-up) and stores the answer as
 * a pass would; nothing when a single probe of it is on its way already.
 */
export async function poll_display(display: DisplayRecord): Promise<void> {
	if (probing.has(display.id)) return;
	probing.add(display.id);
	try {
		let asked = 0;
		const status = await single_probe_lane.run(() =>
			probe_queue.run(() => {
				asked = next_status_stamp();
				return probe_display(display.ip);
			})
		);
		await store_answer(display.id, status, asked);
	} finally {
		probing.delete(display.id);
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
	if (status !== null) note_probe(id);
	if (status !== 'app_online') return;
	const display = await get_display(id);
	if (display !== null) void on_display_online(display);
}
