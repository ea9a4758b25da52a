import { writable, type Readable } from 'svelte/store';

export interface Box {
	left: number;
	top: number;
	right: number;
	bottom: number;
}

// The windows of the dialogs open right now, where they are on screen: the
// toasts keep clear of them.
const windows = new Map<HTMLElement, Box>();
const boxes = writable<Box[]>([]);

export const open_dialog_boxes: Readable<Box[]> = { subscribe: boxes.subscribe };

function measure(): void {
	for (const element of windows.keys()) {
		const { left, top, right, bottom } = element.getBoundingClientRect();
		windows.set(element, { left, top, right, bottom });
	}
	boxes.set([...windows.values()]);
}

/** Svelte action for a dialog's window: its place counts for as long as it is shown. */
export function track_dialog_window(element: HTMLElement): { destroy: () => void } {
	windows.set(element, { left: 0, top: 0, right: 0, bottom: 0 });
	measure();
	const resized = new ResizeObserver(measure);
	resized.observe(element);
	window.addEventListener('resize', measure);
	return {
		destroy() {
			resized.disconnect();
			window.removeEventListener('resize', measure);
			windows.delete(element);
			boxes.set([...windows.values()]);
		}
	};
}
