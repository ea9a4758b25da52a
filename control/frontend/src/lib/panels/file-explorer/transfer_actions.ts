// The toolbar's transfer buttons and the hidden file input call these.
import { get } from 'svelte/store';
import { download_file, queue_uploads, synchronise_selection, type UploadRename } from '$lib/files/transfers';
import { notifications } from '$lib/stores/notifications';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path, selected_file_ids } from '$lib/stores/files';
import { show_reach_notices } from '../display-list/reach_notice';

/** Opens the file picker of the panel's hidden file input. */
export function pick_files_for_upload(input: HTMLInputElement): void {
	// Emptied first, so that picking the same files again is a change too.
	input.value = '';
	input.click();
}

/** The files picked in the hidden file input go to every selected display, into the current folder. */
export function handle_chosen_files(files: FileList | null): void {
	// Copied now: the list is live and empties when the input is reset.
	void queue_uploads(Array.from(files ?? []), get(selected_display_ids), get(current_file_path), {
		on_skipped: (skipped) => show_reach_notices(skipped, []),
		on_renamed: (renames) => {
			const notice = rename_notice(renames);
			notifications.push('info', notice.title, notice.message);
		}
	});
}

const renamed_title = 'Umbenannt beim Hochladen';

/** One notice for every picked name the name rules changed: one file in the title, several as lines. */
export function rename_notice(renames: readonly UploadRename[]): { title: string; message: string } {
	const line = ({ picked, stored }: UploadRename) => `${picked} → ${stored}`;
	if (renames.length === 1) return { title: `${renamed_title}: ${line(renames[0])}`, message: '' };
	return { title: renamed_title, message: renames.map(line).join('\n') };
}

export function download_selected_files(): void {
	const [key] = get(selected_file_ids);
	if (key !== undefined) void download_file(key, get(selected_display_ids));
}

export function synchronise_selected_files(): void {
	void synchronise_selection();
}
