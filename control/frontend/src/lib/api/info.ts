import { api_request, controller_api_base } from './request';
import { storage_file_path } from './storage';

/**
 * The real path of the file the controller keeps the display list in, as the
 * controller names it; the usual place when it cannot be asked (the failure
 * is reported by the request layer).
 */
export async function read_storage_path(): Promise<string> {
	const result = await api_request(`${controller_api_base}/info`);
	const path = (result.json as { storage_path?: unknown } | undefined)?.storage_path;
	return result.ok && typeof path === 'string' && path !== '' ? path : storage_file_path;
}
