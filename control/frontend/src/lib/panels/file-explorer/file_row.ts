import type { FileOnDisplayRecord, FileRecord } from '$lib/db';
import { folder_type, type FileType } from '$lib/files/file_types';
import { clock, same_day, two } from '$lib/date_text';

const size_units = ['B', 'KB', 'MB', 'GB', 'TB'];

/**
 * A size as about three significant digits and its unit ("1,50 KB"), or
 * with a fixed number of decimals. Beyond the last unit the number of TB
 * simply grows.
 */
export function format_size(size: number, digits?: number): string {
	if (size === 0) return '0 B';
	// Counted rather than taken from logarithms, whose rounding could put an
	// exact power of 1024 a hair below its unit.
	let index = 0;
	while (index < size_units.length - 1 && size >= 1024 ** (index + 1)) index++;
	const value = size / 1024 ** index;
	const decimals = digits ?? Math.max(0, 2 - Math.floor(Math.log10(value)));
	return `${round_half_up(value, decimals)} ${size_units[index]}`.replace('.', ',');
}

// toFixed rounds the binary value (1.125 is exact, 1.005 is not), so the
// half is decided on the decimal digits instead.
function round_half_up(value: number, decimals: number): string {
	const scaled = Number(`${value}e${decimals}`);
	if (!Number.isFinite(scaled)) return value.toFixed(decimals);
	return (Math.round(scaled) / 10 ** decimals).toFixed(decimals);
}

/** "05.03.2024 09:07" in local time. */
export function long_date(date: Date): string {
	return `${two(date.getDate())}.${two(date.getMonth() + 1)}.${date.getFullYear()} ${clock(date)}`;
}

/** "09:07" for a time today, "05.03.24" for any other day. */
export function short_date(date: Date, now: Date): string {
	if (same_day(date, now)) return clock(date);
	return `${two(date.getDate())}.${two(date.getMonth() + 1)}.${two(date.getFullYear() % 100)}`;
}

export interface DateText {
	/** The row's visible text. */
	short: string;
	/** Its tooltip. */
	long: string;
}

function date_in_form(dates: Map<string, Date>, form: (date: Date) => string, differing: string): string {
	const written = [...dates].map(([name, date]) => [name, form(date)] as const);
	if (written.length === 0) return '';
	if (written.every(([, text]) => text === written[0][1])) return written[0][1];
	return differing === 'lines' ? written.map(([name, text]) => `${name}: ${text}`).join('\n') : differing;
}

/** The date field of a row from the creation dates (display name → date), each form compared on its own. */
export function date_text(dates: Map<string, Date>, now: Date): DateText {
	return {
		short: date_in_form(dates, (date) => short_date(date, now), 'versch.'),
		long: date_in_form(dates, long_date, 'lines')
	};
}

export interface LoadingSummary {
	is_loading: boolean;
	total_percentage: number;
}

/** How far the transfers of a file stand over the presence records of the selected displays. */
export function loading_summary(records: readonly Pick<FileOnDisplayRecord, 'loading_data'>[]): LoadingSummary {
	// No record yet: the list has not caught up with a change of selection.
	if (records.length === 0) return { is_loading: true, total_percentage: 0 };
	let total = 0;
	for (const record of records) total += record.loading_data?.percentage ?? 100;
	return {
		is_loading: records.some((record) => record.loading_data !== null),
		total_percentage: total / records.length
	};
}

/** The name shown in a row: a file of a listed type without its extension. */
export function displayed_name(element: Pick<FileRecord, 'name' | 'type'>, type: FileType | null): string {
	const dot = element.name.lastIndexOf('.');
	if (element.type === folder_type || type === null || dot === -1) return element.name;
	return element.name.slice(0, dot);
}

export type RowState = 'unselected' | 'selected' | 'loading' | 'finished' | 'read_only';

export function row_state(selected: boolean, loading: boolean, finished: boolean, read_only: boolean): RowState {
	if (read_only) return 'read_only';
	if (finished) return 'finished';
	if (loading) return 'loading';
	return selected ? 'selected' : 'unselected';
}

export interface RowColours {
	/** Background, hover and pressed of the main area. */
	area: string;
	text: string;
	/** The date, type and size fields. */
	side: string;
}

export const row_colours: Record<RowState, RowColours> = {
	unselected: {
		area: 'bg-stone-600 hover:bg-stone-500 active:bg-stone-450',
		text: 'text-stone-200',
		side: 'text-stone-300'
	},
	selected: {
		area: 'bg-stone-400 hover:bg-stone-300 active:bg-stone-250',
		text: 'text-stone-950',
		side: 'text-stone-800'
	},
	// Readable while the transfer runs: the darker row and its bar say it isn't done.
	loading: { area: 'bg-stone-700', text: 'text-stone-300', side: 'text-stone-300' },
	finished: { area: 'bg-stone-500 scale-105', text: 'text-white', side: 'text-white' },
	read_only: { area: 'bg-stone-600 rounded-full', text: 'text-stone-200', side: 'text-stone-300' }
};

/** "Ordner", the listed type's name, or "?" for a type the displays can't show. */
export function type_label(element: Pick<FileRecord, 'type'>, type: FileType | null): string {
	if (element.type === folder_type) return 'Ordner';
	return type?.display_name ?? '?';
}
