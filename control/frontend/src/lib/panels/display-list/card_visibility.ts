// Which cards are near the list's visible area: those in view and those
// within one screen above or below it. Only they draw their card, decode
// their picture and keep a screenshot loop; the others stand as empty boxes
// of the card's height, and get their cached picture, then a loop, when
// they come near.

import { get } from 'svelte/store';
import { pinned_display_id } from '$lib/stores/displays';

type NearChange = (near: boolean) => void;

const near_ids = new Set<string>();
const observers = new Map<Element, { observer: IntersectionObserver; watched: Map<Element, { id: string; on_change: NearChange }> }>();

// Until a list watches its cards (tests of the preview loop, a page without
// the list), every display counts as near.
let watching = 0;

/** Whether a display's screen is worth fetching now: its card is near the view, or it is pinned. */
export function is_near(display_id: string): boolean {
	return watching === 0 || near_ids.has(display_id) || get(pinned_display_id) === display_id;
}

function observer_for(root: Element) {
	let entry = observers.get(root);
	if (entry !== undefined) return entry;
	const watched = new Map<Element, { id: string; on_change: NearChange }>();
	const observer = new IntersectionObserver(
		(entries) => {
			for (const change of entries) {
				const card = watched.get(change.target);
				if (card === undefined) continue;
				if (change.isIntersecting) near_ids.add(card.id);
				else near_ids.delete(card.id);
				card.on_change(change.isIntersecting);
			}
		},
		// One screen of margin above and below the visible part of the list.
		{ root, rootMargin: '100% 0px 100% 0px' }
	);
	entry = { observer, watched };
	observers.set(root, entry);
	return entry;
}

/** Whether the card lies in view or within one screen of it now, by the boxes the browser has laid out. */
function near_now(element: Element, root: Element): boolean {
	const card = element.getBoundingClientRect();
	const view = root.getBoundingClientRect();
	return card.bottom >= view.top - view.height && card.top <= view.bottom + view.height;
}

/**
 * Watches a card inside the element marked `data-list-scroll`; `on_change`
 * hears whenever it comes near the view or leaves. Returns the stop.
 */
export function watch_card(element: Element, display_id: string, on_change: NearChange): () => void {
	const root = element.closest('[data-list-scroll]');
	if (root === null || typeof IntersectionObserver === 'undefined') {
		on_change(true);
		return () => {};
	}
	const entry = observer_for(root);
	entry.watched.set(element, { id: display_id, on_change });
	entry.observer.observe(element);
	watching++;
	// A card that appears in view is drawn whole at once, not first as a
	// stand-in until the observer's first report a frame later.
	if (near_now(element, root)) {
		near_ids.add(display_id);
		on_change(true);
	}
	return () => {
		watching--;
		entry.observer.unobserve(element);
		entry.watched.delete(element);
		near_ids.delete(display_id);
		if (entry.watched.size === 0) {
			entry.observer.disconnect();
			observers.delete(root);
		}
	};
}
