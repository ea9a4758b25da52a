// The one writer of the storage document in this page. The file is the
// truth: at start the page's database takes the file's members unless it was
// written from this very revision; other windows' saves are followed every
// few seconds; and a save carries only the members the operator changed
// here, written over the document last read. When another window saved in
// between, it reads the newer one, folds its own changes into it member by
// member and tries again. A file that holds no JSON is written over only
// after the operator agreed.

import type { ParsePlace, StorageWrite, StoredCheck, StoredDocument } from '$lib/api/storage';
import type { KeptMember, StoredMemberWarning } from './kept_member';
import type { RevisionStore } from './revision_store';

/** Long enough to fold the writes of one operator action into one save. */
export const save_delay_ms = 100;
/** While the controller is gone, a save is tried again this often. */
export const retry_delay_ms = 5000;
/** How often the page asks whether another window changed the document (it follows within 5 s). */
export const follow_interval_ms = 2000;
/**
 * A file that can't be read has no tag to ask with, and every read of it
 * logs an error on the controller: asked this much less often.
 */
export const missing_follow_interval_ms = 30000;
// A window that loses this often in a row to other writers gives up until the next change.
const max_attempts = 5;

export interface StorageTransport {
	read(): Promise<StoredDocument>;
	/** A read answered `unchanged` while the document is still the one `etag` names. */
	check(etag: string | null): Promise<StoredCheck>;
	write(document: unknown, etag: string | null, keepalive?: boolean): Promise<StorageWrite>;
}

/** A file that holds no JSON: where its parser stopped and when the page found it so. */
export interface BrokenFile {
	place: ParsePlace | null;
	found: Date;
}

export interface SaverEvents {
	/** The controller did not answer a read or write. */
	unreachable(): void;
	/** The controller answered (a read, a check or a save). */
	saved(): void;
	/** A warning about the stored document, shown once at start. */
	warn(warning: StoredMemberWarning): void;
	/** The file holds no JSON (`broken`), or again a document (null): a lasting warning comes and goes. */
	broken(file: BrokenFile | null): void;
	/** An explicit change would replace a file that holds no JSON: may it? */
	confirm_overwrite(): Promise<boolean>;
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
	readonly #revisions: RevisionStore;
	// The document as the controller holds it, as far as this page knows, and its tag.
	#stored: Members = {};
	#etag: string | null = null;
	// The page's value of each member, as its watcher last gave it, and as the
	// page showed it right after it last read or wrote the document: a member
	// whose value left that one was changed by the operator.
	readonly #mine = new Map<string, unknown>();
	readonly #shown = new Map<string, unknown>();
	readonly #changed = new Set<string>();
	readonly #stops: (() => void)[] = [];
	#timer: ReturnType<typeof setTimeout> | null = null;
	#follower: ReturnType<typeof setInterval> | null = null;
	#following: Promise<void> | null = null;
	#running: Promise<void> | null = null;
	#again = false;
	// The timer waits out a controller that was gone.
	#retrying = false;
	// Members being taken from a newer document: what their watchers say meanwhile is no change.
	#adopting = false;
	#broken: BrokenFile | null = null;
	// No check before this time (a file that can't be read).
	#quiet_until = 0;

	constructor(members: readonly KeptMember[], transport: StorageTransport, events: SaverEvents, revisions: RevisionStore) {
		this.#members = members;
		this.#transport = transport;
		this.#events = events;
		this.#revisions = revisions;
	}

	/**
	 * Reads the document and restores every member from it: the database
	 * takes the file's values unless it was written from this revision. Then
	 * follows the members and saves each change, and follows the file. A
	 * start itself writes nothing. While the controller is gone the read is
	 * tried again every 5 s.
	 */
	async start(): Promise<void> {
		let read = await this.#transport.read();
		while (read.state === 'unreachable') {
			this.#events.unreachable();
			await sleep(retry_delay_ms);
			read = await this.#transport.read();
		}
		if (read.state === 'read' || read.state === 'broken') this.#events.saved();
		const remembered = this.#revisions.load();
		let document: unknown;
		let adopt_into_database = false;
		if (read.state === 'read') {
			document = read.document;
			adopt_into_database = remembered?.etag !== read.etag;
			this.#take(read);
		} else if (read.state === 'broken') {
			// Nothing to take from the file: the page keeps what it last read.
			document = remembered?.document;
			this.#stored = remembered?.document ?? {};
			this.#etag = read.etag;
			this.#broken = { place: read.place, found: new Date() };
		} else {
			this.#stored = {};
			this.#etag = null;
		}
		for (const member of this.#members) {
			const present = is_object(document) && Object.hasOwn(document, member.name);
			try {
				const warnings = await member.restore(present ? (document as Members)[member.name] : undefined, present, adopt_into_database);
				warnings.forEach((warning) => this.#events.warn(warning));
			} catch (error) {
				console.error('Restoring a stored member failed', member.name, error);
			}
		}
		if (read.state === 'read') this.#remember();
		if (this.#broken !== null) this.#events.broken(this.#broken);
		for (const member of this.#members) {
			this.#stops.push(member.watch((value) => this.#on_value(member.name, value)));
		}
		this.#follower = setInterval(() => void this.follow(), follow_interval_ms);
	}

	/** Asks for a save of the members as they will be when it runs. */
	request(): void {
		if (this.#running !== null) this.#again = true;
		else if (this.#timer === null) this.#schedule(save_delay_ms);
	}

	/** Resolves once no save is waiting or running, but for a retry of a controller that is gone. */
	async settled(): Promise<void> {
		while (this.#running !== null || (this.#timer !== null && !this.#retrying) || this.#following !== null) {
			await (this.#running ?? this.#following ?? sleep(save_delay_ms));
		}
	}

	/**
	 * Takes a newer document that another window (or a restored backup) left,
	 * unless a save of this page is on its way (it merges with it anyway).
	 * Asked with the tag the page holds: a document that did not change costs
	 * an answer without a body.
	 */
	follow(): Promise<void> {
		this.#following ??= this.#follow().finally(() => (this.#following = null));
		return this.#following;
	}

	/**
	 * The page is going away: sends the pending changes at once, in a request
	 * that outlives the page, and only over the document this page knows. A
	 * window that lost to another one drops them; the next start shows what
	 * was kept. A file that holds no JSON is never written this way.
	 */
	flush_on_close(): void {
		if (this.#changed.size === 0 || this.#broken !== null) return;
		void this.#transport.write(this.#document(), this.#etag, true);
	}

	stop(): void {
		this.#stops.splice(0).forEach((stop) => stop());
		if (this.#timer !== null) clearTimeout(this.#timer);
		if (this.#follower !== null) clearInterval(this.#follower);
		this.#timer = null;
		this.#follower = null;
	}

	#on_value(name: string, value: unknown): void {
		this.#mine.set(name, value);
		// The first value is the start's own state.
		if (!this.#shown.has(name)) {
			this.#shown.set(name, value);
			return;
		}
		if (this.#adopting || same(value, this.#shown.get(name))) return;
		this.#changed.add(name);
		this.request();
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

	#take(read: { document: unknown; etag: string | null }): void {
		// A document that is no object has no members to keep.
		this.#stored = is_object(read.document) ? read.document : {};
		this.#etag = read.etag;
	}

	// The database now holds what the stored document says.
	#remember(): void {
		if (this.#etag !== null) this.#revisions.save({ etag: this.#etag, document: this.#stored });
	}

	// The stored document with the members changed here in it; every other member as stored.
	#document(): Members {
		const document: Members = { ...this.#stored };
		for (const name of this.#changed) document[name] = this.#mine.get(name);
		return document;
	}

	async #save(): Promise<void> {
		if (this.#broken !== null && this.#changed.size > 0 && !(await this.#events.confirm_overwrite())) return;
		for (let attempt = 0; attempt < max_attempts; attempt++) {
			const changed = [...this.#changed];
			const document = this.#document();
			// Nothing to write: the controller holds this document already.
			if (changed.length === 0 || (same(document, this.#stored) && this.#broken === null)) {
				this.#saved(changed);
				return;
			}
			const written = await this.#transport.write(document, this.#etag);
			if (written.state === 'written') {
				this.#take({ document, etag: written.etag });
				this.#remember();
				this.#saved(changed);
				if (this.#broken !== null) {
					this.#broken = null;
					this.#events.broken(null);
				}
				return;
			}
			if (written.state === 'unreachable') return this.#retry_later();
			if (written.state === 'failed') return;
			// Another writer was quicker: fold this page's changes into its document.
			const newer = await this.#transport.read();
			if (newer.state === 'unreachable') return this.#retry_later();
			if (newer.state !== 'read') return;
			await this.#adopt(newer);
		}
		console.warn('The storage document kept changing under this window; saving again at the next change');
	}

	// The members written are what the page shows of the stored document now;
	// a change made while the write ran stays a change.
	#saved(written: string[]): void {
		for (const name of written) {
			if (!this.#again) this.#changed.delete(name);
			this.#shown.set(name, this.#mine.get(name));
		}
		this.#events.saved();
	}

	// Takes a newer stored document: each member folds this page's changes
	// since the document last read into it and shows the result.
	async #adopt(newer: { document: unknown; etag: string | null }): Promise<void> {
		const base = this.#stored;
		this.#take(newer);
		this.#adopting = true;
		try {
			for (const member of this.#members) {
				if (!this.#mine.has(member.name)) continue;
				const name = member.name;
				const mine = this.#changed.has(name) ? this.#mine.get(name) : base[name];
				const merged = this.#changed.has(name) ? member.merge(base[name], mine, this.#stored[name]) : this.#stored[name];
				await member.adopt(merged);
				const shown = await member.current();
				this.#mine.set(name, this.#changed.has(name) ? merged : shown);
				if (!this.#changed.has(name)) this.#shown.set(name, shown);
			}
		} finally {
			this.#adopting = false;
		}
		if (this.#changed.size === 0) this.#remember();
	}

	async #follow(): Promise<void> {
		if (this.#running !== null || this.#timer !== null) {
			// A save waits out a controller that was gone: try it now if it is back.
			if (!this.#retrying) return;
		}
		if (Date.now() < this.#quiet_until) return;
		const check = await this.#transport.check(this.#etag);
		if (check.state === 'unreachable') return this.#events.unreachable();
		if (check.state === 'failed' || check.state === 'missing') {
			this.#quiet_until = Date.now() + missing_follow_interval_ms;
			return;
		}
		this.#events.saved();
		if (this.#retrying && this.#timer !== null) {
			clearTimeout(this.#timer);
			this.#timer = null;
			this.#retrying = false;
			this.#schedule(0);
			return;
		}
		if (check.state === 'unchanged' || this.#running !== null || this.#timer !== null) return;
		if (check.state === 'broken') {
			this.#etag = check.etag;
			this.#broken = { place: check.place, found: new Date() };
			this.#events.broken(this.#broken);
			return;
		}
		if (check.etag === this.#etag) return;
		await this.#adopt(check);
		if (this.#broken !== null) {
			this.#broken = null;
			this.#events.broken(null);
		}
	}

	#retry_later(): void {
		this.#events.unreachable();
		this.#again = false;
		if (this.#timer !== null) return;
		this.#schedule(retry_delay_ms);
		this.#retrying = true;
	}
}

function sleep(ms: number): Promise<void> {
	return new Promise((resolve) => setTimeout(resolve, ms));
}
