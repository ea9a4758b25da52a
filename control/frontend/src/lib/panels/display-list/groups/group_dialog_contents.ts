// The shared dialog's content records for the group dialogs.

import CalendarClock from '@lucide/svelte/icons/calendar-clock';
import FileUp from '@lucide/svelte/icons/file-up';
import FolderInput from '@lucide/svelte/icons/folder-input';
import FolderPlus from '@lucide/svelte/icons/folder-plus';
import History from '@lucide/svelte/icons/history';
import Hand from '@lucide/svelte/icons/hand';
import Pencil from '@lucide/svelte/icons/pencil';
import type { Snippet } from 'svelte';
import type { DialogContent } from '$lib/components/modal/dialog';
import type { GroupDialogRequest } from './group_actions';
import { override_titles } from './override_choice';

export function group_dialog_title(request: GroupDialogRequest): string {
	switch (request.kind) {
		case 'new_group':
			return 'Neue Gruppe';
		case 'rename':
			return 'Gruppe umbenennen';
		case 'schedule':
			return `Zeitplan: ${request.name}`;
		case 'override':
			return `${override_titles[request.wanted]}: ${request.name}`;
		case 'history':
			return 'Verlauf';
		case 'move':
			return 'In Gruppe verschieben';
		case 'import':
			return 'Bildschirme importieren';
	}
}

const icons = {
	new_group: FolderPlus,
	rename: Pencil,
	schedule: CalendarClock,
	override: Hand,
	history: History,
	move: FolderInput,
	import: FileUp
};

export function group_dialog_content(
	snippet: Snippet<[GroupDialogRequest]>,
	request: GroupDialogRequest
): DialogContent<GroupDialogRequest> {
	return {
		open: true,
		snippet,
		snippet_arg: request,
		title: group_dialog_title(request),
		title_icon: icons[request.kind],
		title_class: '!text-xl',
		closable: true
	};
}
