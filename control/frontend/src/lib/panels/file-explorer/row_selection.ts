/**
 * What a click on a file row does to the selection, as file managers do it:
 * a plain click selects that row alone (and a click on the one selected row
 * clears it), Ctrl or Cmd adds or removes the row, Shift selects the rows
 * from the last clicked one to this one in the order the list shows.
 */
export interface ClickModifiers {
	/** Ctrl, or Cmd on a Mac. */
	toggle: boolean;
	range: boolean;
}

export interface RowSelection {
	selected: string[];
	/** The row a later Shift+click counts from. */
	anchor: string | null;
}

export function click_row(
	current: RowSelection,
	key: string,
	shown_keys: readonly string[],
	modifiers: ClickModifiers
): RowSelection {
	if (modifiers.range) {
		const from = current.anchor === null ? -1 : shown_keys.indexOf(current.anchor);
		const to = shown_keys.indexOf(key);
		if (from >= 0 && to >= 0) {
			const span = shown_keys.slice(Math.min(from, to), Math.max(from, to) + 1);
			// Ctrl+Shift adds the range to what was selected; Shift alone replaces it.
			const kept = modifiers.toggle ? current.selected.filter((other) => !span.includes(other)) : [];
			return { selected: [...kept, ...span], anchor: current.anchor };
		}
	}
	if (modifiers.toggle || modifiers.range) {
		const present = current.selected.includes(key);
		return {
			selected: present ? current.selected.filter((other) => other !== key) : [...current.selected, key],
			anchor: key
		};
	}
	const only_this = current.selected.length === 1 && current.selected[0] === key;
	return { selected: only_this ? [] : [key], anchor: key };
}

export function modifiers_of(event: MouseEvent | KeyboardEvent): ClickModifiers {
	return { toggle: event.ctrlKey || event.metaKey, range: event.shiftKey };
}
