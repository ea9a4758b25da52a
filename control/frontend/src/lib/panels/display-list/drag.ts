// Drag and drop of groups and displays. The zones rearrange `local_displays`,
// the working copy that the drag flags shield from database writes, and every
// drop writes the copy back.

import { get, type Writable } from 'svelte/store';
import { SHADOW_ITEM_MARKER_PROPERTY_NAME, TRIGGERS, type Item } from 'svelte-dnd-action';
import { display_id_groups, save_display_order } from '$lib/db';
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

export function finalize_groups(items: Item[]): Promise<void> {
	local_displays.set(as_groups(items));
	return save_then_release(is_group_drag);
}

/**
 * Every display drag shields the working copy: status polls and preview
 * loops write display records all the time, and a copy refreshed from the
 * database mid-drag would undo the drop. A display taken from a group of
 * several also gets an empty group at the end to be dropped into; taking
 * the only display of a group offers none, as that group already is one of
 * its own.
 */
export function consider_displays(group: DisplayIdGroup, items: Item[], trigger: string): void {
	if (trigger === TRIGGERS.DRAG_STARTED) {
		// The flag first: from now on the database no longer refreshes the copy.
		is_display_drag.set(true);
		if (group.displays.length !== 1) {
			local_displays.update((groups) => [...groups, { id: crypto.randomUUID(), displays: [] }]);
		}
	}
	set_group_displays(group.id, as_displays(items));
}

/** Runs in both lists of a move between groups; each writes the whole order back. */
export function finalize_displays(group_id: string, items: Item[]): Promise<void> {
	set_group_displays(group_id, as_displays(items));
	return save_then_release(is_display_drag);
}

// Cleared as soon as the order is stored, the flag would let the live
// query's last answer, still the old order, replace the copy: the cards
// would jump back and the reordering animation start over toward the new
// order a moment later. So the flag stays until the query delivers what the
// copy holds, or a second has passed (a display deleted during the drag
// never comes back).
const delivery_limit_ms = 1000;

async function save_then_release(flag: Writable<boolean>): Promise<void> {
	try {
		await save_display_order();
		await working_copy_delivered(delivery_limit_ms);
	} finally {
		flag.set(false);
	}
}

const order_of = (groups: DisplayIdGroup[]) =>
	JSON.stringify(groups.map((group) => [group.id, group.displays.map(({ id }) => id)]));

function working_copy_delivered(limit_ms: number): Promise<void> {
	return new Promise((resolve) => {
		let done = false;
		let stop: (() => void) | undefined;
		const finish = () => {
			if (done) return;
			done = true;
			clearTimeout(timer);
			stop?.();
			resolve();
		};
		const timer = setTimeout(finish, limit_ms);
		// Compared with the copy as it is at each answer: in a move between
		// groups the second list's write may land after the first one's.
		stop = display_id_groups.subscribe((groups) => {
			if (groups !== undefined && order_of(groups) === order_of(get(local_displays))) finish();
		});
		if (done) stop();
	});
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
