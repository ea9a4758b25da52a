import { get_file_preview, type PreviewAnswer } from '$lib/api';
import { store_thumbnails, type FileRecord } from '$lib/db';
import { file_type_of, folder_type } from './file_types';

/**
 * The agent's preview image of a file of a listed type, or null: a 415
 * answer (no preview possible) stays quiet, and so does any failure when
 * `quiet` is set.
 */
export async function preview_image(
	ip: string,
	folder_path: string,
	element: FileRecord,
	quiet = false
): Promise<PreviewAnswer> {
	// A folder named like a file ("Bilder.png") would otherwise be asked for
	// a preview, which the agent refuses with an error toast.
	if (element.type === folder_type || file_type_of(element) === null) return { image: null, failed: false };
	return get_file_preview(ip, folder_path + element.name, quiet);
}

/** Fetches one file's preview image and stores it in its folder element. */
export async function fetch_thumbnail(ip: string, folder_path: string, element: FileRecord): Promise<void> {
	const { image } = await preview_image(ip, folder_path, element);
	if (image !== null) await store_thumbnails([{ element, image }]);
}
