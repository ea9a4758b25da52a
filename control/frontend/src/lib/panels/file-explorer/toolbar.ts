import ClipboardPaste from '@lucide/svelte/icons/clipboard-paste';
import Download from '@lucide/svelte/icons/download';
import FolderPlus from '@lucide/svelte/icons/folder-plus';
import Pen from '@lucide/svelte/icons/pen';
import RefreshCcw from '@lucide/svelte/icons/refresh-ccw';
import Scissors from '@lucide/svelte/icons/scissors';
import Trash2 from '@lucide/svelte/icons/trash-2';
import Upload from '@lucide/svelte/icons/upload';
import type { IconComponent } from '$lib/components/icon/icon';

/** What the toolbar's enabling rules look at. */
export interface ToolbarSituation {
	displays_selected: boolean;
	/** Number of selected entries. */
	entries_selected: number;
	one_file_selected: boolean;
	/** Something is cut, from another folder than the current one. */
	paste_possible: boolean;
}

export type ToolbarAction =
	| 'new_folder'
	| 'upload'
	| 'download'
	| 'synchronise'
	| 'cut'
	| 'paste'
	| 'rename'
	| 'delete';

export interface ToolbarButton {
	action: ToolbarAction;
	title: string;
	icon: IconComponent;
	enabled: (situation: ToolbarSituation) => boolean;
	/** A thin rule is drawn before it. */
	separated?: boolean;
}

const display_selected = (situation: ToolbarSituation) => situation.displays_selected;
const entry_selected = (situation: ToolbarSituation) => situation.entries_selected > 0;

export const left_buttons: readonly ToolbarButton[] = [
	{
		action: 'new_folder',
		title: 'Neuen Ordner erstellen (Neuen Ordner mit ausgewählten Objekten erstellen)',
		icon: FolderPlus,
		enabled: display_selected
	},
	{ action: 'upload', title: 'Datei(en) hochladen', icon: Upload, enabled: display_selected, separated: true },
	{
		action: 'download',
		title: 'Ausgewählte Datei herunterladen',
		icon: Download,
		enabled: (situation) => situation.one_file_selected
	},
	{
		action: 'synchronise',
		title: 'Aktuellen Ordner / Ausgewählte Datei(en) zwischen Bildschirmen synchronisieren',
		icon: RefreshCcw,
		enabled: display_selected,
		separated: true
	}
];

export const right_buttons: readonly ToolbarButton[] = [
	{ action: 'cut', title: 'Ausgewählte Datei(en) ausschneiden', icon: Scissors, enabled: entry_selected },
	{
		action: 'paste',
		title: 'Ausgewählte Datei(en) einfügen',
		icon: ClipboardPaste,
		// Beyond a selected display, paste needs something cut elsewhere:
		// an enabled button that can do nothing would mislead.
		enabled: (situation) => situation.displays_selected && situation.paste_possible
	},
	{
		action: 'rename',
		title: 'Ausgewählte Datei umbenennen',
		icon: Pen,
		enabled: (situation) => situation.entries_selected === 1,
		separated: true
	},
	{ action: 'delete', title: 'Ausgewählte Datei(en) löschen', icon: Trash2, enabled: entry_selected }
];
