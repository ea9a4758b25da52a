/** A decoded screenshot: drawn as often as needed, decoded only once. */
export interface DecodedImage {
	readonly width: number;
	readonly height: number;
	/** Stretched onto a size × size canvas, its pixels row by row as RGBA bytes. */
	pixels(size: number): Uint8ClampedArray | null;
	/** A compressed copy `width` pixels wide (never wider than the image), its aspect kept. */
	scaled(width: number): Promise<Blob | null>;
	close(): void;
}

// Lossy, but at card size the eye can't tell it from a PNG of the same
// drawing, which has three times the bytes.
const scaled_type = 'image/webp';
const scaled_quality = 0.9;

/** Null when the bytes are no image the browser can decode. */
export async function decode_image(image: Blob): Promise<DecodedImage | null> {
	let bitmap: ImageBitmap;
	try {
		bitmap = await createImageBitmap(image);
	} catch {
		return null;
	}
	return {
		width: bitmap.width,
		height: bitmap.height,
		pixels(size) {
			const canvas = new OffscreenCanvas(size, size);
			// Read back at once: a CPU-backed canvas spares the GPU round trip.
			const context = canvas.getContext('2d', { willReadFrequently: true });
			if (context === null) return null;
			context.drawImage(bitmap, 0, 0, size, size);
			return context.getImageData(0, 0, size, size).data;
		},
		async scaled(width) {
			const w = Math.max(1, Math.min(Math.round(width), bitmap.width));
			const h = Math.max(1, Math.round((bitmap.height * w) / bitmap.width));
			const canvas = new OffscreenCanvas(w, h);
			const context = canvas.getContext('2d');
			if (context === null) return null;
			context.imageSmoothingQuality = 'high';
			context.drawImage(bitmap, 0, 0, w, h);
			return canvas.convertToBlob({ type: scaled_type, quality: scaled_quality });
		},
		close() {
			bitmap.close();
		}
	};
}

/**
 * Decodes an image and draws it stretched onto a size × size off-screen
 * canvas; returns its pixels row by row as RGBA bytes, or null when the
 * bytes are no image the browser can decode.
 */
export async function read_canvas_pixels(image: Blob, size: number): Promise<Uint8ClampedArray | null> {
	const decoded = await decode_image(image);
	if (decoded === null) return null;
	try {
		return decoded.pixels(size);
	} finally {
		decoded.close();
	}
}
