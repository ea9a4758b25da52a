import { get_file_preview } from '$lib/api';
import { db, type FileRecord } from '$lib/db';
import { file_type_of, folder_type } from './file_types';

/**
 * Fetches the agent's preview image of a file of a listed type and stores it
 * in the folder element. A 415 answer (no preview possible) stays quiet.
 */
export async function fetch_thumbnail(ip: string, folder_path: string, element: FileRecord): Promise<void> {
	// A folder named like a file ("Bilder.png") would otherwise be asked for
	// a preview, which the agent refuses with an error toast.
	if (element.type === folder_type || file_type_of(element) === null) return;
	const image = await get_file_preview(ip, folder_path + element.name);
	if (image === null) return;
	// Only into an element that still exists: a listing may have dropped it
	// while the preview was on its way, and it must not come back as an orphan.
	await db.files.update([element.path, element.name, element.size, element.type], { thumbnail: image });
}
