// What keeps keys from arriving late or out of place, or held down: a key
// event older than 2 s is never sent, a display whose send failed has its
// waiting keys dropped, the release of a press that was never sent is not
// sent either (the display would see a key come up that never went down),
// and a key that may be down on a display is released once it answers again.

import type { KeyboardInput } from '$lib/api';

/** A key event older than this is worse than none. */
export const key_max_age_ms = 2000;

export class DroppedPresses {
	// Per display, the keys whose press was dropped and whose release is still to come.
	readonly #keys = new Map<string, Set<string>>();

	/** Notes the presses among inputs that will never reach the display. */
	note(display_id: string, inputs: readonly KeyboardInput[]): void {
		for (const input of inputs) {
			if (input.action !== 'press') continue;
			const keys = this.#keys.get(display_id) ?? new Set<string>();
			keys.add(input.key);
			this.#keys.set(display_id, keys);
		}
	}

	/** The inputs worth sending: releases of dropped presses are left out (and forgotten). */
	sendable(display_id: string, inputs: readonly KeyboardInput[]): KeyboardInput[] {
		const keys = this.#keys.get(display_id);
		if (keys === undefined) return [...inputs];
		const kept = inputs.filter((input) => {
			if (input.action === 'press') {
				keys.delete(input.key);
				return true;
			}
			return !keys.delete(input.key);
		});
		if (keys.size === 0) this.#keys.delete(display_id);
		return kept;
	}
}

/** What became of one key request. */
export type SendOutcome =
	/** The agent took it. */
	| 'delivered'
	/** Sent, but no answer in time: a hung agent may still act on it when it wakes. */
	| 'maybe'
	/** It never reached the agent, or the agent refused it. */
	| 'lost';

/**
 * The keys that may be down on each display: pressed (or maybe pressed) and
 * not known to be released. A release that may not have arrived keeps its
 * key here, so a release is owed until one is delivered.
 */
export class HeldKeys {
	readonly #down = new Map<string, Set<string>>();

	sent(display_id: string, inputs: readonly KeyboardInput[], outcome: SendOutcome): void {
		if (outcome === 'lost') return;
		const keys = this.#down.get(display_id) ?? new Set<string>();
		for (const input of inputs) {
			if (input.action === 'press') keys.add(input.key);
			else if (outcome === 'delivered') keys.delete(input.key);
		}
		if (keys.size === 0) this.#down.delete(display_id);
		else this.#down.set(display_id, keys);
	}

	held(display_id: string): string[] {
		return [...(this.#down.get(display_id) ?? [])];
	}

	forget(): void {
		this.#down.clear();
	}
}

/**
 * One notice per display and burst of failures: the first failure of a
 * display is reported, later ones only once it has had `quiet_ms` without
 * a failure.
 */
export class BurstReporter<Detail> {
	readonly #report: (key: string, detail: Detail) => void;
	readonly #quiet_ms: number;
	readonly #bursts = new Map<string, ReturnType<typeof setTimeout>>();

	constructor(report: (key: string, detail: Detail) => void, quiet_ms: number) {
		this.#report = report;
		this.#quiet_ms = quiet_ms;
	}

	failed(key: string, detail: Detail): void {
		const burst = this.#bursts.get(key);
		if (burst === undefined) this.#report(key, detail);
		else clearTimeout(burst);
		this.#bursts.set(
			key,
			setTimeout(() => this.#bursts.delete(key), this.#quiet_ms)
		);
	}
}
