import { notifications } from '$lib/stores/notifications';

/**
 * A failure on one display, as the operator reads it: the display's name and
 * a German sentence as the title, then the details (file, what the display
 * or the shell said, its address), one per line. Empty details are left out.
 */
export function notify_display_failure(display_name: string, sentence: string, details: readonly string[]): void {
	notifications.push(
		'error',
		`${display_name}: ${sentence}`,
		details.filter((line) => line !== '').join('\n')
	);
}

/** The detail line with a display's address. */
export function address_detail(ip: string): string {
	return `Bildschirm-IP: ${ip}`;
}
