export type CheckAnswer = [valid: boolean, message: string];
/** Gets the text trimmed at both ends; may answer at once or later. */
export type CheckFunction = (value: string) => CheckAnswer | Promise<CheckAnswer>;
export type EnterMode = 'focus_next' | 'submit' | 'none';

/**
 * Runs one check and hands its answer on when it arrives. Checks may overlap
 * (a slow lookup, then another keystroke); every answer is applied as it
 * arrives, so the one that finishes last stands.
 */
export async function run_check(
	check: CheckFunction,
	value: string,
	apply: (valid: boolean, message: string) => void
): Promise<void> {
	let answer: CheckAnswer;
	try {
		answer = await check(value.trim());
	} catch (error) {
		console.error('input check failed', error);
		return;
	}
	apply(answer[0], answer[1]);
}

export function ring_classes(has_check: boolean, valid: boolean): string {
	if (!has_check) return '';
	return valid
		? 'focus-within:inset-ring-2 focus-within:inset-ring-green-400'
		: 'inset-ring-2 inset-ring-red-400';
}

export type EnterAction = 'ignore' | 'focus_next' | 'submit';

/** What a key press does; anything but an Enter on a valid value is left alone. */
export function enter_action(key: string, valid: boolean, mode: EnterMode, has_enter_function: boolean): EnterAction {
	if (key !== 'Enter' || !valid) return 'ignore';
	if (mode === 'focus_next') return 'focus_next';
	if (mode === 'submit' && has_enter_function) return 'submit';
	return 'ignore';
}

/** The element after `current` in document order, or null at the end. */
export function next_in_order<T>(elements: readonly T[], current: T): T | null {
	const index = elements.indexOf(current);
	return index >= 0 && index + 1 < elements.length ? elements[index + 1] : null;
}
