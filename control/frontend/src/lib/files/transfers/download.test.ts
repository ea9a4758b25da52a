import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import { download_file } from './download';
import { add_display, clear_database, element, hold } from './test_fakes';

// Just enough of a document to see the link that the page clicks.
function fake_document(click: () => void = () => {}) {
	const links: Record<string, unknown>[] = [];
	const body = { children: [] as unknown[], append: (link: unknown) => body.children.push(link) };
	vi.stubGlobal('document', {
		body,
		createElement: () => {
			const link: Record<string, unknown> = {
				click: () => {
					link.in_document = body.children.includes(link);
					click();
				},
				remove: () => body.children.splice(body.children.indexOf(link), 1)
			};
			links.push(link);
			return link;
		}
	});
	return { links, body };
}

beforeEach(async () => {
	await clear_database();
	push.mockReset();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	await add_display('a', 'host_offline', '127.0.0.200');
	await add_display('b', 'app_online', '127.0.0.3');
});
afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('download_file', () => {
	it('clicks a link to the file on the first online holder, named like the file', async () => {
		const key = await hold('a', element('/Neuer Ordner/', 'a#b.mp4'));
		await hold('b', element('/Neuer Ordner/', 'a#b.mp4'));
		const { links, body } = fake_document();
		await download_file(key, ['a', 'b']);
		expect(links).toEqual([
			expect.objectContaining({
				href: 'http://127.0.0.3:1323/api/file/Neuer%20Ordner/a%23b.mp4',
				download: 'a#b.mp4',
				rel: 'noopener',
				in_document: true
			})
		]);
		expect(body.children).toEqual([]);
	});

	it.each([
		['a folder', element('/', 'Filme', 4096, 'inode/directory'), ['b']],
		['a file only an offline display holds', element('/', 'clip.mp4'), ['a']]
	])('refuses %s with a warning', async (_, file, holders) => {
		let key = '';
		for (const id of holders) key = await hold(id, file);
		const { links } = fake_document();
		await download_file(key, ['a', 'b']);
		expect(links).toEqual([]);
		expect(console.warn).toHaveBeenCalledWith('Download cancelled: is folder');
	});

	it('tells the operator when the link cannot be made', async () => {
		const key = await hold('b', element('/', 'clip.mp4'));
		fake_document(() => {
			throw new Error('blocked');
		});
		await download_file(key, ['b']);
		expect(push).toHaveBeenCalledWith(
			'error',
			'Fehler beim Dateidownload',
			'Datei: "clip.mp4", Bildschirm-IP: 127.0.0.3\nFehler: Error: blocked'
		);
	});
});
