// Two windows of the page, each with its own browser tables and its own
// saver, keep one storage document: a registry change in one and a schedule
// change in the other both end up in the file and in both windows.

import 'fake-indexeddb/auto';
import Dexie from 'dexie';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { StorageWrite, StoredCheck, StoredDocument } from '$lib/api/storage';
import { stored_registry } from '$test_support/registry_fixture';
import type { StoredRegistry } from '$lib/db';
import type { Plan, SchedulesDocument } from '$lib/schedules/schedule_document';
import { memory_revision_store } from './revision_store';

// The controller's storage route: one document, a tag per version.
class FakeController {
	document: unknown;
	version = 1;
	constructor(document: unknown) {
		this.document = structuredClone(document);
	}
	get etag(): string {
		return `"v${this.version}"`;
	}
	async read(): Promise<StoredDocument> {
		return { state: 'read', document: structuredClone(this.document), etag: this.etag };
	}
	async check(etag: string | null): Promise<StoredCheck> {
		return etag === this.etag ? { state: 'unchanged' } : this.read();
	}
	async write(document: unknown, etag: string | null): Promise<StorageWrite> {
		if (etag !== null && etag !== this.etag) return { state: 'changed' };
		this.document = structuredClone(document);
		this.version++;
		return { state: 'written', etag: this.etag };
	}
}

const week = { mon: [['08:45', '18:15']], tue: [], wed: [], thu: [], fri: [], sat: [], sun: [] } as Plan['week'];
const plan = (group_id: string, overrides: Partial<Plan> = {}): Plan => ({
	group_id,
	enabled: true,
	week,
	exceptions: [{ from: '2026-12-24', to: '2026-12-26', hours: [], label: 'Weihnachten' }],
	wake_lead_minutes: 15,
	closing_action: 'shutdown',
	...overrides
});

// What a browser profile keeps across reloads: its database and the revision remembered beside it.
function new_profile() {
	return { indexeddb: new IDBFactory(), revisions: memory_revision_store() };
}

// A window: fresh modules (own tables, own schedules store) around one saver;
// a reload is a window of the same profile.
async function open_window(controller: FakeController, profile = new_profile()) {
	vi.resetModules();
	// Dexie is loaded once for all windows; each database it opens from now on is this profile's own.
	Dexie.dependencies.indexedDB = profile.indexeddb;
	const db = await import('$lib/db');
	const store = await import('$lib/schedules/schedules_store');
	const { registry_kept_member } = await import('./registry_member');
	const { schedules_kept_member } = await import('./schedules_member');
	const { StorageSaver } = await import('./storage_saver');
	const events = { unreachable: vi.fn(), saved: vi.fn(), warn: vi.fn(), broken: vi.fn(), confirm_overwrite: vi.fn(async () => true) };
	const saver = new StorageSaver([registry_kept_member, schedules_kept_member], controller, events, profile.revisions);
	await saver.start();
	// The watchers' first answers arrive before the first change counts.
	await vi.waitFor(async () => expect(await db.read_registry()).toBeDefined());
	await new Promise((resolve) => setTimeout(resolve, 50));
	const settle = async () => {
		await new Promise((resolve) => setTimeout(resolve, 300));
		await saver.settled();
	};
	return { db, store, saver, events, settle, profile };
}

let windows: Awaited<ReturnType<typeof open_window>>[] = [];
afterEach(() => {
	windows.forEach((window) => window.saver.stop());
	windows = [];
});

describe('the storage document kept by two windows', () => {
	it('keeps a group rename from one window and a plan from the other, and group names across a reload', async () => {
		const controller = new FakeController({ registry: stored_registry, other: { kept: true } });
		const one = await open_window(controller);
		const two = await open_window(controller);
		windows = [one, two];

		await one.db.rename_group('g1', 'Foyer');
		await one.settle();
		// The second window read the document before the rename: its save is merged.
		two.store.change_schedules((schedules) => ({ ...schedules, plans: [plan('g1')] }));
		await two.settle();

		const stored = controller.document as { registry: { groups: unknown[] }; schedules: SchedulesDocument; other: unknown };
		expect(stored.other).toEqual({ kept: true });
		expect(stored.registry.groups).toEqual([
			{ id: 'g2', position: 0 },
			{ id: 'g1', position: 1, name: 'Foyer' }
		]);
		expect(stored.schedules).toEqual({ version: 1, plans: [plan('g1')], overrides: [] });
		// The second window shows the first one's rename too.
		expect((await two.db.get_group('g1'))?.name).toBe('Foyer');

		// The first window saves again (a plan of its own): the second one's plan stays.
		one.store.change_schedules((schedules) => ({ ...schedules, plans: [...schedules.plans, plan('g2', { closing_action: 'blackout' })] }));
		await one.settle();
		expect((controller.document as { schedules: SchedulesDocument }).schedules.plans.map((entry) => entry.group_id)).toEqual(['g1', 'g2']);

		// A reload in a fresh profile: names and plans are back.
		const three = await open_window(controller);
		windows.push(three);
		expect((await three.db.get_group('g1'))?.name).toBe('Foyer');
		expect(three.store.current_schedules().plans).toEqual([plan('g1'), plan('g2', { closing_action: 'blackout' })]);
	});

	it('a reloaded window takes what another profile added before it saves, so its rename keeps it', async () => {
		const controller = new FakeController({ registry: stored_registry });
		const one = await open_window(controller);
		let two = await open_window(controller);
		windows = [one, two];
		await one.db.add_display('127.0.0.5', null, 'Test D', null);
		await one.settle();

		// The second window reloads: its database is older than the file.
		two.saver.stop();
		two = await open_window(controller, two.profile);
		windows.push(two);
		expect((await two.db.read_registry()).displays.map((display) => display.name)).toContain('Test D');
		await two.db.edit_display('d1', '127.0.0.2', null, 'Foyer neu');
		await two.settle();
		const names = (controller.document as { registry: StoredRegistry }).registry.displays.map((display) => display.name);
		expect(names).toEqual(expect.arrayContaining(['Test D', 'Foyer neu']));
	});

	it('a window that was open all along shows a display another window added and loses one it deleted', async () => {
		const controller = new FakeController({ registry: stored_registry });
		const one = await open_window(controller);
		const two = await open_window(controller);
		windows = [one, two];
		await one.db.add_display('127.0.0.5', null, 'Test D', null);
		await one.db.delete_display('d3');
		await one.settle();
		await vi.waitFor(
			async () => expect((await two.db.read_registry()).displays.map((display) => display.name).sort()).toEqual(['Foyer', 'Saal', 'Test D']),
			{ timeout: 5000, interval: 100 }
		);
		expect(two.events.warn).not.toHaveBeenCalled();
	});

	it('keeps a named group that lost its last display, and leaves a file without plans without the member', async () => {
		const controller = new FakeController({ registry: stored_registry });
		const one = await open_window(controller);
		windows = [one];
		await one.db.rename_group('g2', 'Keller');
		await one.db.delete_display('d3');
		await one.settle();
		const stored = controller.document as Record<string, { groups: unknown[] }>;
		expect(stored.registry.groups).toEqual([
			{ id: 'g2', position: 0, name: 'Keller' },
			{ id: 'g1', position: 1 }
		]);
		// As the request sends it: JSON leaves out a member without a value.
		expect(Object.keys(JSON.parse(JSON.stringify(stored)))).toEqual(['registry']);
	});

	it('writes a hand-broken schedules member back unchanged until a plan is changed here', async () => {
		const broken = { version: 1, plans: [{ group_id: 'g1' }], overrides: [] };
		const controller = new FakeController({ registry: stored_registry, schedules: broken });
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const one = await open_window(controller);
		windows = [one];
		expect(one.events.warn).toHaveBeenCalledWith(expect.objectContaining({ title: 'Gespeicherte Zeitpläne konnten nicht geladen werden' }));
		await one.db.rename_group('g1', 'Foyer');
		await one.settle();
		expect((controller.document as { schedules: unknown }).schedules).toEqual(broken);

		one.store.change_schedules((schedules) => ({ ...schedules, plans: [plan('g1')] }));
		await one.settle();
		expect((controller.document as { schedules: SchedulesDocument }).schedules.plans).toEqual([plan('g1')]);
	});
});
