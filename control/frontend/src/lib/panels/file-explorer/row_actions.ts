import { get } from 'svelte/store';
import { make_file_primary_key, type FolderElement } from '$lib/db';
import { folder_type } from '$lib/files/file_types';
import { open_folder } from '$lib/files/navigation';
import { cancel_transfers } from '$lib/files/transfers/queue';
import { cancel_download } from '$lib/files/transfers/download';
import { notifications } from '$lib/stores/notifications';
import { selected_file_ids } from '$lib/stores/files';
import { update_selection } from '$lib/stores/selection';
import { show_content } from '../control/shown_content';
import { click_row, type ClickModifiers } from './row_selection';
import { act_on_selected_displays } from '../display-list/reach_notice';

/** The open button: a folder is entered, a file shown on the selected displays that are not off. */
export function open_entry(file: FolderElement): void {
	if (file.type === folder_type) {
		void open_folder(file.path + file.name + '/');
		return;
	}
	void act_on_selected_displays((display) => show_content(display, { kind: 'file', path: file.path + file.name }));
}

const transfer_cancelled_title = 'Übertragung abgebrochen';

/** Every queued or running transfer of this file version stops. */
export async function cancel_transfers_of_key(key: string, name: string): Promise<void> {
	// A download says so itself when it stops.
	cancel_download(key);
	const cancelled = await cancel_transfers((task) => task.file_primary_key === key);
	if (cancelled.length > 0) notifications.push('info', transfer_cancelled_title, `Datei: "${name}"`);
}

/** The row's cancel button. */
export function cancel_transfers_of(file: FolderElement): Promise<void> {
	return cancel_transfers_of_key(make_file_primary_key(file), file.name);
}

// The row a Shift+click counts from: the last one clicked or toggled.
let anchor: string | null = null;

export function toggle_entry(key: string): void {
	update_selection(selected_file_ids, key, 'toggle');
	anchor = key;
}

export function select_entry(key: string, shown_keys: readonly string[], modifiers: ClickModifiers): void {
	const next = click_row({ selected: get(selected_file_ids), anchor }, key, shown_keys, modifiers);
	anchor = next.anchor;
	selected_file_ids.set(next.selected);
}
