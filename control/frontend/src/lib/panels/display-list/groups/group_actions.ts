// What the group menus do to groups and their plans: the plan changes go
// through the page's copy of "schedules", which the storage saver writes;
// the controller's state is read again once the save is through.

import { delete_empty_group } from '$lib/db';
import { with_override, with_plan, without_group, type Plan } from '$lib/schedules/schedule_document';
import { refresh_schedule_status } from '$lib/schedules/schedule_status';
import { change_schedules } from '$lib/schedules/schedules_store';
import { storage_saver } from '$lib/storage';

/** What the list's and the groups' menus ask the page to open. */
export type GroupDialogRequest =
	| { kind: 'new_group' }
	| { kind: 'rename'; group_id: string; name: string }
	| { kind: 'schedule'; group_id: string; name: string }
	| { kind: 'override'; group_id: string; name: string; wanted: 'open' | 'closed' }
	| { kind: 'history' }
	| { kind: 'move'; display_ids: string[] }
	| { kind: 'import' };

// The controller reads the document at once after the write; its answer may
// lag a moment behind, so it is read twice.
const second_read_ms = 1500;

async function refresh_after_save(): Promise<void> {
	await storage_saver.settled();
	await refresh_schedule_status();
	setTimeout(() => void refresh_schedule_status(), second_read_ms);
}

export function save_plan(plan: Plan): Promise<void> {
	change_schedules((schedules) => with_plan(schedules, plan));
	return refresh_after_save();
}

/** Holds the group open or closed against its plan until `until` (ISO with offset). */
export function override_now(group_id: string, wanted: 'open' | 'closed', until: string): Promise<void> {
	change_schedules((schedules) => with_override(schedules, group_id, { state: wanted, until }));
	return refresh_after_save();
}

export function resume_plan(group_id: string): Promise<void> {
	change_schedules((schedules) => with_override(schedules, group_id, null));
	return refresh_after_save();
}

/** Deletes an empty group with its plan and overrides. */
export async function delete_group(group_id: string): Promise<void> {
	if (!(await delete_empty_group(group_id))) return;
	change_schedules((schedules) => without_group(schedules, group_id));
	await refresh_after_save();
}
