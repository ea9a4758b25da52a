import { get_file } from '$lib/db/file_queries';

// Every object URL handed to a view keeps its image in memory until it is
// revoked; navigation drops them all, as the views of the old folder go.
const thumbnail_urls: string[] = [];

/** An object URL of the element's stored thumbnail, or null when it has none. */
export async function thumbnail_object_url(key: string): Promise<string | null> {
	const element = await get_file(key);
	if (element === null || element.thumbnail === null) return null;
	const url = URL.createObjectURL(element.thumbnail);
	thumbnail_urls.push(url);
	return url;
}

export function revoke_thumbnail_urls(): void {
	for (const url of thumbnail_urls.splice(0)) URL.revokeObjectURL(url);
}
