import Dexie, { type EntityTable, type Table } from 'dexie';
import type { DisplayStatus } from '$lib/api/status';

/** A folder element: one version of a file or folder seen on any display. */
export interface FileRecord {
	/** Folder holding the entry; begins and ends with "/". */
	path: string;
	name: string;
	size: number;
	/** MIME type; "inode/directory" for a folder. */
	type: string;
	thumbnail: Blob | null;
}

/** What names a folder element: everything but its preview. */
export type FolderElement = Pick<FileRecord, 'path' | 'name' | 'size' | 'type'>;

export type FileCompoundKey = [path: string, name: string, size: number, type: string];

export interface LoadingData {
	type: 'upload' | 'sync_upload' | 'sync_download';
	/** 0 to 99 while the transfer runs. */
	percentage: number;
}

/** Presence record: this display holds that folder element. */
export interface FileOnDisplayRecord {
	display_id: string;
	file_primary_key: string;
	date_created: Date;
	loading_data: LoadingData | null;
}

export interface DisplayPreview {
	currently_updating: boolean;
	/** Object URL of the last screenshot; valid only in the page that made it. */
	url: string | null;
}

export interface DisplayRecord {
	id: string;
	ip: string;
	mac: string | null;
	/** Where wake packets also go: another subnet's broadcast address, or the PC itself. */
	wake_address?: string | null;
	/** Place within its group, from 0. */
	position: number;
	preview: DisplayPreview;
	group_id: string;
	name: string;
	status: DisplayStatus | null;
}

export interface DisplayGroupRecord {
	id: string;
	/** Place of the group in the list, from 0. */
	position: number;
	/** Given by the operator; a named group stays when it is emptied, an unnamed one goes. */
	name?: string | null;
}

export class FileDatabase extends Dexie {
	files!: Table<FileRecord, FileCompoundKey>;
	files_on_display!: Table<FileOnDisplayRecord, [display_id: string, file_primary_key: string]>;
	displays!: EntityTable<DisplayRecord, 'id'>;
	display_groups!: EntityTable<DisplayGroupRecord, 'id'>;

	constructor() {
		super('FileDatabase');
		// Values that are no valid IndexedDB keys (null, blobs, records) are
		// simply left out of their index, so declaring thumbnail, preview or
		// loading_data as indexes costs nothing for the rows that lack them.
		this.version(1).stores({
			files: '[path+name+size+type], path, name, size, type, thumbnail',
			files_on_display:
				'[display_id+file_primary_key], display_id, file_primary_key, date_created, loading_data',
			displays: 'id, ip, mac, position, preview, group_id, name, status',
			display_groups: 'id, position'
		});
	}
}

export const db = new FileDatabase();

// Presence records and the file selection compare these texts as they are,
// so the one text per file must come from this one place.
export function make_file_primary_key(file: Pick<FileRecord, 'path' | 'name' | 'size' | 'type'>): string {
	return JSON.stringify([file.path, file.name, file.size, file.type]);
}

export function parse_file_primary_key(key: string): FileCompoundKey {
	return JSON.parse(key) as FileCompoundKey;
}
