import { agent_shell_command } from '$lib/api';
import { build_display_id_groups } from '$lib/db';
import { for_each_selected_display } from '$lib/panels/display-list/for_each_selected_display';
import { display_order, finished_result, place_result, running_result, type ShellResult } from './shell_results';

/** A command that has not answered after this long shows "Keine Antwort". */
export const shell_timeout_ms = 60_000;

/**
 * The results of the last command the dialog ran. A new run replaces them;
 * answers that belong to an earlier run are dropped. A run that is aborted
 * (or replaced) frees its connections at once: the browser has only six per
 * display, and a hanging command would hold one of them.
 */
export class ShellRun {
	results = $state<ShellResult[]>([]);
	/** True once a run has looked up its displays; before, there is nothing to list. */
	started = $state(false);
	#run = 0;
	#abort: AbortController | null = null;

	/** True while a display of the last run has not answered. */
	get running(): boolean {
		return this.results.some((result) => result.state === 'running');
	}

	/** Runs the command, as typed, on every reachable selected display side by side. */
	async run(command: string): Promise<void> {
		this.abort();
		const run = ++this.#run;
		const abort = new AbortController();
		this.#abort = abort;
		this.results = [];
		const order = display_order(await build_display_id_groups());
		if (run !== this.#run) return;
		await for_each_selected_display(async (display) => {
			if (run !== this.#run) return;
			const pending = running_result(display.id, display.name, order.get(display.id) ?? Infinity);
			this.results = place_result(this.results, pending);
			// The reply is shown, not judged: a failing command is a result here.
			const reply = await agent_shell_command(display.ip, command, { signal: abort.signal, timeout_ms: shell_timeout_ms });
			if (run !== this.#run) return;
			this.results = place_result(this.results, finished_result(pending, reply));
		});
		if (run === this.#run) this.started = true;
	}

	/** Stops the displays still running; their results say "Abgebrochen", the others stay. */
	abort(): void {
		this.#abort?.abort();
		this.#abort = null;
	}
}

/** The one run of the page: its results stay until the next run, also while the dialog is closed. */
export const shell_run = new ShellRun();
