import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StorageWrite, StoredCheck, StoredDocument } from '$lib/api/storage';
import type { KeptMember } from './kept_member';
import { memory_revision_store } from './revision_store';
import { follow_interval_ms, missing_follow_interval_ms, retry_delay_ms, save_delay_ms, StorageSaver } from './storage_saver';

// The controller's storage routes over one document, with a tag per version.
class FakeController {
	document: unknown = { other: { kept: true }, list: ['a'] };
	version = 1;
	broken = false;
	missing = false;
	reachable = true;
	writes: { document: unknown; etag: string | null; keepalive: boolean }[] = [];
	checks: (string | null)[] = [];

	get etag(): string {
		return `"v${this.version}"`;
	}
	async read(): Promise<StoredDocument> {
		if (!this.reachable) return { state: 'unreachable' };
		if (this.missing) return { state: 'missing' };
		if (this.broken) return { state: 'broken', etag: this.etag, place: { line: 3, column: 7 } };
		return { state: 'read', document: structuredClone(this.document), etag: this.etag };
	}
	async check(etag: string | null): Promise<StoredCheck> {
		this.checks.push(etag);
		if (this.reachable && !this.broken && !this.missing && etag === this.etag) return { state: 'unchanged' };
		return this.read();
	}
	async write(document: unknown, etag: string | null, keepalive = false): Promise<StorageWrite> {
		this.writes.push({ document: structuredClone(document), etag, keepalive });
		if (!this.reachable) return { state: 'unreachable' };
		if (etag !== null && etag !== this.etag) return { state: 'changed' };
		this.document = structuredClone(document);
		this.broken = false;
		this.version++;
		return { state: 'written', etag: this.etag };
	}
	/** Another window saves. */
	replace(document: unknown): void {
		this.document = document;
		this.version++;
	}
}

// A member "list": a list of names the page's database holds across starts
// (`database`); merged as base/mine/theirs sets.
function list_member(name = 'list') {
	let on_value: ((value: unknown) => void) | null = null;
	const member = {
		database: undefined as unknown,
		adopted: [] as unknown[],
		name,
		restore: vi.fn(async (value: unknown, _present: boolean, adopt_into_database: boolean) => {
			if (adopt_into_database) member.database = value;
			return [];
		}),
		async current() {
			return member.database ?? [];
		},
		watch(callback: (value: unknown) => void) {
			on_value = callback;
			callback(member.database ?? []);
			return () => (on_value = null);
		},
		merge(base: unknown, mine: unknown, theirs: unknown) {
			const b = new Set((base ?? []) as string[]);
			const m = mine as string[];
			const removed = [...b].filter((entry) => !m.includes(entry));
			const added = m.filter((entry) => !b.has(entry));
			return [...new Set([...((theirs ?? []) as string[]).filter((entry) => !removed.includes(entry)), ...added])];
		},
		async adopt(value: unknown) {
			member.adopted.push(value);
			member.database = value;
			on_value?.(value);
		},
		/** The operator changes the list. */
		change(value: string[]) {
			member.database = value;
			on_value?.(value);
		}
	};
	return member satisfies KeptMember & Record<string, unknown>;
}

let controller: FakeController;
let member: ReturnType<typeof list_member>;
let events: {
	unreachable: ReturnType<typeof vi.fn>;
	saved: ReturnType<typeof vi.fn>;
	warn: ReturnType<typeof vi.fn>;
	broken: ReturnType<typeof vi.fn>;
	confirm_overwrite: ReturnType<typeof vi.fn>;
};
let revisions: ReturnType<typeof memory_revision_store>;
let saver: StorageSaver;

beforeEach(() => {
	vi.useFakeTimers();
	controller = new FakeController();
	member = list_member();
	events = { unreachable: vi.fn(), saved: vi.fn(), warn: vi.fn(), broken: vi.fn(), confirm_overwrite: vi.fn(async () => true) };
	revisions = memory_revision_store();
	saver = new StorageSaver([member], controller, events, revisions);
});

afterEach(() => {
	saver.stop();
	vi.useRealTimers();
});

async function change_and_settle(value: string[]): Promise<void> {
	member.change(value);
	await vi.advanceTimersByTimeAsync(save_delay_ms);
	await saver.settled();
}


describe('StorageSaver', () => {
	it('restores at start without writing, then writes each change over the document it read', async () => {
		await saver.start();
		expect(member.database).toEqual(['a']);
		await vi.advanceTimersByTimeAsync(1000);
		expect(controller.writes).toEqual([]);

		await change_and_settle(['a', 'b']);
		expect(controller.writes).toEqual([{ document: { other: { kept: true }, list: ['a', 'b'] }, etag: '"v1"', keepalive: false }]);
		await change_and_settle(['b']);
		expect(controller.writes[1]).toMatchObject({ document: { list: ['b'] }, etag: '"v2"' });
		expect(controller.document).toEqual({ other: { kept: true }, list: ['b'] });
	});

	it('folds a burst of changes into one write', async () => {
		await saver.start();
		member.change(['a', 'b']);
		member.change(['a', 'b', 'c']);
		await vi.advanceTimersByTimeAsync(save_delay_ms);
		await saver.settled();
		expect(controller.writes.map((write) => write.document)).toEqual([{ other: { kept: true }, list: ['a', 'b', 'c'] }]);
	});

	it('merges with a document another window saved meanwhile, keeping members it does not know', async () => {
		await saver.start();
		controller.replace({ other: { kept: true }, list: ['a', 'x'], schedules: [{ id: 's1' }] });
		await change_and_settle(['b']); // this window removed a and added b

		expect(controller.writes.map((write) => write.etag)).toEqual(['"v1"', '"v2"']);
		expect(controller.document).toEqual({ other: { kept: true }, list: ['x', 'b'], schedules: [{ id: 's1' }] });
		expect(member.adopted).toEqual([['x', 'b']]);
	});

	it('warns while the controller is gone and tries again every 5 s until a save succeeds', async () => {
		await saver.start();
		controller.reachable = false;
		await change_and_settle(['a', 'b']);
		expect(events.unreachable).toHaveBeenCalledTimes(1);
		events.saved.mockClear();

		await vi.advanceTimersByTimeAsync(retry_delay_ms);
		expect(events.unreachable).toHaveBeenCalled();
		controller.reachable = true;
		await vi.advanceTimersByTimeAsync(retry_delay_ms);
		await saver.settled();
		expect(events.saved).toHaveBeenCalled();
		expect(controller.document).toEqual({ other: { kept: true }, list: ['a', 'b'] });
	});

	it('says the controller answers again once it does, though the change made meanwhile was undone', async () => {
		await saver.start();
		controller.reachable = false;
		await change_and_settle(['a', 'b']);
		member.change(['a']);
		expect(events.unreachable).toHaveBeenCalled();
		events.saved.mockClear();
		controller.reachable = true;
		await vi.advanceTimersByTimeAsync(follow_interval_ms);
		await saver.settled();
		expect(events.saved).toHaveBeenCalled();
		expect(controller.version).toBe(1);
		expect(controller.document).toEqual({ other: { kept: true }, list: ['a'] });
	});

	it('sends nothing on close without a change, though the page shows less than the file holds', async () => {
		controller.document = { list: ['a', 'unreadable'] };
		member.restore.mockImplementation(async () => {
			member.database = ['a'];
			return [];
		});
		await saver.start();
		saver.flush_on_close();
		await change_and_settle(['a', 'b']);
		saver.flush_on_close();
		await vi.advanceTimersByTimeAsync(0);
		expect(controller.writes.map((write) => write.keepalive)).toEqual([false]);
	});

	it('sends the pending document with keepalive on close, only over the document it knows', async () => {
		await saver.start();
		saver.flush_on_close();
		expect(controller.writes).toEqual([]);

		member.change(['a', 'z']);
		saver.flush_on_close();
		await vi.advanceTimersByTimeAsync(0);
		expect(controller.writes).toEqual([{ document: { other: { kept: true }, list: ['a', 'z'] }, etag: '"v1"', keepalive: true }]);

		// Another window wrote first: the close-time write is refused, not merged.
		controller.replace({ list: ['q'] });
		member.change(['a', 'y']);
		saver.stop();
		saver.flush_on_close();
		await vi.advanceTimersByTimeAsync(0);
		expect(controller.document).toEqual({ list: ['q'] });
	});

	it('keeps reading at start while the controller is gone', async () => {
		controller.reachable = false;
		const started = saver.start();
		await vi.advanceTimersByTimeAsync(retry_delay_ms * 2);
		expect(events.unreachable).toHaveBeenCalledTimes(3);
		controller.reachable = true;
		await vi.advanceTimersByTimeAsync(retry_delay_ms);
		await started;
		expect(member.database).toEqual(['a']);
		expect(events.saved).toHaveBeenCalled();
	});
});

describe('the file is the truth: the revision the database was written from', () => {
	// remembered revision, file's revision, does the database take the file's list
	const rows: [string, string | null, number, boolean][] = [
		['a fresh profile', null, 1, true],
		['the database was written from this file', '"v1"', 1, false],
		['another window saved since', '"v1"', 2, true],
		['the file was edited by hand since', '"v7"', 1, true]
	];
	for (const [label, remembered, version, adopted] of rows) {
		it(label, async () => {
			controller.version = version;
			if (remembered !== null) revisions.revision = { etag: remembered, document: { list: ['old'] } };
			member.database = ['old'];
			await saver.start();
			expect(member.restore).toHaveBeenCalledWith(['a'], true, adopted);
			expect(member.database).toEqual(adopted ? ['a'] : ['old']);
			// Either way the database now holds this revision.
			expect(revisions.revision).toEqual({ etag: controller.etag, document: controller.document });
			await vi.advanceTimersByTimeAsync(1000);
			expect(controller.writes).toEqual([]);
		});
	}

	it('a window whose database is older than the file keeps what another window added, and saves only its own change', async () => {
		// The database was written from v1; another window added "d" since.
		revisions.revision = { etag: '"v1"', document: { list: ['a'] } };
		member.database = ['a'];
		controller.replace({ other: { kept: true }, list: ['a', 'd'] });
		await saver.start();
		expect(member.database).toEqual(['a', 'd']);

		await change_and_settle(['a', 'd', 'mine']);
		expect(controller.writes).toEqual([{ document: { other: { kept: true }, list: ['a', 'd', 'mine'] }, etag: '"v2"', keepalive: false }]);
		expect(revisions.revision?.etag).toBe('"v3"');
	});

	it('a save carries only the members changed here: the others stay as stored, even where the page shows them otherwise', async () => {
		const extra = list_member('extra');
		controller.document = { list: ['a'], extra: ['x', 'the page cannot show this'] };
		extra.restore.mockImplementation(async () => {
			extra.database = ['x'];
			return [];
		});
		saver = new StorageSaver([member, extra], controller, events, revisions);
		await saver.start();
		await change_and_settle(['a', 'b']);
		expect(controller.document).toEqual({ list: ['a', 'b'], extra: ['x', 'the page cannot show this'] });
	});
});

describe('following other windows', () => {
	it('takes a newer document within the follow interval, asking cheaply while nothing changed', async () => {
		await saver.start();
		await vi.advanceTimersByTimeAsync(follow_interval_ms * 2);
		expect(controller.checks).toEqual(['"v1"', '"v1"']);
		expect(member.adopted).toEqual([]);

		controller.replace({ other: { kept: true }, list: ['a', 'from elsewhere'] });
		await vi.advanceTimersByTimeAsync(follow_interval_ms);
		await saver.settled();
		expect(member.database).toEqual(['a', 'from elsewhere']);
		expect(revisions.revision?.etag).toBe('"v2"');
		// Taking it is no change of this page: nothing is written back.
		await vi.advanceTimersByTimeAsync(1000);
		expect(controller.writes).toEqual([]);

		// Deleted elsewhere: gone here too.
		controller.replace({ other: { kept: true }, list: ['from elsewhere'] });
		await vi.advanceTimersByTimeAsync(follow_interval_ms);
		await saver.settled();
		expect(member.database).toEqual(['from elsewhere']);
		expect(controller.writes).toEqual([]);
	});
	it('asks seldom while the file can\'t be read (each read costs the controller an error line)', async () => {
		await saver.start();
		controller.missing = true;
		await vi.advanceTimersByTimeAsync(follow_interval_ms * 5);
		expect(controller.checks.length).toBe(1);
		await vi.advanceTimersByTimeAsync(missing_follow_interval_ms);
		expect(controller.checks.length).toBe(2);
	});
});

describe('a file that holds no JSON', () => {
	beforeEach(() => {
		revisions.revision = { etag: '"v0"', document: { list: ['a'], schedules: { plans: ['kept'] }, other: 1 } };
		member.database = ['a'];
		controller.broken = true;
	});

	it('is written by nothing automatic: no start, no follow, no close', async () => {
		await saver.start();
		expect(member.restore).toHaveBeenCalledWith(['a'], true, false);
		expect(events.broken).toHaveBeenCalledWith({ place: { line: 3, column: 7 }, found: expect.any(Date) });
		await vi.advanceTimersByTimeAsync(follow_interval_ms * 3);
		saver.flush_on_close();
		await vi.advanceTimersByTimeAsync(0);
		expect(controller.writes).toEqual([]);
		expect(events.confirm_overwrite).not.toHaveBeenCalled();
	});

	it('is replaced by an explicit change only once the operator agreed, keeping the members last read', async () => {
		await saver.start();
		events.confirm_overwrite.mockResolvedValueOnce(false);
		await change_and_settle(['a', 'b']);
		expect(events.confirm_overwrite).toHaveBeenCalledTimes(1);
		expect(controller.writes).toEqual([]);

		await change_and_settle(['a', 'b', 'c']);
		expect(events.confirm_overwrite).toHaveBeenCalledTimes(2);
		expect(controller.writes).toEqual([
			{ document: { list: ['a', 'b', 'c'], schedules: { plans: ['kept'] }, other: 1 }, etag: '"v1"', keepalive: false }
		]);
		expect(events.broken).toHaveBeenLastCalledWith(null);
		await change_and_settle(['a']);
		expect(events.confirm_overwrite).toHaveBeenCalledTimes(2);
	});

	it('that another window mends is followed, and the warning goes', async () => {
		await saver.start();
		controller.broken = false;
		controller.replace({ list: ['mended'] });
		await vi.advanceTimersByTimeAsync(follow_interval_ms);
		await saver.settled();
		expect(member.database).toEqual(['mended']);
		expect(events.broken).toHaveBeenLastCalledWith(null);
		expect(controller.writes).toEqual([]);
	});
});
