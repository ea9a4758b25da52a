import type { DisplayRecord } from '$lib/db';
import { create_folder } from '../operations';

/** Creates the folder path on each display, with whatever part of it the cache shows missing there. */
export async function create_folder_path(path: string, displays: readonly DisplayRecord[]): Promise<void> {
	const segments = path.split('/').filter((segment) => segment !== '');
	if (segments.length === 0 || displays.length === 0) return;
	const parent = segments.length === 1 ? '/' : `/${segments.slice(0, -1).join('/')}/`;
	await create_folder(
		segments[segments.length - 1],
		parent,
		displays.map((display) => display.id)
	);
}
