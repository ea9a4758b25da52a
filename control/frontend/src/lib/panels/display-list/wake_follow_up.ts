import { writable, type Readable } from 'svelte/store';
import { wake_display } from '$lib/api';
import { get_display, set_display_status, type DisplayRecord } from '$lib/db';
import { notifications } from '$lib/stores/notifications';
import { poll_display } from './polling';

export const wake_probe_interval_ms = 3000;
export const wake_timeout_ms = 3 * 60 * 1000;
/** Many PCs switched on at the same moment can trip a breaker: one after another. */
export const wake_stagger_ms = 500;
/** A first magic packet is often missed: sent again to displays not up by then. */
export const rewake_after_ms = [20_000, 60_000];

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
/** Sends a display its magic packets. */
export type WakeSender = (display: DisplayRecord) => Promise<unknown>;

/**
 * The packets for one display (its wake address too, where it has one); it
 * shows "Lädt" until a probe says otherwise.
 */
export async function send_wake(display: DisplayRecord): Promise<void> {
	if (!display.mac) return;
	void wake_display(display.mac, display.wake_address ?? null);
	await set_display_status(display.id, 'app_offline');
}

function sleep_until(time: number): Promise<void> {
	return sleep(Math.max(0, time - Date.now()));
}

// Probes every 3 s until the display is online or the time is up; true when
// it came up. Between probes, at the re-wake times, the display is sent its
// packets again (the record as it is then: its address may have been edited).
async function watch(display: DisplayRecord, deadline: number, probe: DisplayProbe, send: WakeSender): Promise<boolean> {
	const woken_at = Date.now();
	const rewakes = rewake_after_ms.map((ms) => woken_at + ms);
	let next_probe = woken_at + wake_probe_interval_ms;
	try {
		for (;;) {
			while (rewakes.length > 0 && rewakes[0] <= next_probe) {
				await sleep_until(rewakes.shift()!);
				const current = await get_display(display.id);
				if (current === null) return false;
				if (current.status !== 'app_online') await send(current);
			}
			await sleep_until(next_probe);
			next_probe += wake_probe_interval_ms;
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
 * Wakes the displays with a MAC address one after another, 0.5 s apart, in
 * the given order; each shows "Fährt hoch" from its own packet on. Then
 * probes each one every 3 s, beside the 20 s passes, and sends its packets
 * again 20 s and 60 s after the first, until it is online or 3 minutes have
 * passed; one notification then says which displays came up and which did not.
 */
export async function follow_up_wake(
	display_ids: readonly string[],
	probe: DisplayProbe = poll_display,
	send: WakeSender = send_wake
): Promise<void> {
	// A display without a MAC address gets no wake packet: nothing to wait for.
	const displays = (await Promise.all(display_ids.map(get_display))).filter(
		(display): display is DisplayRecord => display !== null && Boolean(display.mac)
	);
	if (displays.length === 0) return;
	const watches: Promise<boolean>[] = [];
	// Half a second from packet to packet, however long storing a state takes.
	const first = Date.now();
	for (const [index, display] of displays.entries()) {
		if (index > 0) await sleep_until(first + index * wake_stagger_ms);
		set_waking(display.id, true);
		await send(display);
		watches.push(watch(display, Date.now() + wake_timeout_ms, probe, send));
	}
	const results = await Promise.all(watches);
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
