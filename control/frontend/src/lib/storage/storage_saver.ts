// The one writer of the storage document in this page. It keeps what it
// last read or wrote, writes the whole document with the page's members in
// it (every other member as stored), and writes only over the document it
// knows: when another window saved in between, it reads the newer one,
// folds its own changes into it member by member and tries again.

import type { StorageWrite, StoredDocument } from '$lib/api/storage';
import type { KeptMember, StoredMemberWarning } from './kept_member';

/** Long enough to fold the writes of one operator action into one save. */
export const save_delay_ms = 100;
/** While the controller is gone, a save is tried again this often. */
export const retry_delay_ms = 5000;
// A window that loses this often in a row to other writers gives up until the next change.
const max_attempts = 5;

export interface StorageTransport {
	read(): Promise<StoredDocument>;
	write(document: unknown, etag: string | null, keepalive?: boolean): Promise<StorageWrite>;
}

export interface SaverEvents {
	/** The controller did not answer a read or write. */
	unreachable(): void;
	/** A save reached the controller (written, or nothing to write). */
	saved(): void;
	/** A warning about the stored document, shown once at start. */
	warn(warning: StoredMemberWarning): void;
}

type Members = Record<string, unknown>;

function is_object(value: unknown): value is Members {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Equal documents, whatever the order of their keys (the controller stores them sorted).
function canonical(value: unknown): unknown {
	if (Array.isArray(value)) return value.map(canonical);
	if (!is_object(value)) return value;
	return Object.fromEntries(
		Object.keys(value)
			.sort()
			.map((key) => [key, canonical(value[key])])
	);
}
const same = (a: unknown, b: unknown) => JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));

export class StorageSaver {
	readonly #members: readonly KeptMember[];
	readonly #transport: StorageTransport;
	readonly #events: SaverEvents;
	// The document as the controller holds it, as far as this page knows, and its tag.
	#stored: Members = {};
	#etag: string | null = null;
	// The page's value of each member, as its watcher last gave it.
	readonly #mine = new Map<string, unknown>();
	readonly #stops: (() => void)[] = [];
	#timer: ReturnType<typeof setTimeout> | null = null;
	#running: Promise<void> | null = null;
	#again = false;
	// The timer waits out a controller that was gone.
	#retrying = false;
	// A change since the start that no save has written yet.
	#pending = false;

	constructor(members: readonly KeptMember[], transport: StorageTransport, events: SaverEvents) {
		this.#members = members;
		this.#transport = transport;
		this.#events = events;
	}

	/**
	 * Reads the document, restores every member from it, then follows the
	 * members and saves each change. A start itself writes nothing. While the
	 * controller is gone the read is tried again every 5 s.
	 */
	async start(): Promise<void> {
		let read = await this.#transport.read();
		while (read.state === 'unreachable') {
			this.#events.unreachable();
			await sleep(retry_delay_ms);
			read = await this.#transport.read();
		}
		this.#adopt_read(read);
		if (read.state === 'read' || read.state === 'broken') this.#events.saved();
		const document = read.state === 'read' ? read.document : undefined;
		for (const member of this.#members) {
			const present = is_object(document) && Object.hasOwn(document, member.name);
			try {
				const warnings = await member.restore(present ? document[member.name] : undefined, present);
				warnings.forEach((warning) => this.#events.warn(warning));
			} catch (error) {
				console.error('Restoring a stored member failed', member.name, error);
			}
		}
		if (read.state === 'broken') this.#events.warn(broken_file_warning);
		for (const member of this.#members) {
			let first = true;
			this.#stops.push(
				member.watch((value) => {
					this.#mine.set(member.name, value);
					if (!first) this.request();
					first = false;
				})
			);
		}
	}

	/** Asks for a save of the members as they will be when it runs. */
	request(): void {
		this.#pending = true;
		if (this.#running !== null) this.#again = true;
		else if (this.#timer === null) this.#schedule(save_delay_ms);
	}

	/** Resolves once no save is waiting or running, but for a retry of a controller that is gone. */
	async settled(): Promise<void> {
		while (this.#running !== null || (this.#timer !== null && !this.#retrying)) {
			await (this.#running ?? sleep(save_delay_ms));
		}
	}

	/**
	 * The page is going away: sends the pending document at once, in a
	 * request that outlives the page, and only over the document this page
	 * knows. A window that lost to another one drops it; the next start
	 * shows what was kept.
	 */
	flush_on_close(): void {
		// Only a change made here: the start's own state is never written.
		if (!this.#pending) return;
		const document = this.#document();
		if (same(document, this.#stored)) return;
		void this.#transport.write(document, this.#etag, true);
	}

	stop(): void {
		this.#stops.splice(0).forEach((stop) => stop());
		if (this.#timer !== null) clearTimeout(this.#timer);
		this.#timer = null;
	}

	#schedule(delay: number): void {
		this.#timer = setTimeout(() => {
			this.#timer = null;
			this.#retrying = false;
			this.#running = this.#save()
				.catch((error: unknown) => console.error('Saving the storage document failed', error))
				.finally(() => {
					this.#running = null;
					if (this.#again && this.#timer === null) {
						this.#again = false;
						this.#schedule(save_delay_ms);
					}
				});
		}, delay);
	}

	#adopt_read(read: StoredDocument): void {
		if (read.state === 'read') {
			// A document that is no object has no members to keep.
			this.#stored = is_object(read.document) ? read.document : {};
			this.#etag = read.etag;
		} else if (read.state === 'broken') {
			this.#stored = {};
			this.#etag = read.etag;
		} else if (read.state === 'missing') {
			this.#stored = {};
			this.#etag = null;
		}
	}

	// The stored document with the page's members in it; other members as stored.
	#document(): Members {
		const document: Members = { ...this.#stored };
		for (const [name, value] of this.#mine) document[name] = value;
		return document;
	}

	async #save(): Promise<void> {
		for (let attempt = 0; attempt < max_attempts; attempt++) {
			const document = this.#document();
			// Nothing to write: the controller holds this document already.
			if (same(document, this.#stored)) {
				if (!this.#again) this.#pending = false;
				return;
			}
			const written = await this.#transport.write(document, this.#etag);
			if (written.state === 'written') {
				if (!this.#again) this.#pending = false;
				this.#stored = document;
				this.#etag = written.etag;
				this.#events.saved();
				return;
			}
			if (written.state === 'unreachable') return this.#retry_later();
			if (written.state === 'failed') return;
			// Another writer was quicker: fold this page's changes into its document.
			const newer = await this.#transport.read();
			if (newer.state === 'unreachable') return this.#retry_later();
			if (newer.state === 'failed') return;
			const base = this.#stored;
			this.#adopt_read(newer);
			for (const member of this.#members) {
				if (!this.#mine.has(member.name)) continue;
				const merged = member.merge(base[member.name], this.#mine.get(member.name), this.#stored[member.name]);
				this.#mine.set(member.name, merged);
				await member.adopt(merged);
			}
		}
		console.warn('The storage document kept changing under this window; saving again at the next change');
	}

	#retry_later(): void {
		this.#events.unreachable();
		this.#again = false;
		if (this.#timer !== null) return;
		this.#schedule(retry_delay_ms);
		this.#retrying = true;
	}
}

export const broken_file_title = 'Gespeicherte Daten konnten nicht gelesen werden';
export const broken_file_warning: StoredMemberWarning = {
	title: broken_file_title,
	message:
		'Die Datei storage.json enthält kein gültiges JSON. Bei der nächsten Änderung wird sie als ' +
		'storage.json.rejected-<Zeitstempel> daneben aufbewahrt und durch die aktuelle Liste ersetzt.'
};

function sleep(ms: number): Promise<void> {
	return new Promise((resolve) => setTimeout(resolve, ms));
}
