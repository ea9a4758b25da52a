import type { DisplayStatus } from '$lib/api/status';

/** The text shown for a display's status; "???" until it has been probed. */
export function status_text(status: DisplayStatus | string | null | undefined): string {
	switch (status) {
		case 'app_online':
			return 'Online';
		case 'app_offline':
			return 'Lädt';
		case 'host_offline':
			return 'Offline';
		default:
			return '???';
	}
}

/** What the probe saw behind a status, for the label's tooltip. */
export function status_meaning(status: DisplayStatus | string | null | undefined): string {
	switch (status) {
		case 'app_online':
			return 'PC und Anzeigeprogramm antworten';
		case 'app_offline':
			return 'PC antwortet, Anzeigeprogramm noch nicht erreichbar';
		case 'host_offline':
			return 'PC antwortet nicht';
		default:
			return 'Noch nicht geprüft';
	}
}

const two_digits = (n: number) => String(n).padStart(2, '0');

/** The label's tooltip: what was seen and, once a probe has answered, when (local time). */
export function status_tooltip(status: DisplayStatus | string | null | undefined, probed_at: Date | undefined): string {
	const meaning = status_meaning(status);
	if (probed_at === undefined) return meaning;
	const time = [probed_at.getHours(), probed_at.getMinutes(), probed_at.getSeconds()].map(two_digits).join(':');
	return `${meaning}\nLetzte Prüfung: ${time}`;
}

// The label sits on a dark patch of its own: no shade of these colours is
// readable on both the light selected card and the mid-grey unselected one.
const status_colours: Record<DisplayStatus, string> = {
	app_online: 'text-green-400',
	app_offline: 'text-amber-400',
	host_offline: 'text-red-400'
};
const unknown_colour = 'text-stone-300';

/** The patch behind the label, on any card or header. */
export const status_patch = 'rounded-md bg-stone-800 px-1.5';

export function status_colour(status: DisplayStatus | string | null | undefined): string {
	return status && Object.hasOwn(status_colours, status) ? status_colours[status as DisplayStatus] : unknown_colour;
}
