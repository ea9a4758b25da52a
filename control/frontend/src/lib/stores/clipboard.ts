import { writable } from 'svelte/store';

/** Entries cut in the explorer, waiting to be pasted into another folder. */
export interface FileClipboard {
	/** The folder they were cut from. */
	folder: string;
	/** Their file keys. */
	keys: string[];
	/** The displays selected when they were cut: paste moves them there and nowhere else. */
	display_ids: string[];
}

// Lives as long as the page, like the selections.
export const file_clipboard = writable<FileClipboard | null>(null);
