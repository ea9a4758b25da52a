import { beforeEach, describe, expect, it, vi } from 'vitest';

const { api_request } = vi.hoisted(() => ({ api_request: vi.fn() }));
vi.mock('./request', () => ({ api_request, controller_api_base: 'http://127.0.0.1:8080/api' }));
vi.mock('$lib/stores/notifications', () => ({ notifications: { push: vi.fn() } }));

import { read_storage_path } from './info';
import { storage_file_path } from './storage';

describe('read_storage_path', () => {
	beforeEach(() => api_request.mockReset());

	it('asks the controller and shows the path it names', async () => {
		api_request.mockResolvedValue({ ok: true, http_code: 200, json: { storage_path: '/home/op/x/storage.json' } });
		expect(await read_storage_path()).toBe('/home/op/x/storage.json');
		expect(api_request).toHaveBeenCalledWith('http://127.0.0.1:8080/api/info');
	});

	it.each([
		['a failed request', { ok: false }],
		['an answer without a path', { ok: true, http_code: 200, json: {} }],
		['a path that is not text', { ok: true, http_code: 200, json: { storage_path: 7 } }],
		['an answer that is not JSON', { ok: true, http_code: 200, blob: new Blob() }]
	])('falls back to the usual place after %s', async (_, result) => {
		api_request.mockResolvedValue(result);
		expect(await read_storage_path()).toBe(storage_file_path);
	});
});
