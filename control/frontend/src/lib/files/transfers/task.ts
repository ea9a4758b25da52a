/** A display as a transfer needs it: whom to write to, and where. */
export interface ShortDisplay {
	id: string;
	ip: string;
}

export interface UploadTaskData {
	type: 'upload';
	file: File;
	/**
	 * Settles once the target folder was listed and made on this task's
	 * display: each display is prepared in its own time, so a slow one holds
	 * up only its own send.
	 */
	target_ready?: Promise<void>;
}

export interface SyncTaskData {
	type: 'sync';
	destination_displays: ShortDisplay[];
}

/** One entry of the transfer queue. */
export interface TransferTask {
	data: UploadTaskData | SyncTaskData;
	/** The target of an upload, the source of a sync. */
	display: ShortDisplay;
	/** Folder path on the display(s). */
	path: string;
	file_name: string;
	file_primary_key: string;
	bytes_total: number;
}
