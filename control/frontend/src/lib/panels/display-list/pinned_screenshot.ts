import { get, writable, type Readable } from 'svelte/store';
import { pinned_display_id } from '$lib/stores/displays';

/** The full-size screenshot of the pinned display, made in this page. */
export interface PinnedScreenshot {
	display_id: string;
	url: string;
}

// Cards show small copies (their `preview.url`); only the pinned pane is
// large enough to need the whole picture, so one display at a time keeps it.
const held = writable<PinnedScreenshot | null>(null);
export const pinned_screenshot: Readable<PinnedScreenshot | null> = held;

function replace(next: PinnedScreenshot | null): void {
	const previous = get(held);
	if (previous !== null) URL.revokeObjectURL(previous.url);
	held.set(next);
}

/** Whether the preview loop of this display should hand over its screenshot. */
export function wants_full_screenshot(display_id: string, changed: boolean): boolean {
	if (get(pinned_display_id) !== display_id) return false;
	return changed || get(held)?.display_id !== display_id;
}

export function keep_full_screenshot(display_id: string, image: Blob): void {
	replace({ display_id, url: URL.createObjectURL(image) });
}

/** The display's screen is gone (no screenshot, or the display itself). */
export function drop_full_screenshot(display_id: string): void {
	if (get(held)?.display_id === display_id) replace(null);
}

// Unpinned, or another display pinned: that picture is no longer shown.
pinned_display_id.subscribe((id) => {
	const current = get(held);
	if (current !== null && current.display_id !== id) replace(null);
});
