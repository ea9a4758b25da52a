import { take_screenshot } from '$lib/api';
import { db, type DisplayPreview, type DisplayRecord } from '$lib/db';
import { height_scales } from '$lib/components/heights';
import { decode_image, read_canvas_pixels } from './canvas_pixels';
import { is_near } from './card_visibility';
import { drop_full_screenshot, keep_full_screenshot, wants_full_screenshot } from './pinned_screenshot';

/** Unchanged screenshots in a row that end a preview loop. */
export const preview_iterations = 5;
export const preview_pause_ms = 2000;
export const fingerprint_size = 32;

export type PixelReader = (image: Blob, size: number) => Promise<Uint8ClampedArray | null>;

const fnv_offset_basis = 2166136261;
const fnv_prime = 16777619;

/** 32-bit FNV-1a over the bytes, as an unsigned integer. */
export function fnv1a_32(bytes: ArrayLike<number>): number {
	let hash = fnv_offset_basis;
	for (let i = 0; i < bytes.length; i++) {
		hash = Math.imul(hash ^ bytes[i], fnv_prime) >>> 0;
	}
	return hash;
}

/**
 * A cheap stand-in for comparing whole screenshots: the hash of a small
 * stretched copy. Null when the image can't be decoded.
 */
export async function image_fingerprint(
	image: Blob,
	size = fingerprint_size,
	read_pixels: PixelReader = read_canvas_pixels
): Promise<number | null> {
	const pixels = await read_pixels(image, size);
	return pixels === null ? null : fnv1a_32(pixels);
}

// The largest card shows its preview 16:9 at the card's full height (spacing
// units of a quarter of a 16 px rem).
const largest_card_preview_px = (height_scales.display.max * 4 * 16) / 9;

/**
 * Width of the copy a card shows: as many device pixels as the largest card
 * has, so it is as sharp as the full screenshot there, at a fraction of the
 * memory (a decoded full-HD picture holds 8 MB).
 */
export function card_preview_width(pixel_ratio = globalThis.devicePixelRatio ?? 1): number {
	return Math.ceil(largest_card_preview_px * pixel_ratio);
}

interface Seen {
	fingerprint: number;
	/** The card's copy; null when the fingerprint is the last one. */
	card_image: Blob | null;
}

// One decoding serves the fingerprint and, when the screen changed, the card's copy.
async function look_at(image: Blob, last_fingerprint: number | null): Promise<Seen | null> {
	const decoded = await decode_image(image);
	if (decoded === null) return null;
	try {
		const pixels = decoded.pixels(fingerprint_size);
		if (pixels === null) return null;
		const fingerprint = fnv1a_32(pixels);
		if (fingerprint === last_fingerprint) return { fingerprint, card_image: null };
		return { fingerprint, card_image: (await decoded.scaled(card_preview_width())) ?? image };
	} finally {
		decoded.close();
	}
}

const idle_preview: DisplayPreview = { currently_updating: false, url: null };

// Loops running in this page. The stored guard can't tell them from guards
// left behind by a page that was closed or reloaded mid-loop.
const running_here = new Set<string>();

function release(url: string | null): void {
	if (url !== null) URL.revokeObjectURL(url);
}

function sleep(ms: number): Promise<void> {
	return new Promise((resolve) => setTimeout(resolve, ms));
}

// Test and set in one transaction: two calls can't both find the guard down.
function claim(id: string): Promise<DisplayRecord | null> {
	return db.transaction('rw', db.displays, async () => {
		const display = await db.displays.get(id);
		if (display === undefined || display.preview.currently_updating) return null;
		await db.displays.update(id, { preview: { currently_updating: true, url: display.preview.url } });
		running_here.add(id);
		return display;
	});
}

/** Writes the preview field alone; false (and the URL released) when the display is gone. */
async function store(id: string, preview: DisplayPreview): Promise<boolean> {
	if ((await db.displays.update(id, { preview })) > 0) return true;
	release(preview.url);
	return false;
}

/**
 * Fetches screenshots of a display every 2 s until `iterations` in a row
 * show nothing new, keeping the newest as an object URL in its record (a
 * copy sized for the cards; the pinned display's full size beside it).
 * Returns at once when a refresh for the display is running already, and
 * ends early, keeping its last picture, while the display's card is far
 * from the view (the card starts a loop again when it comes near).
 */
export async function refresh_preview(id: string, iterations = preview_iterations): Promise<void> {
	// Every action asks for a refresh afterwards, key events many a second;
	// a loop running in this page needs no write transaction to say so.
	if (running_here.has(id)) return;
	const display = await claim(id);
	if (display === null) return;
	let url = display.preview.url;
	try {
		let last_fingerprint: number | null = null;
		let remaining = iterations;
		while (remaining > 0 && is_near(id)) {
			remaining -= 1;
			const image = await take_screenshot(display.ip);
			const seen: Seen | null = image === null ? null : await look_at(image, last_fingerprint);
			if (image === null || seen === null) {
				release(url);
				url = null;
				drop_full_screenshot(id);
				await store(id, idle_preview);
				return;
			}
			const changed = seen.card_image !== null;
			if (seen.card_image !== null) {
				release(url);
				last_fingerprint = seen.fingerprint;
				url = URL.createObjectURL(seen.card_image);
				if (!(await store(id, { currently_updating: true, url }))) {
					drop_full_screenshot(id);
					return;
				}
				remaining = iterations;
			}
			// Pinned since the last change too: the pane gets this picture.
			if (wants_full_screenshot(id, changed)) keep_full_screenshot(id, image);
			await sleep(preview_pause_ms);
		}
		await store(id, { currently_updating: false, url });
	} catch (error) {
		// Never leave the guard up: the display could not be refreshed again.
		console.error('Preview refresh failed', display.ip, error);
		await store(id, { currently_updating: false, url }).catch(() => {});
	} finally {
		running_here.delete(id);
	}
}

/**
 * For a page start: a guard left up by a page that closed mid-loop would
 * block the display's preview for good, and a URL made by that page points
 * nowhere. Both are reset, except for loops running in this page.
 */
export async function reset_preview_states(): Promise<void> {
	await db.transaction('rw', db.displays, async () => {
		for (const display of await db.displays.toArray()) {
			const { currently_updating, url } = display.preview;
			if (running_here.has(display.id) || (!currently_updating && url === null)) continue;
			release(url);
			await db.displays.update(display.id, { preview: idle_preview });
		}
	});
}
