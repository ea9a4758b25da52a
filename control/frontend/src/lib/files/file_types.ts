import type { FileRecord } from '$lib/db';

export interface FileType {
	/** With its full stop, such as ".mp4". */
	extension: string;
	display_name: string;
	mime_type: string;
}

/** Every file type the displays can show, in the order lookups try them. */
export const file_types: readonly FileType[] = [
	{ extension: '.mp4', display_name: 'MP4', mime_type: 'video/mp4' },
	{ extension: '.jpg', display_name: 'JPG', mime_type: 'image/jpg' },
	{ extension: '.jpeg', display_name: 'JPG', mime_type: 'image/jpeg' },
	{ extension: '.png', display_name: 'PNG', mime_type: 'image/png' },
	{ extension: '.gif', display_name: 'GIF', mime_type: 'image/gif' },
	{
		extension: '.pptx',
		display_name: 'PPTX',
		mime_type: 'application/vnd.openxmlformats-officedocument.presentationml.presentation'
	},
	{ extension: '.odp', display_name: 'ODP', mime_type: 'application/vnd.oasis.opendocument.presentation' },
	{ extension: '.pdf', display_name: 'PDF', mime_type: 'application/pdf' }
];

export const folder_type = 'inode/directory';

/** The file picker's filter. */
export const accepted_mime_types = file_types.map((row) => row.mime_type).join(',');

// The content-based type decides first; the extension catches files whose
// content the display's `file` could not recognise (and uploads whose type
// the browser left empty).
export function file_type_of(element: Pick<FileRecord, 'name' | 'type'>): FileType | null {
	const by_type = file_types.find((row) => row.mime_type === element.type);
	if (by_type !== undefined) return by_type;
	const dot = element.name.lastIndexOf('.');
	if (dot === -1) return null;
	const extension = element.name.slice(dot);
	return file_types.find((row) => row.extension === extension) ?? null;
}
