// Display paths may hold blanks, "#", "?" and other characters that would
// change the meaning of a URL, so every segment is encoded on its own.
export function agent_file_path(path: string, preview = false): string {
	const encoded = path
		.split('/')
		.filter((piece) => piece !== '')
		.map(encodeURIComponent)
		.join('/');
	return (preview ? '/file/preview/' : '/file/') + encoded;
}
