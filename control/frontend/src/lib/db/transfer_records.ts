import { db, make_file_primary_key, type FileRecord, type LoadingData } from './database';

/**
 * Shows a transfer in the cache before any byte moves: the element (kept as
 * it is when another display already holds that version) and one presence
 * record per target, all in one transaction so no view sees half of it.
 * Returns the element's file key.
 */
export async function register_transfer(
	element: FileRecord,
	display_ids: readonly string[],
	loading_data: LoadingData,
	date_created: Date
): Promise<string> {
	const key = make_file_primary_key(element);
	await db.transaction('rw', db.files, db.files_on_display, async () => {
		const compound = [element.path, element.name, element.size, element.type] as const;
		if ((await db.files.get([...compound])) === undefined) await db.files.add(element);
		await db.files_on_display.bulkPut(
			display_ids.map((display_id) => ({
				display_id,
				file_primary_key: key,
				date_created,
				loading_data: { ...loading_data }
			}))
		);
	});
	return key;
}

/** Writes a transfer's progress; a record that is gone (failed, forgotten) stays gone. */
export async function set_loading_data(
	display_id: string,
	key: string,
	loading_data: LoadingData | null
): Promise<void> {
	await db.files_on_display.update([display_id, key], { loading_data });
}

/** A transfer to this display ended well: the file is complete there as of `date`. */
export async function finish_transfer(display_id: string, key: string, date: Date): Promise<void> {
	await db.files_on_display.update([display_id, key], { date_created: date, loading_data: null });
}
