import { writable } from 'svelte/store';

/** Entries cut in the explorer, waiting to be pasted into another folder. */
export interface FileClipboard {
	/** The folder they were cut from. */
	folder: string;
	/** Their file keys. */
	keys: string[];
}

// Lives as long as the page, like the selections.
export const file_clipboard = writable<FileClipboard | null>(null);
