import { writable } from 'svelte/store';

/** The folder shown in the file explorer. */
export const current_file_path = writable('/');
/** File keys (make_file_primary_key) of the selected explorer entries. */
export const selected_file_ids = writable<string[]>([]);
