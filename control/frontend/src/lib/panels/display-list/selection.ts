import { get } from 'svelte/store';
import { selected_display_ids } from '$lib/stores/displays';
import { open_folder } from '$lib/files/navigation';
import { current_file_path } from '$lib/stores/files';
import { update_selection } from '$lib/stores/selection';

/** A click or key on a card: the display joins or leaves the selection, and the explorer follows it. */
export function toggle_display_selection(display_id: string): void {
	update_selection(selected_display_ids, display_id, 'toggle');
	void open_folder(get(current_file_path));
}
