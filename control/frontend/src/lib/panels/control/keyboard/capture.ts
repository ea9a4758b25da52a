import type { KeyboardInput } from '$lib/api';
import { key_label, key_name } from './key_table';

/** The parts of a browser key event that capture looks at. */
export interface CapturedKeyEvent {
	type: 'keydown' | 'keyup';
	code: string;
	repeat: boolean;
}

/**
 * What to do with one key event:
 * - "pass": not ours; the event takes its usual course.
 * - "swallow": ours but nothing to send; its default action is suppressed all
 *   the same, so a held Tab or Escape can't move the focus or close the dialog.
 * - "send": suppress it, show it in the history ("↓ H" pressed, "↑ H" released) and send `input`.
 */
export type KeyDecision =
	| { kind: 'pass' }
	| { kind: 'swallow' }
	| { kind: 'send'; input: KeyboardInput; history_text: string };

const pass: KeyDecision = { kind: 'pass' };
const swallow: KeyDecision = { kind: 'swallow' };

/**
 * The key state of one capture field: whether it captures, and which keys
 * went down during capture and have not come up yet, in pressing order.
 */
export class KeyCapture {
	active = false;
	readonly held_keys: string[] = [];

	handle(event: CapturedKeyEvent): KeyDecision {
		if (!this.active) return pass;
		const name = key_name(event.code);
		if (name === null) return pass;
		const held = this.held_keys.indexOf(event.code);
		if (event.type === 'keydown') {
			// Auto-repeat of a key that is down already.
			if (held !== -1) return swallow;
			this.held_keys.push(event.code);
			// The first repeat of a key that was down before capture began: its
			// press happened outside capture, but its release will be sent.
			if (event.repeat) return swallow;
		} else {
			if (held === -1) return pass;
			this.held_keys.splice(held, 1);
		}
		const action = event.type === 'keydown' ? 'press' : 'release';
		return {
			kind: 'send',
			input: { key: name, action },
			history_text: `${action === 'press' ? '↓' : '↑'} ${key_label(event.code)}`
		};
	}

	/** Ends capture: the releases of all held keys, the last pressed first. */
	end(): KeyboardInput[] {
		this.active = false;
		const releases = this.held_keys
			.map((code): KeyboardInput => ({ key: key_name(code) ?? code, action: 'release' }))
			.reverse();
		this.held_keys.length = 0;
		return releases;
	}
}
