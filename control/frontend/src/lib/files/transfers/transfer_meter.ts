import { writable, type Readable } from 'svelte/store';

/** How one file's transfer stands, over all its displays. */
export interface FileTransferState {
	name: string;
	/** Bytes sent (or read) so far, over every display of the file. */
	done: number;
	/** Bytes to move in all, over every display of the file. */
	total: number;
	/** Bytes a second, smoothed; 0 until two measures apart. */
	rate: number;
}

// The rate follows the last seconds, not the whole transfer: a slow start
// must not make the time left wrong for minutes.
const rate_weight_ms = 2000;

/**
 * Measures the transfers of the queue, per file: each display a file goes to
 * (or, for a sync, comes from) is a leg with its own byte count; the file's
 * state sums its legs. Fed by the transfer handlers, read by the rows and
 * the toolbar.
 */
export class TransferMeter {
	readonly #files = new Map<string, { name: string; legs: Map<string, { done: number; total: number }>; rate: number; last: { at: number; done: number } | null }>();
	readonly #now: () => number;

	constructor(now: () => number = () => performance.now()) {
		this.#now = now;
	}

	/** A leg that is to come: its bytes count as left until it ends. */
	planned(key: string, name: string, leg: string, total: number): void {
		const file = this.#files.get(key) ?? { name, legs: new Map(), rate: 0, last: null };
		file.legs.set(leg, { done: 0, total });
		this.#files.set(key, file);
	}

	progress(key: string, leg: string, done: number): void {
		const file = this.#files.get(key);
		const entry = file?.legs.get(leg);
		if (file === undefined || entry === undefined) return;
		entry.done = Math.min(done, entry.total);
		const sum = this.#done(key);
		const at = this.#now();
		if (file.last !== null && at > file.last.at) {
			const measured = ((sum - file.last.done) * 1000) / (at - file.last.at);
			const share = Math.min(1, (at - file.last.at) / rate_weight_ms);
			file.rate = file.rate === 0 ? measured : file.rate + share * (measured - file.rate);
		}
		file.last = { at, done: sum };
	}

	/** A leg ended, sent or not: nothing of it is left. */
	ended(key: string, leg: string): void {
		const file = this.#files.get(key);
		if (file === undefined) return;
		file.legs.delete(leg);
		if (file.legs.size === 0) this.#files.delete(key);
	}

	#done(key: string): number {
		let done = 0;
		for (const leg of this.#files.get(key)?.legs.values() ?? []) done += leg.done;
		return done;
	}

	state(key: string): FileTransferState | null {
		const file = this.#files.get(key);
		if (file === undefined) return null;
		let total = 0;
		for (const leg of file.legs.values()) total += leg.total;
		return { name: file.name, done: this.#done(key), total, rate: file.rate };
	}

	states(): Map<string, FileTransferState> {
		return new Map([...this.#files.keys()].map((key) => [key, this.state(key)!]));
	}
}

export const transfer_meter = new TransferMeter();

// The rows and the toolbar redraw a few times a second, not at every chunk.
const publish_interval_ms = 250;
const states = writable<ReadonlyMap<string, FileTransferState>>(new Map());
let publish_timer: ReturnType<typeof setTimeout> | null = null;

/** Tells the views that the meter changed; they hear of it at most four times a second. */
export function publish_transfer_states(): void {
	if (publish_timer !== null) return;
	publish_timer = setTimeout(() => {
		publish_timer = null;
		states.set(transfer_meter.states());
	}, publish_interval_ms);
}

/** The transfers under way, per file key. */
export const transfer_states: Readable<ReadonlyMap<string, FileTransferState>> = { subscribe: states.subscribe };
