import { describe, expect, it } from 'vitest';
import { agent_file_path } from './paths';

describe('agent_file_path', () => {
	it.each([
		['/', false, '/file/'],
		['/', true, '/file/preview/'],
		['/Neuer Ordner//a#b.png', true, '/file/preview/Neuer%20Ordner/a%23b.png'],
		['/Fotos/', false, '/file/Fotos'],
		["/a?b&c=d/-_.!~*'()", false, "/file/a%3Fb%26c%3Dd/-_.!~*'()"],
		['/Grüße/100%.pdf', false, '/file/Gr%C3%BC%C3%9Fe/100%25.pdf']
	])('%s (preview %s) gives %s', (path, preview, expected) => {
		expect(agent_file_path(path, preview)).toBe(expected);
	});
});
