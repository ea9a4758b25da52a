import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StorageWrite, StoredDocument } from '$lib/api/storage';
import type { KeptMember } from './kept_member';
import { broken_file_title, retry_delay_ms, save_delay_ms, StorageSaver } from './storage_saver';

// The controller's storage routes over one document, with a tag per version.
class FakeController {
	document: unknown = { other: { kept: true }, list: ['a'] };
	version = 1;
	broken = false;
	reachable = true;
	writes: { document: unknown; etag: string | null; keepalive: boolean }[] = [];

	get etag(): string {
		return `"v${this.version}"`;
	}
	async read(): Promise<StoredDocument> {
		if (!this.reachable) return { state: 'unreachable' };
		if (this.broken) return { state: 'broken', etag: this.etag };
		return { state: 'read', document: structuredClone(this.document), etag: this.etag };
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

// A member "list": a list of names in the page; merged as base/mine/theirs sets.
function list_member() {
	let on_value: ((value: unknown) => void) | null = null;
	const member = {
		restored: undefined as unknown,
		adopted: [] as unknown[],
		name: 'list',
		restore: vi.fn(async (value: unknown) => {
			member.restored = value;
			return [];
		}),
		watch(callback: (value: unknown) => void) {
			on_value = callback;
			callback(member.restored ?? []);
			return () => (on_value = null);
		},
		merge(base: unknown, mine: unknown, theirs: unknown) {
			const b = new Set(base as string[]);
			const m = mine as string[];
			const removed = [...b].filter((name) => !m.includes(name));
			const added = m.filter((name) => !b.has(name));
			return [...new Set([...(theirs as string[]).filter((name) => !removed.includes(name)), ...added])];
		},
		async adopt(value: unknown) {
			member.adopted.push(value);
		},
		/** The operator changes the list. */
		change(value: string[]) {
			on_value?.(value);
		}
	};
	return member satisfies KeptMember & Record<string, unknown>;
}

let controller: FakeController;
let member: ReturnType<typeof list_member>;
let events: { unreachable: ReturnType<typeof vi.fn>; saved: ReturnType<typeof vi.fn>; warn: ReturnType<typeof vi.fn> };
let saver: StorageSaver;

beforeEach(() => {
	vi.useFakeTimers();
	controller = new FakeController();
	member = list_member();
	events = { unreachable: vi.fn(), saved: vi.fn(), warn: vi.fn() };
	saver = new StorageSaver([member], controller, events);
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
		expect(member.restored).toEqual(['a']);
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
		expect(events.unreachable).toHaveBeenCalledTimes(2);
		controller.reachable = true;
		await vi.advanceTimersByTimeAsync(retry_delay_ms);
		await saver.settled();
		expect(events.saved).toHaveBeenCalled();
		expect(controller.document).toEqual({ other: { kept: true }, list: ['a', 'b'] });
	});

	it('sends nothing on close without a change, though the page shows less than the file holds', async () => {
		controller.document = { list: ['a', 'unreadable'] };
		member.restore.mockImplementation(async () => {
			member.restored = ['a'];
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

	it('warns about a file that holds no JSON and replaces it knowingly at the next change', async () => {
		controller.broken = true;
		await saver.start();
		expect(events.warn).toHaveBeenCalledWith(expect.objectContaining({ title: broken_file_title }));
		expect(member.restore).toHaveBeenCalledWith(undefined, false);
		await change_and_settle(['n']);
		expect(controller.writes).toEqual([{ document: { list: ['n'] }, etag: '"v1"', keepalive: false }]);
		expect(controller.document).toEqual({ list: ['n'] });
	});

	it('keeps reading at start while the controller is gone', async () => {
		controller.reachable = false;
		const started = saver.start();
		await vi.advanceTimersByTimeAsync(retry_delay_ms * 2);
		expect(events.unreachable).toHaveBeenCalledTimes(3);
		controller.reachable = true;
		await vi.advanceTimersByTimeAsync(retry_delay_ms);
		await started;
		expect(member.restored).toEqual(['a']);
		expect(events.saved).toHaveBeenCalled();
	});
});
