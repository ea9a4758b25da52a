import { watch_reach } from '$lib/api/reach';
import { get } from 'svelte/store';
import { get_displays, type DisplayRecord } from '$lib/db';
import { selected_display_ids } from '$lib/stores/displays';
import { notifications } from '$lib/stores/notifications';
import { run_on_selected_displays, type DisplayAction } from './for_each_selected_display';

export const not_reached_prefix = 'Nicht erreicht: ';
export const skipped_prefix = 'Übersprungen (Offline): ';
export const unanswered_text = 'Keine Antwort';

export interface ReachNoticeText {
	type: 'info' | 'error';
	title: string;
	message: string;
	/** The calm note is grey, apart from the blue of other news. */
	className?: string;
}

const calm_note_class = 'bg-stone-700!';

/**
 * What to say after an action, each display named once: displays skipped
 * because the list shows them Offline in a calm note (that is expected, not
 * a fault), those that did not answer in an error. Empty when every display
 * was tried and answered.
 */
export function not_reached_notices(
	skipped: readonly DisplayRecord[],
	unanswered: readonly DisplayRecord[]
): ReachNoticeText[] {
	const names = (displays: readonly DisplayRecord[]) => displays.map((display) => display.name).join(', ');
	const silent = unanswered.filter((display) => !skipped.some((other) => other.id === display.id));
	const notices: ReachNoticeText[] = [];
	if (skipped.length > 0) {
		notices.push({ type: 'info', title: skipped_prefix + names(skipped), message: '', className: calm_note_class });
	}
	if (silent.length > 0) notices.push({ type: 'error', title: not_reached_prefix + names(silent), message: unanswered_text });
	return notices;
}

/** Shows what not_reached_notices has to say. */
export function show_reach_notices(skipped: readonly DisplayRecord[], unanswered: readonly DisplayRecord[]): void {
	for (const notice of not_reached_notices(skipped, unanswered)) {
		notifications.push(notice.type, notice.title, notice.message, notice.className);
	}
}

/**
 * Follows one action on the selected displays from its first request to its
 * end, and then says once which of them were skipped as Offline
 * ("Übersprungen (Offline): Saal") or did not answer ("Nicht erreicht: Foyer").
 */
export class ReachNotice {
	readonly #watch = watch_reach();
	readonly #skipped = new Map<string, DisplayRecord>();
	readonly #tried = new Map<string, DisplayRecord>();

	/** Displays left out because they are known to be off. */
	skipped(displays: readonly DisplayRecord[]): void {
		for (const display of displays) this.#skipped.set(display.id, display);
	}

	/** Displays that requests went to. */
	tried(displays: readonly DisplayRecord[]): void {
		for (const display of displays) this.#tried.set(display.id, display);
	}

	/** Ends the watch and shows the notice, if there is anything to say. */
	finish(): void {
		this.#watch.stop();
		const unanswered = [...this.#tried.values()].filter(
			(display) => this.#watch.unanswered.has(display.ip) && !this.#skipped.has(display.id)
		);
		show_reach_notices([...this.#skipped.values()], unanswered);
	}
}

/**
 * Runs an action on displays and gives its notice once it has ended: `run`
 * names the displays it tried and skipped on the notice it is given.
 */
export async function with_reach_notice<T>(run: (notice: ReachNotice) => Promise<T>): Promise<T> {
	const notice = new ReachNotice();
	try {
		return await run(notice);
	} finally {
		notice.finish();
	}
}

/**
 * run_on_selected_displays with the notice: resolves once the selected
 * displays have been looked up; the notice follows when every action ended.
 * With `only`, the other selected displays are neither acted on nor named.
 */
export function act_on_selected_displays(
	action: DisplayAction,
	update_preview = true,
	skip_offline = true,
	only?: readonly string[]
): Promise<void> {
	const wanted = (display: DisplayRecord) => only === undefined || only.includes(display.id);
	const notice = new ReachNotice();
	const run = run_on_selected_displays((display) => (wanted(display) ? action(display) : undefined), update_preview, skip_offline);
	void run.finished
		.then(({ acted, skipped }) => {
			notice.tried(acted.filter(wanted));
			notice.skipped(skipped.filter(wanted));
		})
		.finally(() => notice.finish());
	return run.looked_up;
}

/**
 * For actions that pick their displays among the selected ones themselves
 * (the explorer's): the notice names the selected displays that did not
 * answer while the action ran (or those given: the displays a dialog
 * captured when it opened).
 */
export async function notice_unreached<T>(
	run: () => Promise<T>,
	display_ids: readonly string[] = get(selected_display_ids)
): Promise<T> {
	return with_reach_notice(async (notice) => {
		notice.tried((await get_displays([...display_ids])).filter((display) => display !== null));
		return run();
	});
}
