import { agent_shell_command, type api_result } from '$lib/api';
import { shell_quote } from '$lib/files/shell_quote';
import { notifications } from '$lib/stores/notifications';
import { mac_pattern } from '../patterns';
import type { FormField } from './display_form.svelte';

export const mac_not_found_sentence = 'Die MAC-Adresse wurde nicht gefunden.';

/**
 * The shell command that prints the MAC address of the network card that
 * carries `ip`: the interface holding exactly that IPv4 address, then its
 * hardware address from sysfs (a VLAN's name loses its "@parent" part).
 */
export function mac_reading_script(ip: string): string {
	return [
		`interface=$(ip -o -4 addr show to ${shell_quote(ip + '/32')} | awk '{ print $2; exit }')`,
		'&& [ -n "$interface" ]',
		'&& cat -- "/sys/class/net/${interface%%@*}/address"'
	].join(' ');
}

export type MacReading = { mac: string } | { problem: string };

// Loopback and some virtual cards report all zeros: no address to wake.
const no_address = /^(00[:-]){5}00$/;

/** The agent's answer to mac_reading_script as a MAC address, or why there is none. */
export function parse_mac_reading(ip: string, result: api_result): MacReading {
	if (!result.ok || result.json === null || typeof result.json !== 'object') {
		return { problem: `Der PC hat nicht geantwortet (${ip}).` };
	}
	const reply = result.json as { stdout?: unknown; stderr?: unknown; exitCode?: unknown };
	const stdout = typeof reply.stdout === 'string' ? reply.stdout.trim() : '';
	if (reply.exitCode === 0 && mac_pattern.test(stdout) && !no_address.test(stdout)) return { mac: stdout.toUpperCase() };
	const details = typeof reply.stderr === 'string' && reply.stderr.trim() !== '' ? `\n${reply.stderr.trim()}` : '';
	return { problem: `Keine Netzwerkkarte des PCs mit eigener MAC-Adresse trägt die Adresse ${ip}.${details}` };
}

/** Asks the display's agent for the MAC address of its card with address `ip`. */
export async function read_display_mac(ip: string): Promise<MacReading> {
	return parse_mac_reading(ip, await agent_shell_command(ip, mac_reading_script(ip)));
}

/**
 * "MAC vom PC übernehmen": fills the MAC field from the display at `ip`, or
 * says why it can't, naming the display.
 */
export async function take_mac_from_display(
	mac: FormField,
	display_name: string,
	ip: string,
	read: (ip: string) => Promise<MacReading> = read_display_mac
): Promise<void> {
	const reading = await read(ip);
	if ('mac' in reading) {
		mac.value = reading.mac;
		mac.valid = true;
		return;
	}
	notifications.push('error', `${display_name}: ${mac_not_found_sentence}`, reading.problem);
}
