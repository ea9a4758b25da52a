/**
 * Decodes an image and draws it stretched onto a size × size off-screen
 * canvas; returns its pixels row by row as RGBA bytes, or null when the
 * bytes are no image the browser can decode.
 */
export async function read_canvas_pixels(image: Blob, size: number): Promise<Uint8ClampedArray | null> {
	let bitmap: ImageBitmap;
	try {
		bitmap = await createImageBitmap(image);
	} catch {
		return null;
	}
	try {
		const canvas = new OffscreenCanvas(size, size);
		// Read back at once: a CPU-backed canvas spares the GPU round trip.
		const context = canvas.getContext('2d', { willReadFrequently: true });
		if (context === null) return null;
		context.drawImage(bitmap, 0, 0, size, size);
		return context.getImageData(0, 0, size, size).data;
	} finally {
		bitmap.close();
	}
}
