import { get } from 'svelte/store';
import { db, joined_display_names, make_file_primary_key, type DisplayRecord, type FileRecord } from '$lib/db';
import { files_with_path_and_name } from '$lib/db/file_cache';
import { displays_by_folder_presence, folder_contents, get_file } from '$lib/db/file_queries';
import { register_transfer } from '$lib/db/transfer_records';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path, selected_file_ids } from '$lib/stores/files';
import { notifications } from '$lib/stores/notifications';
import { folder_type } from '../file_types';
import { enqueue_transfers, run_transfer_queue } from './queue';
import { find_file_source } from './source';
import { create_folder_path, list_before_writing } from './sync_folder';
import { refresh_folder } from '../listing';
import type { ShortDisplay, TransferTask } from './task';

/** A file version that was not copied to some displays, because they hold another version under its name. */
export interface LeftOut {
	name: string;
	display_ids: string[];
}

export interface SyncPlan {
	/** With the element each task copies, in queue order. */
	tasks: { task: TransferTask; file: FileRecord }[];
	left_out: LeftOut[];
}

export const nothing_to_sync_title = 'Nichts zu synchronisieren';
export const left_out_title = 'Dateien nicht überschrieben';

/** Display ids that hold some version of `name` in `path` other than `key`. */
async function holders_of_other_versions(path: string, name: string, key: string): Promise<Set<string>> {
	const others = (await files_with_path_and_name(path, name))
		.map(make_file_primary_key)
		.filter((other) => other !== key);
	if (others.length === 0) return new Set();
	const presences = await db.files_on_display.where('file_primary_key').anyOf(others).toArray();
	return new Set(presences.map((presence) => presence.display_id));
}

/**
 * One sync task per file version that some online display among the given
 * ones holds and others lack. A display that holds another version under the
 * same name (or is about to get one from an earlier task of this plan) is
 * left out, since the copy would overwrite that file.
 */
export async function plan_sync(keys: readonly string[], display_ids: readonly string[]): Promise<SyncPlan> {
	const tasks: SyncPlan['tasks'] = [];
	const left_out: LeftOut[] = [];
	// display id → names this plan already writes there
	const planned = new Map<string, Set<string>>();
	for (const key of keys) {
		const source = await find_file_source(key, display_ids);
		if (source === null || source.file.type === folder_type) continue;
		const { file } = source;
		const other_holders = await holders_of_other_versions(file.path, file.name, key);
		const destinations: ShortDisplay[] = [];
		const refused: string[] = [];
		for (const display of source.short_displays_without_file) {
			const names = planned.get(display.id) ?? new Set<string>();
			if (other_holders.has(display.id) || names.has(file.name)) {
				refused.push(display.id);
				continue;
			}
			destinations.push(display);
			planned.set(display.id, names.add(file.name));
		}
		if (refused.length > 0) left_out.push({ name: file.name, display_ids: refused });
		if (destinations.length === 0) continue;
		const task: TransferTask = {
			data: { type: 'sync', destination_displays: destinations },
			display: source.short_display_with_file,
			path: file.path,
			file_name: file.name,
			file_primary_key: key,
			bytes_total: file.size
		};
		tasks.push({ task, file });
	}
	return { tasks, left_out };
}

async function tell_left_out(left_out: readonly LeftOut[]): Promise<void> {
	const lines = await Promise.all(
		left_out.map(async ({ name, display_ids }) => `"${name}": ${await joined_display_names(display_ids)}`)
	);
	notifications.push(
		'info',
		left_out_title,
		`Auf diesen Bildschirmen liegt eine andere Datei mit gleichem Namen:\n${lines.join('\n')}`
	);
}

/** Makes the folder on the displays whose cache lacks it, and lists it there so the cache knows. */
export async function prepare_folder(path: string, display_ids: readonly string[]): Promise<void> {
	const lacking: DisplayRecord[] = await displays_by_folder_presence(path, display_ids, true);
	if (lacking.length === 0) return;
	await create_folder_path(path, lacking);
	const segments = path.split('/').filter((segment) => segment !== '');
	for (const display of lacking) {
		// Each level from the root down, so new folders enter the cache below known ones.
		for (let level = 0; level < segments.length; level++) {
			await refresh_folder(display, '/' + segments.slice(0, level).map((s) => s + '/').join(''));
		}
	}
}

/**
 * Copies the given file versions between the given displays through the
 * transfer queue: prepares every destination (folder, loading record) and
 * queues the tasks. Resolves when the queue has run.
 */
export async function synchronise_files(keys: readonly string[], display_ids: readonly string[]): Promise<void> {
	const online = (await db.displays.bulkGet([...display_ids])).filter(
		(display) => display?.status === 'app_online'
	);
	if (online.length < 2) {
		notifications.push(
			'info',
			nothing_to_sync_title,
			'Zum Synchronisieren müssen mindestens zwei ausgewählte Bildschirme online sein.'
		);
		return;
	}
	const chosen = (await Promise.all(keys.map(get_file))).filter(
		(file): file is FileRecord => file !== null && file.type !== folder_type
	);
	// What each display holds now, not what the cache last saw: a copy must
	// never land on a version made there behind the page's back.
	for (const path of new Set(chosen.map((file) => file.path))) {
		await list_before_writing(path, online as DisplayRecord[]);
	}
	const files = (await Promise.all(chosen.map((file) => get_file(make_file_primary_key(file))))).filter(
		(file): file is FileRecord => file !== null
	);
	if (files.length === 0) {
		notifications.push('info', nothing_to_sync_title, 'Hier gibt es keine Dateien zum Synchronisieren (Ordner werden nicht synchronisiert).');
		return;
	}
	const { tasks, left_out } = await plan_sync(files.map(make_file_primary_key), display_ids);
	if (left_out.length > 0) await tell_left_out(left_out);
	if (tasks.length === 0) {
		if (left_out.length === 0) {
			notifications.push(
				'info',
				nothing_to_sync_title,
				'Alle ausgewählten Bildschirme, die online sind, haben diese Dateien bereits.'
			);
		}
		return;
	}
	const destination_ids = (task: TransferTask) =>
		task.data.type === 'sync' ? task.data.destination_displays.map((display) => display.id) : [];
	for (const path of new Set(tasks.map(({ task }) => task.path))) {
		const ids = tasks.filter(({ task }) => task.path === path).flatMap(({ task }) => destination_ids(task));
		await prepare_folder(path, [...new Set(ids)]);
	}
	// Every destination shows the file as loading before its task is queued:
	// send_file only updates records, and a failure removes them.
	for (const { task, file } of tasks) {
		await register_transfer(file, destination_ids(task), { type: 'sync_upload', percentage: 0 }, new Date());
	}
	enqueue_transfers(tasks.map(({ task }) => task));
	await run_transfer_queue();
}

/**
 * The explorer's "Synchronisieren": the selected files, or with none
 * selected every file of the current folder (its subfolders stay as they are).
 */
export async function synchronise_selection(): Promise<void> {
	const display_ids = get(selected_display_ids);
	const selected = get(selected_file_ids);
	const keys =
		selected.length > 0
			? selected
			: (await folder_contents(get(current_file_path), display_ids)).map(make_file_primary_key);
	await synchronise_files(keys, display_ids);
}
