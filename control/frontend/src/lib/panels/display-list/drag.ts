// Drag and drop of groups and displays. The zones rearrange `local_displays`,
// the working copy that the drag flags shield from database writes, and every
// drop writes the copy back.

import { get } from 'svelte/store';
import { SHADOW_ITEM_MARKER_PROPERTY_NAME, TRIGGERS, type Item } from 'svelte-dnd-action';
import { save_display_order } from '$lib/db';
import {
	is_display_drag,
	is_group_drag,
	local_displays,
	set_group_displays,
	type DisplayIdGroup
} from '$lib/stores/displays';

export const flip_duration_ms = 300;

/** What the group list and every card list share. */
export const zone_options = {
	flipDurationMs: flip_duration_ms,
	// The groups themselves show where a drop lands: no outline.
	dropTargetStyle: { outline: 'none' },
	// Otherwise the zones would replace the roles of our sections (figure
	// for a card) with list roles.
	autoAriaDisabled: true
};

// The zones hand back our own items, plus the library's marker on the placeholder.
const as_groups = (items: Item[]) => items as DisplayIdGroup[];
const as_displays = (items: Item[]) => items as { id: string }[];

export function consider_groups(items: Item[]): void {
	is_group_drag.set(true);
	local_displays.set(as_groups(items));
}

export async function finalize_groups(items: Item[]): Promise<void> {
	local_displays.set(as_groups(items));
	try {
		await save_display_order();
	} finally {
		is_group_drag.set(false);
	}
}

/**
 * A display taken from a group of several gets an empty group at the end to
 * be dropped into. Taking the only display of a group offers none: that group
 * already is one of its own.
 */
export function consider_displays(group: DisplayIdGroup, items: Item[], trigger: string): void {
	if (trigger === TRIGGERS.DRAG_STARTED && group.displays.length !== 1) {
		// The flag first: from now on the database no longer refreshes the copy.
		is_display_drag.set(true);
		local_displays.update((groups) => [...groups, { id: crypto.randomUUID(), displays: [] }]);
	}
	set_group_displays(group.id, as_displays(items));
}

/** Runs in both lists of a move between groups; each writes the whole order back. */
export async function finalize_displays(group_id: string, items: Item[]): Promise<void> {
	set_group_displays(group_id, as_displays(items));
	try {
		await save_display_order();
	} finally {
		is_display_drag.set(false);
	}
}

// The library marks the placeholder of a dragged group or display; a list
// with it differs from one without.
const same_item = (a: Item, b: Item) =>
	a.id === b.id && a[SHADOW_ITEM_MARKER_PROPERTY_NAME] === b[SHADOW_ITEM_MARKER_PROPERTY_NAME];

const same_group = (a: DisplayIdGroup, b: DisplayIdGroup) =>
	same_item(a, b) && a.displays.length === b.displays.length && a.displays.every((display, i) => same_item(display, b.displays[i]));

/**
 * The groups to draw: `next`, but with every group whose displays did not
 * change replaced by the object drawn before, and the whole previous list
 * when nothing changed. Every status or preview write yields a fresh copy of
 * the same order; handing that to the drag zones would make each of them
 * re-walk all its cards, while the card whose record changed redraws by
 * itself anyway.
 */
export function reuse_unchanged_groups(previous: DisplayIdGroup[], next: DisplayIdGroup[]): DisplayIdGroup[] {
	const kept = new Map(previous.map((group) => [group.id, group]));
	const groups = next.map((group) => {
		const before = kept.get(group.id);
		return before && same_group(before, group) ? before : group;
	});
	const unchanged = groups.length === previous.length && groups.every((group, i) => group === previous[i]);
	return unchanged ? previous : groups;
}

/**
 * While something is dragged the pointer may be anywhere (over the dragged
 * copy, outside the list), so the wheel moves the list directly, at once:
 * a smooth scroll would lag behind the drop targets the library measures.
 */
export function scroll_during_drag(event: Pick<WheelEvent, 'deltaY'>, container: HTMLElement | undefined): void {
	if (!container || !(get(is_group_drag) || get(is_display_drag))) return;
	container.scrollBy({ top: event.deltaY, behavior: 'instant' });
}
