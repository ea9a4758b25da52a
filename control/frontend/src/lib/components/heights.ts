import { get, writable } from 'svelte/store';

// Zoom levels of the lists, in spacing units of the style sheet (h-10 … h-40).
export const height_scales = {
	display: { min: 15, max: 40, step: 5, initial: 25 },
	file: { min: 10, max: 20, step: 5, initial: 10 }
} as const;

export type HeightScale = keyof typeof height_scales;
export type Heights = Record<HeightScale, number>;
export type HeightDirection = 1 | -1;

export const current_height = writable<Heights>({
	display: height_scales.display.initial,
	file: height_scales.file.initial
});

/** The value one step away, or 0 when that leaves the scale's range. */
export function next_height(scale: HeightScale, heights: Heights, direction: HeightDirection): number {
	const { min, max, step } = height_scales[scale];
	const value = heights[scale] + direction * step;
	return value >= min && value <= max ? value : 0;
}

/** Moves the scale of `current_height` one step; at either end it stays. */
export function step_height(scale: HeightScale, direction: HeightDirection): void {
	const value = next_height(scale, get(current_height), direction);
	if (value === 0) return;
	current_height.update((heights) => ({ ...heights, [scale]: value }));
}
