// Titles and texts of the explorer's dialogs, and their content records:
// the panel owns the record and the snippets, these fix the rest.

import FolderPlus from '@lucide/svelte/icons/folder-plus';
import Trash2 from '@lucide/svelte/icons/trash-2';
import type { Snippet } from 'svelte';
import type { DialogContent } from '$lib/components/modal/dialog';
import type { FileRecord } from '$lib/db';
import { folder_type } from '$lib/files/file_types';

export const new_folder_title = 'Neuen Ordner erstellen';

export function new_folder_dialog<Arg>(snippet: Snippet<[Arg]>, arg: Arg): DialogContent<Arg> {
	return { open: true, snippet, snippet_arg: arg, title: new_folder_title, title_icon: FolderPlus, closable: true };
}

/** "Ordner" or "Datei", the word the rename dialog uses for the entry. */
export function entry_kind(element: Pick<FileRecord, 'type'>): 'Ordner' | 'Datei' {
	return element.type === folder_type ? 'Ordner' : 'Datei';
}

export function rename_title(element: Pick<FileRecord, 'type'>): string {
	return `${entry_kind(element)} umbenennen`;
}

export function rename_dialog<Arg>(snippet: Snippet<[Arg]>, arg: Arg, element: FileRecord): DialogContent<Arg> {
	return { open: true, snippet, snippet_arg: arg, title: rename_title(element), title_icon: FolderPlus, closable: true };
}

/** The fixed suffix kept while renaming: from the last full stop of a file's name; none for folders. */
export function kept_extension(element: Pick<FileRecord, 'name' | 'type'>): string {
	if (element.type === folder_type) return '';
	const dot = element.name.lastIndexOf('.');
	return dot === -1 ? '' : element.name.slice(dot);
}

export function delete_title(count: number): string {
	return `${count} ${count === 1 ? 'Objekt' : 'Objekte'} wirklich löschen?`;
}

export function delete_question(count: number): string {
	return count === 1
		? 'Folgendes Objekt löschen? (Wiederherstellung nicht möglich)'
		: `Folgende ${count} Objekte löschen? (Wiederherstellung nicht möglich)`;
}

export function delete_dialog<Arg>(snippet: Snippet<[Arg]>, arg: Arg, count: number): DialogContent<Arg> {
	return { open: true, snippet, snippet_arg: arg, title: delete_title(count), title_icon: Trash2, closable: true };
}
