import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Node's own, unlike setTimeout never faked here: lets database work run.
declare function setImmediate(callback: (...args: unknown[]) => void): unknown;

const { take_screenshot } = vi.hoisted(() => ({ take_screenshot: vi.fn<(ip: string) => Promise<Blob | null>>() }));
vi.mock('$lib/api', async (original) => ({ ...(await original<typeof import('$lib/api')>()), take_screenshot }));
// Node has no canvas: a "decoded" screenshot is its own bytes, its scaled
// copy the same bytes typed "image/webp"; type "broken" can't be decoded.
const decoding = vi.hoisted(() => ({ decoded: 0, closed: 0, scaled_widths: [] as number[] }));
vi.mock('./canvas_pixels', () => ({
	decode_image: async (image: Blob) => {
		if (image.type === 'broken') return null;
		decoding.decoded += 1;
		const bytes = new Uint8ClampedArray(await image.arrayBuffer());
		return {
			width: 1920,
			height: 1080,
			pixels: () => bytes,
			scaled: async (width: number) => {
				decoding.scaled_widths.push(width);
				return new Blob([bytes], { type: 'image/webp' });
			},
			close: () => void (decoding.closed += 1)
		};
	},
	read_canvas_pixels: async (image: Blob) =>
		image.type === 'broken' ? null : new Uint8ClampedArray(await image.arrayBuffer())
}));

const visibility = vi.hoisted(() => ({ near: true }));
vi.mock('./card_visibility', () => ({ is_near: () => visibility.near }));

import { get } from 'svelte/store';
import { db, type DisplayPreview, type DisplayRecord } from '$lib/db';
import { pinned_display_id } from '$lib/stores/displays';
import { pinned_screenshot } from './pinned_screenshot';
import {
	card_preview_width,
	fnv1a_32,
	image_fingerprint,
	preview_pause_ms,
	refresh_preview,
	reset_preview_states
} from './preview';

describe('fnv1a_32', () => {
	it.each([
		['', 0x811c9dc5],
		['a', 0xe40c292c],
		['foobar', 0xbf9cf968]
	])('hashes %j to the published value', (text, expected) => {
		expect(fnv1a_32(new TextEncoder().encode(text))).toBe(expected);
	});
});

describe('image_fingerprint', () => {
	const pixels = Uint8ClampedArray.from({ length: 32 * 32 * 4 }, (_, i) => (i * 7) % 256);
	const read_pixels = vi.fn(async (image: Blob) => (image.size === 0 ? null : pixels.slice()));

	it('reads a 32 × 32 drawing and gives the same value for the same picture', async () => {
		const image = new Blob(['png']);
		const first = await image_fingerprint(image, undefined, read_pixels);
		expect(read_pixels).toHaveBeenCalledWith(image, 32);
		expect(await image_fingerprint(image, 32, read_pixels)).toBe(first);
		expect(first).toBe(fnv1a_32(pixels));
	});

	it('changes when one pixel changes', async () => {
		const changed = pixels.slice();
		changed[4 * 517 + 2] ^= 1; // blue of one pixel, one bit
		const read_changed = async () => changed;
		expect(await image_fingerprint(new Blob(['png']), 32, read_changed)).not.toBe(
			await image_fingerprint(new Blob(['png']), 32, read_pixels)
		);
	});

	it('is null for an image that cannot be decoded', async () => {
		expect(await image_fingerprint(new Blob([]), 32, read_pixels)).toBeNull();
	});
});

const screen = (n: number) => new Blob([new Uint8Array(64).fill(n)], { type: 'image/png' });
const broken = new Blob(['<html>'], { type: 'broken' });
const idle: DisplayPreview = { currently_updating: false, url: null };

function display(id: string, preview: DisplayPreview = idle): DisplayRecord {
	return { id, ip: `127.0.0.${id.length + 1}`, mac: null, position: 0, preview, group_id: 'g', name: id, status: 'app_online' };
}

async function preview_of(id: string) {
	return (await db.displays.get(id))?.preview;
}

// Runs a preview loop to its end: database work runs on real immediates, the
// 2 s pauses on fake timers, which are only advanced while the loop waits.
async function run(promise: Promise<void>): Promise<void> {
	let done = false;
	void promise.finally(() => (done = true));
	for (let round = 0; round < 500 && !done; round++) {
		await new Promise((resolve) => setImmediate(resolve));
		if (vi.getTimerCount() > 0) vi.advanceTimersToNextTimer();
	}
	await promise;
}

let url_count = 0;
let calls: { at: number; preview: DisplayPreview | undefined }[];
let created: string[];
let revoked: string[];
// What each created URL points to, by URL.
let objects: Map<string, Blob>;

beforeEach(async () => {
	await db.displays.clear();
	vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
	calls = [];
	created = [];
	revoked = [];
	objects = new Map();
	Object.assign(decoding, { decoded: 0, closed: 0, scaled_widths: [] });
	pinned_display_id.set(null);
	vi.spyOn(URL, 'createObjectURL').mockImplementation((object) => {
		const url = `blob:test/${++url_count}`;
		created.push(url);
		objects.set(url, object as Blob);
		return url;
	});
	vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
	vi.spyOn(console, 'error').mockImplementation(() => {});
	take_screenshot.mockReset();
});

afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

// Screens shown one after another; the last one stays.
function screens(...sequence: (Blob | null)[]) {
	const start = Date.now();
	take_screenshot.mockImplementation(async () => {
		calls.push({ at: Date.now() - start, preview: await preview_of('d') });
		return sequence[Math.min(calls.length - 1, sequence.length - 1)];
	});
}

describe('refresh_preview', () => {
	it('fetches a static screen 6 times, 2 s apart, and keeps the first screenshot', async () => {
		await db.displays.put(display('d'));
		screens(screen(1));
		await run(refresh_preview('d'));
		expect(calls.map((call) => call.at)).toEqual([0, 1, 2, 3, 4, 5].map((i) => i * preview_pause_ms));
		expect(take_screenshot).toHaveBeenCalledWith('127.0.0.2');
		// the guard is up while the loop runs, the URL written at once
		expect(calls[0].preview).toEqual({ currently_updating: true, url: null });
		expect(calls[1].preview).toEqual({ currently_updating: true, url: created[0] });
		expect(created).toHaveLength(1);
		expect(revoked).toEqual([]);
		expect(await preview_of('d')).toEqual({ currently_updating: false, url: created[0] });
	});

	it.each([
		['a change starts the count again', [screen(1), screen(2)], 5, 7, 2],
		['an unchanged screen counts down, a change resets', [screen(1), screen(1), screen(2)], 5, 8, 2],
		['one iteration', [screen(1)], 1, 2, 1]
	])('%s', async (_, sequence, iterations, expected_calls, changes) => {
		await db.displays.put(display('d'));
		screens(...sequence);
		await run(refresh_preview('d', iterations));
		expect(calls).toHaveLength(expected_calls);
		expect(created).toHaveLength(changes);
		// every replaced URL released, the newest kept
		expect(revoked).toEqual(created.slice(0, -1));
		expect(await preview_of('d')).toEqual({ currently_updating: false, url: created.at(-1) });
	});

	it.each([
		['no screenshot', null],
		['an image that cannot be decoded', broken]
	])('ends with an empty preview on %s mid-loop', async (_, failure) => {
		await db.displays.put(display('d', { currently_updating: false, url: 'blob:old' }));
		screens(screen(1), screen(1), failure);
		await run(refresh_preview('d'));
		expect(calls).toHaveLength(3);
		expect(revoked).toEqual(['blob:old', created[0]]);
		expect(await preview_of('d')).toEqual(idle);
	});

	it('ends early, keeping its picture, once the card is far from the view', async () => {
		await db.displays.put(display('d'));
		take_screenshot.mockImplementation(async () => {
			calls.push({ at: 0, preview: await preview_of('d') });
			// scrolled away after the second screenshot
			if (calls.length === 2) visibility.near = false;
			return screen(calls.length);
		});
		try {
			await run(refresh_preview('d'));
		} finally {
			visibility.near = true;
		}
		expect(calls).toHaveLength(2);
		expect(revoked).toEqual([created[0]]);
		expect(await preview_of('d')).toEqual({ currently_updating: false, url: created[1] });
		// far from the start: no screenshot at all
		visibility.near = false;
		try {
			await run(refresh_preview('d'));
		} finally {
			visibility.near = true;
		}
		expect(calls).toHaveLength(2);
	});

	it('runs one loop per display: a second call returns at once', async () => {
		await db.displays.put(display('d'));
		screens(screen(1));
		const both = [refresh_preview('d'), refresh_preview('d')];
		const loop = run(Promise.all(both).then(() => {}));
		await run(refresh_preview('d'));
		await loop;
		expect(calls).toHaveLength(6);
		// and once it has ended, the next one runs
		await run(refresh_preview('d', 1));
		expect(calls).toHaveLength(8);
	});

	it('does nothing for a missing display', async () => {
		await run(refresh_preview('gone'));
		expect(take_screenshot).not.toHaveBeenCalled();
	});

	it('writes the preview alone: a status set meanwhile stays', async () => {
		await db.displays.put(display('d'));
		take_screenshot.mockImplementation(async () => {
			await db.displays.update('d', { status: 'app_offline', name: 'umbenannt' });
			return screen(1);
		});
		await run(refresh_preview('d', 1));
		expect(await db.displays.get('d')).toMatchObject({ status: 'app_offline', name: 'umbenannt' });
	});

	it('stops and releases its URL when the display is deleted mid-loop', async () => {
		await db.displays.put(display('d'));
		take_screenshot.mockImplementation(async () => {
			if (calls.push({ at: 0, preview: undefined }) === 2) await db.displays.delete('d');
			return screen(calls.length);
		});
		await run(refresh_preview('d'));
		expect(calls).toHaveLength(2);
		expect(revoked).toEqual(created);
		expect(await db.displays.get('d')).toBeUndefined();
	});
});

describe('card and pinned copies', () => {
	it('decodes each screenshot once and gives the card a copy as wide as the largest card, made on change only', async () => {
		await db.displays.put(display('d'));
		screens(screen(1), screen(1), screen(2));
		await run(refresh_preview('d'));
		expect(decoding.decoded).toBe(calls.length);
		expect(decoding.closed).toBe(calls.length);
		expect(decoding.scaled_widths).toEqual([card_preview_width(), card_preview_width()]);
		const { url } = (await preview_of('d'))!;
		expect(objects.get(url!)?.type).toBe('image/webp');
		expect(get(pinned_screenshot)).toBeNull();
	});

	it.each([
		[1, 285],
		[2, 569]
	])('sizes the copy for the largest card (160 × 284.4 px) at pixel ratio %d', (ratio, width) => {
		expect(card_preview_width(ratio)).toBe(width);
	});

	it('keeps the full screenshot of the pinned display alone, and releases it on change and unpin', async () => {
		await db.displays.bulkPut([display('d'), display('e')]);
		pinned_display_id.set('d');
		screens(screen(1), screen(2));
		await run(refresh_preview('d', 1));
		const held = get(pinned_screenshot)!;
		expect(held.display_id).toBe('d');
		expect(objects.get(held.url)?.type).toBe('image/png');
		// two changes: the first full picture was replaced and released
		expect(revoked.filter((url) => objects.get(url)?.type === 'image/png')).toHaveLength(1);

		// a loop of another display leaves the pinned picture alone
		await run(refresh_preview('e', 1));
		expect(get(pinned_screenshot)).toBe(held);

		pinned_display_id.set(null);
		expect(get(pinned_screenshot)).toBeNull();
		expect(revoked).toContain(held.url);
	});

	it('hands a display pinned mid-loop its full picture at the next screenshot, unchanged or not', async () => {
		await db.displays.put(display('d'));
		screens(screen(1));
		take_screenshot.mockImplementationOnce(async () => {
			calls.push({ at: 0, preview: undefined });
			return screen(1);
		});
		take_screenshot.mockImplementationOnce(async () => {
			calls.push({ at: 0, preview: undefined });
			pinned_display_id.set('d');
			return screen(1);
		});
		await run(refresh_preview('d', 2));
		expect(calls).toHaveLength(3);
		expect(get(pinned_screenshot)?.display_id).toBe('d');
		expect(created.filter((url) => objects.get(url)?.type === 'image/png')).toHaveLength(1);
	});

	it('drops the pinned picture when the screenshot fails', async () => {
		await db.displays.put(display('d'));
		pinned_display_id.set('d');
		screens(screen(1), null);
		await run(refresh_preview('d'));
		expect(get(pinned_screenshot)).toBeNull();
		expect(revoked.sort()).toEqual(created.sort());
	});
});

describe('reset_preview_states', () => {
	it('frees a guard and a URL left by an earlier page, so the preview refreshes again', async () => {
		await db.displays.bulkPut([
			display('d', { currently_updating: true, url: 'blob:dead' }),
			display('e', { currently_updating: false, url: 'blob:also-dead' })
		]);
		screens(screen(1));
		await run(refresh_preview('d'));
		expect(take_screenshot).not.toHaveBeenCalled();

		await reset_preview_states();
		expect(await preview_of('d')).toEqual(idle);
		expect(await preview_of('e')).toEqual(idle);
		expect(revoked.sort()).toEqual(['blob:also-dead', 'blob:dead']);

		await run(refresh_preview('d', 1));
		expect(calls).toHaveLength(2);
	});

	it('leaves a loop of this page alone', async () => {
		await db.displays.put(display('d'));
		screens(screen(1));
		const loop = refresh_preview('d', 1);
		while (vi.getTimerCount() === 0) await new Promise((resolve) => setImmediate(resolve));
		await reset_preview_states();
		expect(await preview_of('d')).toEqual({ currently_updating: true, url: created[0] });
		await run(loop);
	});
});
