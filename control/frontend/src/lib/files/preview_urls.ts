// Previews are shown as data: URLs, made once per file version and kept for
// the page. An object URL would cost a synchronous call into the browser for
// every row scrolled into view (more than a millisecond each, measured while
// scrolling thousands of files) and would have to be revoked again.
const kept_previews = 1000;
const kept = new Map<string, Promise<string | null>>();

function data_url(preview: Blob): Promise<string | null> {
	return new Promise((resolve) => {
		const reader = new FileReader();
		reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : null);
		reader.onerror = () => {
			console.error('Preview could not be read', reader.error);
			resolve(null);
		};
		reader.readAsDataURL(preview);
	});
}

/** The URL that shows a file version's stored preview; the last thousand asked for are kept. */
export function preview_url(key: string, preview: Blob): Promise<string | null> {
	let url = kept.get(key);
	// Most recently asked last; the oldest go first.
	kept.delete(key);
	url ??= data_url(preview);
	kept.set(key, url);
	if (kept.size > kept_previews) kept.delete(kept.keys().next().value!);
	return url;
}
