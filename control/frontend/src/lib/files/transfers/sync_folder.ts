import type { DisplayRecord } from '$lib/db';
import { refresh_folder } from '../listing';
import { create_folder } from '../operations';

/** Creates the folder path on each display, with whatever part of it the cache shows missing there. */
export async function create_folder_path(path: string, displays: readonly DisplayRecord[]): Promise<void> {
	const segments = path.split('/').filter((segment) => segment !== '');
	if (segments.length === 0 || displays.length === 0) return;
	const parent = segments.length === 1 ? '/' : `/${segments.slice(0, -1).join('/')}/`;
	await create_folder(
		segments[segments.length - 1],
		parent,
		displays.map((display) => display.id),
		true
	);
}

/**
 * Lists a folder again on each display, side by side, just before names are
 * chosen or a copy is planned there: the cache may not know a file made on
 * a display behind the page's back. A display that does not answer keeps
 * what the cache has.
 */
export async function list_before_writing(path: string, displays: readonly Pick<DisplayRecord, 'id' | 'ip' | 'status'>[]): Promise<void> {
	await Promise.all(
		displays
			.filter((display) => display.status !== 'host_offline')
			.map((display) =>
				refresh_folder(display, path).catch((error) => console.error('Listing before a transfer failed', display.ip, error))
			)
	);
}
