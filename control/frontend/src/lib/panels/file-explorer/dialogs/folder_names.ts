import { get } from 'svelte/store';
import type { CheckAnswer } from '$lib/components/input/validation';
import { folder_contents } from '$lib/db/file_queries';
import { check_name } from '$lib/files/names';
import { selected_display_ids } from '$lib/stores/displays';
import { current_file_path } from '$lib/stores/files';

/**
 * Checks a name against the rules and the current folder as the selected
 * displays hold it now (the check runs again when the selection changes).
 * `own_name` is the entry being renamed: keeping its name is no clash.
 */
export async function check_in_current_folder(name: string, own_name?: string): Promise<CheckAnswer> {
	const elements = await folder_contents(get(current_file_path), get(selected_display_ids));
	return check_name(
		name,
		elements.map((element) => element.name).filter((taken) => taken !== own_name)
	);
}
