import File from '@lucide/svelte/icons/file';
import FileBox from '@lucide/svelte/icons/file-box';
import FileImage from '@lucide/svelte/icons/file-image';
import FileText from '@lucide/svelte/icons/file-text';
import FileVideoCamera from '@lucide/svelte/icons/file-video-camera';
import ImagePlay from '@lucide/svelte/icons/image-play';
import type { IconComponent } from '$lib/components/icon/icon';
import type { FileType } from '$lib/files/file_types';

const icons: Record<string, IconComponent> = {
	MP4: FileVideoCamera,
	JPG: FileImage,
	PNG: FileImage,
	GIF: ImagePlay,
	PPTX: FileBox,
	ODP: FileBox,
	PDF: FileText
};

/** The icon of a file's type; the plain file icon for types the displays can't show. */
export function type_icon(type: FileType | null): IconComponent {
	return (type && icons[type.display_name]) ?? File;
}
