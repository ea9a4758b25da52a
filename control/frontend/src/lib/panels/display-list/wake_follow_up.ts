import { writable, type Readable } from 'svelte/store';
import { get_display, type DisplayRecord } from '$lib/db';
import { notifications } from '$lib/stores/notifications';
import { poll_display } from './polling';

export const wake_probe_interval_ms = 3000;
export const wake_timeout_ms = 3 * 60 * 1000;

const waking = writable<ReadonlySet<string>>(new Set());
/** Displays woken from this page that have not come up yet, nor timed out. */
export const waking_display_ids: Readable<ReadonlySet<string>> = waking;

function set_waking(id: string, on: boolean): void {
	waking.update((ids) => {
		const next = new Set(ids);
		if (on) next.add(id);
		else next.delete(id);
		return next;
	});
}

function sleep(ms: number): Promise<void> {
	return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Probes a display and stores the answer as a poll pass would. */
export type DisplayProbe = (display: DisplayRecord) => Promise<unknown>;

// Probes every 3 s until the display is online or the time is up; true when it came up.
async function watch(display: DisplayRecord, deadline: number, probe: DisplayProbe): Promise<boolean> {
	set_waking(display.id, true);
	try {
		for (;;) {
			await sleep(wake_probe_interval_ms);
			// The record as it is now: its address may have been edited meanwhile.
			const current = await get_display(display.id);
			if (current === null) return false;
			await probe(current);
			// A poll pass may have been quicker, so the stored state decides.
			if ((await get_display(display.id))?.status === 'app_online') return true;
			if (Date.now() >= deadline) return false;
		}
	} finally {
		set_waking(display.id, false);
	}
}

function names(displays: DisplayRecord[]): string {
	return displays.map((display) => `'${display.name}'`).join(', ');
}

/**
 * After a wake: probes each woken display every 3 s, beside the 20 s passes, until
 * it is online or 3 minutes have passed, then tells the operator in one
 * notification which displays came up and which did not.
 */
export async function follow_up_wake(display_ids: readonly string[], probe: DisplayProbe = poll_display): Promise<void> {
	// A display without a MAC address got no wake packet: nothing to wait for.
	const displays = (await Promise.all(display_ids.map(get_display))).filter(
		(display): display is DisplayRecord => display !== null && Boolean(display.mac)
	);
	if (displays.length === 0) return;
	const deadline = Date.now() + wake_timeout_ms;
	const results = await Promise.all(displays.map((display) => watch(display, deadline, probe)));
	const up = displays.filter((_, i) => results[i]);
	const down = displays.filter((_, i) => !results[i]);
	if (down.length === 0) {
		notifications.push('success', 'Alle Bildschirme sind hochgefahren', names(up));
	} else {
		const lines = [`Nicht hochgefahren innerhalb von 3 Minuten: ${names(down)}`];
		if (up.length > 0) lines.push(`Hochgefahren: ${names(up)}`);
		notifications.push('error', 'Nicht alle Bildschirme sind hochgefahren', lines.join('\n'));
	}
}
