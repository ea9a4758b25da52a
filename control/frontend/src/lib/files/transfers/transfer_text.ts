import { format_size } from '$lib/panels/file-explorer/file_row';
import type { FileTransferState } from './transfer_meter';

/** "1,4 GB": one decimal below ten, none above. */
function amount(bytes: number): string {
	const text = format_size(bytes, 1);
	const [value, unit] = text.split(' ');
	return Number(value.replace(',', '.')) >= 10 ? `${Math.round(Number(value.replace(',', '.')))} ${unit}` : text;
}

function time_left(seconds: number): string {
	if (seconds < 60) return `noch ${Math.max(1, Math.ceil(seconds))} s`;
	if (seconds < 3600) return `noch ${Math.ceil(seconds / 60)} min`;
	const hours = Math.floor(seconds / 3600);
	return `noch ${hours} h ${Math.ceil((seconds - hours * 3600) / 60)} min`;
}

/** A row's line: "57 % · 94 MB/s · noch 2 s"; the percentage alone until a rate is known. */
export function transfer_line(state: FileTransferState): string {
	const percent = state.total > 0 ? Math.min(99, Math.round((state.done / state.total) * 100)) : 0;
	if (state.rate <= 0) return `${percent} %`;
	return `${percent} % · ${amount(state.rate)}/s · ${time_left((state.total - state.done) / state.rate)}`;
}

/** The toolbar's line: "2 Übertragungen · 1,4 GB übrig". */
export function queue_line(states: Iterable<FileTransferState>): string {
	let count = 0;
	let left = 0;
	for (const state of states) {
		count++;
		left += Math.max(0, state.total - state.done);
	}
	return `${count} ${count === 1 ? 'Übertragung' : 'Übertragungen'} · ${amount(left)} übrig`;
}
