import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { push } = vi.hoisted(() => ({ push: vi.fn() }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push, remove: vi.fn() } }));

import { get } from 'svelte/store';
import { cancel_download, download_file, largest_in_memory_bytes, stream_from_bytes } from './download';
import { transfer_states } from './transfer_meter';
import { stalled_message } from './stall';
import { add_display, clear_database, element, hold } from '$test_support/transfer_fakes';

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

const json = { 'content-type': 'application/json' };

// The agent's answers, by URL; the object URLs the page makes, by blob.
function agent(answer: (url: string) => Response | Promise<Response>) {
	const fetch = vi.fn(async (input: string | URL | Request) => answer(String(input)));
	vi.stubGlobal('fetch', fetch);
	return fetch;
}
const blobs: Blob[] = [];
beforeEach(() => {
	blobs.length = 0;
	vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
		blobs.push(blob as Blob);
		return `blob:http://localhost:8080/${blobs.length}`;
	});
	vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
});

describe('download_file', () => {
	it('fetches the file from the first online holder and saves it from an object URL of the page, named like the file', async () => {
		const key = await hold('a', element('/Neuer Ordner/', 'a#b.mp4'));
		await hold('b', element('/Neuer Ordner/', 'a#b.mp4'));
		const fetch = agent(() => new Response('the film', { headers: { 'content-type': 'video/mp4' } }));
		const { links, body } = fake_document();
		await download_file(key, ['a', 'b']);
		expect(fetch).toHaveBeenCalledWith('http://127.0.0.3:1323/api/file/Neuer%20Ordner/a%23b.mp4', expect.objectContaining({ cache: 'no-store' }));
		// Never a link to the agent: across origins it would replace the app window.
		expect(links).toEqual([
			expect.objectContaining({ href: 'blob:http://localhost:8080/1', download: 'a#b.mp4', rel: 'noopener', in_document: true })
		]);
		expect(await blobs[0].text()).toBe('the film');
		expect(body.children).toEqual([]);
		expect(push).not.toHaveBeenCalled();
	});

	it.each([
		['a missing file', () => new Response('{"description":"no such file"}', { status: 404, headers: json }), 'HTTP 404: no such file'],
		['a dead agent', () => Promise.reject(new TypeError('Failed to fetch')), 'keine Verbindung']
	])('saves nothing for %s and names the display', async (_, answer, error) => {
		const key = await hold('b', element('/', 'clip.mp4'));
		agent(answer);
		const { links } = fake_document();
		await download_file(key, ['b']);
		expect(links).toEqual([]);
		expect(push).toHaveBeenCalledWith(
			'error',
			'B: Fehler beim Dateidownload',
			`Datei: "clip.mp4"\nFehler: ${error}\nBildschirm-IP: 127.0.0.3`
		);
	});

	it('gives up on a display that sends nothing for 30 s', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		const key = await hold('b', element('/', 'clip.mp4'));
		const fetch = vi.fn(
			(_: unknown, init?: RequestInit) =>
				new Promise((_resolve, reject) =>
					init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
				)
		);
		vi.stubGlobal('fetch', fetch);
		const { links } = fake_document();
		const running = download_file(key, ['b']);
		await vi.waitFor(() => expect(fetch).toHaveBeenCalled());
		await vi.advanceTimersByTimeAsync(29_000);
		expect(push).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1_001);
		await running;
		vi.useRealTimers();
		expect(links).toEqual([]);
		expect(push).toHaveBeenCalledWith('error', 'B: Fehler beim Dateidownload', expect.stringContaining(stalled_message));
	});

	it.each([
		['a folder', element('/', 'Filme', 4096, 'inode/directory'), ['b']],
		['a file only an offline display holds', element('/', 'clip.mp4'), ['a']]
	])('refuses %s with a warning', async (_, file, holders) => {
		let key = '';
		for (const id of holders) key = await hold(id, file);
		const fetch = agent(() => new Response('x'));
		const { links } = fake_document();
		await download_file(key, ['a', 'b']);
		expect(links).toEqual([]);
		expect(fetch).not.toHaveBeenCalled();
		expect(console.warn).toHaveBeenCalledWith('Download cancelled: is folder');
	});

	describe('a large file', () => {
		// A save picker whose file collects what is written, and says whether it was kept or dropped.
		function fake_picker() {
			const written: Uint8Array[] = [];
			const file = { closed: false, aborted: false };
			const showSaveFilePicker = vi.fn(async () => ({
				createWritable: async () => {
					const stream = new WritableStream<Uint8Array>({
						write: (chunk) => void written.push(chunk),
						close: () => void (file.closed = true),
						abort: () => void (file.aborted = true)
					});
					return stream as unknown as FileSystemWritableFileStream;
				}
			}));
			vi.stubGlobal('window', { showSaveFilePicker });
			return { showSaveFilePicker, written, file };
		}

		it('goes straight into the picked file, never whole into memory, and counts its progress', async () => {
			const key = await hold('b', element('/', 'gross.mp4', stream_from_bytes));
			const picker = fake_picker();
			agent(() => new Response('the long film', { headers: { 'content-type': 'video/mp4' } }));
			const { links } = fake_document();
			await download_file(key, ['b']);
			expect(picker.showSaveFilePicker).toHaveBeenCalledWith({ suggestedName: 'gross.mp4' });
			expect(picker.written.map((chunk) => new TextDecoder().decode(chunk)).join('')).toBe('the long film');
			expect(picker.file.closed).toBe(true);
			expect(links).toEqual([]);
			expect(blobs).toEqual([]);
			expect(push).not.toHaveBeenCalled();
		});

		it('stops at "Abbrechen", drops the picked file and says so', async () => {
			const key = await hold('b', element('/', 'gross.mp4', stream_from_bytes));
			const picker = fake_picker();
			let more: ReadableStreamDefaultController<Uint8Array> | undefined;
			agent(
				() =>
					new Response(new ReadableStream<Uint8Array>({ start: (controller) => void (more = controller) }), {
						headers: { 'content-type': 'video/mp4' }
					})
			);
			fake_document();
			const running = download_file(key, ['b']);
			await vi.waitFor(() => expect(more).toBeDefined());
			more!.enqueue(new Uint8Array(1024));
			await vi.waitFor(() => expect(picker.written).toHaveLength(1));
			expect(cancel_download(key)).toBe(true);
			await running;
			expect(picker.file.aborted).toBe(true);
			expect(push).toHaveBeenCalledWith('info', 'Download abgebrochen', 'Datei: "gross.mp4"');
			expect(cancel_download(key)).toBe(false);
			await vi.waitFor(() => expect(get(transfer_states).has(key)).toBe(false));
		});

		it('is refused above 1 GB where the browser has no save picker', async () => {
			const key = await hold('b', element('/', 'riesig.mp4', largest_in_memory_bytes + 1));
			vi.stubGlobal('window', {});
			const fetch = agent(() => new Response('x'));
			await download_file(key, ['b']);
			expect(fetch).not.toHaveBeenCalled();
			expect(push).toHaveBeenCalledWith('error', 'Zu groß zum Herunterladen', expect.stringContaining('riesig.mp4'));
		});
	});
});
