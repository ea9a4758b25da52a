import ArrowRight from '@lucide/svelte/icons/arrow-right';
import Ban from '@lucide/svelte/icons/ban';
import File from '@lucide/svelte/icons/file';
import FileBox from '@lucide/svelte/icons/file-box';
import FileImage from '@lucide/svelte/icons/file-image';
import FileText from '@lucide/svelte/icons/file-text';
import FileVideoCamera from '@lucide/svelte/icons/file-video-camera';
import Folder from '@lucide/svelte/icons/folder';
import ImagePlay from '@lucide/svelte/icons/image-play';
import Play from '@lucide/svelte/icons/play';
import X from '@lucide/svelte/icons/x';
import type { IconComponent } from '$lib/components/icon/icon';
import type { FileType } from '$lib/files/file_types';

/**
 * The icons of the file rows. A folder may show thousands of rows as it
 * scrolls, and an icon component costs half a millisecond a row: each is
 * drawn once into a sprite of symbols that the rows only point at.
 */
export const row_icons = {
	'arrow-right': ArrowRight,
	ban: Ban,
	file: File,
	'file-box': FileBox,
	'file-image': FileImage,
	'file-text': FileText,
	'file-video-camera': FileVideoCamera,
	folder: Folder,
	'image-play': ImagePlay,
	play: Play,
	x: X
} satisfies Record<string, IconComponent>;

/** A row icon; "refresh-ccw-dot" is our own, drawn beside the set's icons. */
export type RowIconName = keyof typeof row_icons | 'refresh-ccw-dot';

/** The id of a row icon's symbol in the sprite. */
export function row_icon_id(name: RowIconName): string {
	return `file-row-icon-${name}`;
}

const icons: Record<string, RowIconName> = {
	MP4: 'file-video-camera',
	JPG: 'file-image',
	PNG: 'file-image',
	GIF: 'image-play',
	PPTX: 'file-box',
	ODP: 'file-box',
	PDF: 'file-text'
};

/** The icon of a file's type; the plain file icon for types the displays can't show. */
export function type_icon(type: FileType | null): RowIconName {
	return (type && icons[type.display_name]) ?? 'file';
}
