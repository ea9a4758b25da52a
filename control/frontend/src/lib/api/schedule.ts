import { api_request, controller_api_base, json_request_init } from './request';

/** One group's state as the controller's schedule engine sees it. */
export interface GroupScheduleState {
	group_id: string;
	state: 'open' | 'closed';
	since: string | null;
	next_change: string | null;
	/** The plan's own next change, ignoring overrides; missing from a controller that does not report it. */
	plan_next_change?: string | null;
	next_action: 'wake' | 'shutdown' | 'blackout' | 'none';
	reason: 'week' | 'exception' | 'override';
	exception_label: string | null;
	override: { group_id: string; state: 'open' | 'closed'; until: string } | null;
}

export type ScheduleAction = 'wake' | 'shutdown' | 'blackout';
export type ScheduleResult = 'sent' | 'online' | 'not_up' | 'done' | 'unreachable' | 'skipped';

/** One entry of the engine's history. */
export interface ScheduleLogEntry {
	time: string;
	group_id: string;
	display_id: string;
	action: ScheduleAction;
	result: ScheduleResult;
	detail?: string;
	/** "page" for the window's own actions; absent for the opening hours'. */
	source?: string;
}

export interface ScheduleStatus {
	/** Whether the controller runs in service mode, so plans run without this window. */
	service: boolean;
	plans_valid: boolean;
	/** Enabled plans only. */
	groups: GroupScheduleState[];
	/** The newest 200 entries, newest first. */
	log: ScheduleLogEntry[];
}

function is_status(value: unknown): value is ScheduleStatus {
	if (typeof value !== 'object' || value === null) return false;
	const status = value as Record<string, unknown>;
	return typeof status.service === 'boolean' && Array.isArray(status.groups) && Array.isArray(status.log);
}

/** The engine's state and history; null when the controller did not answer (a failure is reported). */
export async function read_schedule_status(): Promise<ScheduleStatus | null> {
	const result = await api_request(`${controller_api_base}/schedule`, undefined, [], { timeout_ms: 10000 });
	return result.ok && is_status(result.json) ? result.json : null;
}

/** A shutdown sent from this page, for the controller's history. */
export interface PageShutdown {
	display_id: string;
	group_id: string;
}

/**
 * Puts the page's shutdowns into the controller's history, so a page started
 * again within minutes still knows which PCs are on their way down. Quiet:
 * the shutdown itself went out either way.
 */
export async function record_page_shutdowns(shutdowns: readonly PageShutdown[]): Promise<boolean> {
	const result = await api_request(`${controller_api_base}/history/shutdowns`, json_request_init('POST', { shutdowns }), [], {
		quiet: true,
		timeout_ms: 10000
	});
	return result.ok;
}
