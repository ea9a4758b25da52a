import { liveQuery } from 'dexie';
import { db } from '$lib/db/database';
import { notifications } from '$lib/stores/notifications';

/** The name a failure toast gives an address that no registered display has. */
export const unknown_display_name = 'Unbekannter Bildschirm';

/** What a failed request to a display says when its caller gave no sentence of its own. */
export const request_failed_sentence = 'Die Anfrage an den Bildschirm ist fehlgeschlagen.';
export const unexpected_failure_sentence = 'Die Anfrage an den Bildschirm ist mit einem unerwarteten Fehler abgebrochen.';
export const shell_failed_sentence = 'Der Befehl auf dem Bildschirm ist fehlgeschlagen.';

// Address → names of the registered displays there, kept by a live query
// once the page has started it: failures are reported the moment they
// happen, without waiting for the browser database.
let names_by_ip = new Map<string, string>();

/** Takes the registered displays as they are now. */
export function set_known_displays(displays: readonly { ip: string; name: string }[]): void {
	const names = new Map<string, string[]>();
	for (const { ip, name } of displays) names.set(ip, [...(names.get(ip) ?? []), name]);
	names_by_ip = new Map([...names].map(([ip, list]) => [ip, list.sort().join(', ')]));
}

/** Keeps the names up to date with the display list from now on. */
export function keep_display_names(): void {
	liveQuery(() => db.displays.toArray()).subscribe({
		next: set_known_displays,
		error: (error: unknown) => console.error('Display names not read', error)
	});
}

/**
 * The names of the displays at this address, as the cards show them: the
 * operator never sees addresses on the cards, so toasts go by name.
 */
export function display_names_at(ip: string): string {
	return names_by_ip.get(ip) ?? unknown_display_name;
}

/** The detail line with a display's address: the only place a toast shows it. */
export function address_detail(ip: string): string {
	return `Bildschirm-IP: ${ip}`;
}

/**
 * A failure on one display, as the operator reads it: the display's name and
 * a German sentence as the title, then the details (file, what the display
 * or the shell said, its address), one per line. Empty details are left out.
 */
export function notify_display_failure(display_name: string, sentence: string, details: readonly string[]): void {
	notifications.push(
		'error',
		`${display_name}: ${sentence}`,
		details.filter((line) => line.trim() !== '').join('\n')
	);
}

/** The toast's lines below its title: the display's own words first, the address last. */
export function display_failure_details(lines: readonly string[], ip: string): string {
	return [...lines.filter((line) => line.trim() !== ''), address_detail(ip)].join('\n');
}

/** One toast "Foyer: <sentence>", with the details and the address below it. */
export function report_display_failure(ip: string, sentence: string, lines: readonly string[] = []): void {
	notify_display_failure(display_names_at(ip), sentence, [...lines, address_detail(ip)]);
}
