import { describe, expect, it, vi } from 'vitest';
import { backdrop_clicks, request_close } from './dialog';

describe('dialog close request', () => {
	it.each([
		[true, true, 1],
		[true, false, 0],
		[false, true, 0],
		[false, false, 0]
	])('open %s, closable %s: close_function called %i times', (open, closable, calls) => {
		const close_function = vi.fn();
		request_close({ open, closable }, close_function);
		expect(close_function).toHaveBeenCalledTimes(calls);
	});
});

describe('backdrop clicks', () => {
	const backdrop = {} as EventTarget;
	const inside = {} as EventTarget;
	const on = (target: EventTarget) => ({ target, currentTarget: backdrop });

	// Where the press began and ended; the click then goes to their common
	// ancestor, the backdrop, unless both were inside the window (whose clicks
	// never reach the backdrop).
	it.each([
		['pressed and released beside the window', backdrop, backdrop, 1],
		['a selection dragged out of the window', inside, backdrop, 0],
		['a press beside the window released inside it', backdrop, inside, 0]
	])('%s: closes %i times', (_, press, release, closes) => {
		const close = vi.fn();
		const clicks = backdrop_clicks(close);
		clicks.pointerdown(on(press));
		clicks.pointerup(on(release));
		clicks.click(on(backdrop));
		expect(close).toHaveBeenCalledTimes(closes);
	});

	it('forgets the press after each click', () => {
		const close = vi.fn();
		const clicks = backdrop_clicks(close);
		clicks.pointerdown(on(backdrop));
		clicks.pointerup(on(backdrop));
		clicks.click(on(backdrop));
		// a click without a press of its own, as a script or assistive tool sends it
		clicks.click(on(backdrop));
		expect(close).toHaveBeenCalledTimes(1);
	});
});
