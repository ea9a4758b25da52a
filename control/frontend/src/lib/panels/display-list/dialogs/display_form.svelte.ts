import { probe_display } from '$lib/api';
import type { DisplayStatus } from '$lib/api/status';
import { add_display, edit_display, type DisplayRecord } from '$lib/db';
import { on_display_added } from '../polling';

/** One field of the form, bound both ways to a validated input. */
export interface FormField {
	valid: boolean;
	value: string;
}

/**
 * The add/edit display dialog's fields. Every opening sets them afresh; the
 * inputs re-check them as soon as the dialog body is drawn.
 */
export class DisplayForm {
	name = $state<FormField>({ valid: false, value: '' });
	ip = $state<FormField>({ valid: false, value: '' });
	mac = $state<FormField>({ valid: false, value: '' });
	wake_address = $state<FormField>({ valid: true, value: '' });
	/** The group a new display goes into; null: the first. */
	group_id = $state<string | null>(null);

	readonly all_valid = $derived(this.name.valid && this.ip.valid && this.mac.valid && this.wake_address.valid);

	reset(): void {
		this.name = { valid: false, value: '' };
		this.ip = { valid: false, value: '' };
		this.mac = { valid: false, value: '' };
		this.wake_address = { valid: true, value: '' };
		this.group_id = null;
	}

	/** A stored display passed the checks when it was saved. */
	fill(display: Pick<DisplayRecord, 'name' | 'ip' | 'mac' | 'wake_address'>): void {
		this.name = { valid: true, value: display.name ?? '' };
		this.ip = { valid: true, value: display.ip ?? '' };
		this.mac = { valid: true, value: display.mac ?? '' };
		this.wake_address = { valid: true, value: display.wake_address ?? '' };
	}
}

/** What submitting calls; tests put stand-ins here. */
export interface DisplayWriters {
	probe_display: (ip: string) => Promise<DisplayStatus | null>;
	add_display: (
		ip: string,
		mac: string | null,
		name: string,
		status: DisplayStatus | null,
		wake_address: string | null,
		group_id: string | null
	) => Promise<string | null>;
	edit_display: (id: string, ip: string, mac: string | null, name: string, wake_address: string | null) => Promise<unknown>;
	on_display_added: (id: string, status: DisplayStatus | null) => Promise<void>;
}

const registry_writers: DisplayWriters = { probe_display, add_display, edit_display, on_display_added };

/**
 * Saves the form: edits the display `editing_id`, or, when adding, probes the
 * address first so the new card starts with a real state. The dialog closes
 * before the writes; invalid input changes nothing and keeps it open.
 */
export async function submit_display_form(
	form: Pick<DisplayForm, 'name' | 'ip' | 'mac' | 'wake_address' | 'all_valid'> & { group_id?: string | null },
	editing_id: string | null,
	close: () => void,
	writers: DisplayWriters = registry_writers
): Promise<void> {
	if (!form.all_valid) return;
	close();
	const name = form.name.value.trim();
	const ip = form.ip.value.trim();
	const mac = form.mac.value.trim() || null;
	const wake_address = form.wake_address.value.trim() || null;
	if (editing_id !== null) {
		await writers.edit_display(editing_id, ip, mac, name, wake_address);
		return;
	}
	const status = await writers.probe_display(ip);
	const id = await writers.add_display(ip, mac, name, status, wake_address, form.group_id ?? null);
	if (id !== null) await writers.on_display_added(id, status);
}
