// The display list as CSV, one display a line: name;ip;mac;group;wake_address.
// Read with ";" or "," between fields (whichever the first line uses more),
// UTF-8 with or without BOM, a header line optional, fields in double quotes
// where they hold the separator, a quote or a line break.

import {
	check_address,
	check_mac,
	check_wake_address,
	invalid_name_length,
	max_name_length,
	name_taken
} from '../patterns';

export const csv_columns = ['name', 'ip', 'mac', 'group', 'wake_address'] as const;

/** One line of an import, as read and checked. */
export interface ImportRow {
	/** Line in the file, from 1. */
	line: number;
	name: string;
	ip: string;
	mac: string;
	group: string;
	wake_address: string;
	/** Empty when the row can be added. */
	problems: string[];
}

export const name_twice = 'Name kommt in der Datei mehrmals vor';
export const too_many_fields = 'Zu viele Felder (erwartet: name;ip;mac;group;wake_address)';
export const invalid_group_name = 'Ungültiger Gruppenname';
export const invalid_wake_address = 'Ungültige Weckadresse';

function separator_of(first_line: string): ';' | ',' {
	// Separators inside quoted fields don't count.
	const bare = first_line.replace(/"[^"]*"/g, '');
	const count = (char: string) => bare.split(char).length - 1;
	return count(',') > count(';') ? ',' : ';';
}

/** The file's lines as fields; blank lines are left out but keep their numbers. */
export function parse_csv(text: string): { line: number; fields: string[] }[] {
	const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
	const separator = separator_of(body.split(/\r?\n/, 1)[0] ?? '');
	const rows: { line: number; fields: string[] }[] = [];
	let fields: string[] = [];
	let field = '';
	let quoted = false;
	let line = 1;
	let row_line = 1;
	const end_row = () => {
		fields.push(field);
		if (fields.length > 1 || fields[0].trim() !== '') rows.push({ line: row_line, fields });
		fields = [];
		field = '';
	};
	for (let i = 0; i < body.length; i++) {
		const char = body[i];
		if (quoted) {
			if (char === '"' && body[i + 1] === '"') {
				field += '"';
				i++;
			} else if (char === '"') quoted = false;
			else {
				if (char === '\n') line++;
				field += char;
			}
		} else if (char === '"' && field.trim() === '') {
			field = '';
			quoted = true;
		} else if (char === separator) {
			fields.push(field);
			field = '';
		} else if (char === '\n' || char === '\r') {
			if (char === '\r' && body[i + 1] === '\n') i++;
			end_row();
			line++;
			row_line = line;
		} else field += char;
	}
	if (field !== '' || fields.length > 0) end_row();
	return rows;
}

function is_header(fields: string[]): boolean {
	return fields[0]?.trim().toLowerCase() === 'name' && fields[1]?.trim().toLowerCase() === 'ip';
}

/**
 * The rows of an import with the display dialog's checks: name length, a
 * name that is taken already (or twice in the file), address, MAC and wake
 * address; and a group name no longer than a display name.
 */
export function read_import(text: string, taken_names: ReadonlySet<string>): ImportRow[] {
	const lines = parse_csv(text);
	if (lines.length > 0 && is_header(lines[0].fields)) lines.shift();
	const seen = new Map<string, number>();
	for (const { fields } of lines) {
		const name = (fields[0] ?? '').trim();
		seen.set(name, (seen.get(name) ?? 0) + 1);
	}
	return lines.map(({ line, fields }) => {
		const [name, ip, mac, group, wake_address] = csv_columns.map((_, i) => (fields[i] ?? '').trim());
		const problems: string[] = [];
		if (fields.length > csv_columns.length && fields.slice(csv_columns.length).some((extra) => extra.trim() !== ''))
			problems.push(too_many_fields);
		if (name.length === 0 || name.length > max_name_length) problems.push(invalid_name_length);
		else if (taken_names.has(name)) problems.push(name_taken);
		else if ((seen.get(name) ?? 0) > 1) problems.push(name_twice);
		const [address_ok, address_text] = check_address(ip);
		if (!address_ok) problems.push(address_text);
		const [mac_ok, mac_text] = check_mac(mac);
		if (!mac_ok) problems.push(mac_text);
		if (group.length > max_name_length) problems.push(invalid_group_name);
		if (!check_wake_address(wake_address)[0]) problems.push(invalid_wake_address);
		return { line, name, ip, mac, group, wake_address, problems };
	});
}

function quoted(field: string, separator: string): string {
	return field.includes(separator) || /["\r\n]/.test(field) || field !== field.trim()
		? `"${field.replaceAll('"', '""')}"`
		: field;
}

/** One display of an export, with its group's title. */
export interface ExportRow {
	name: string;
	ip: string;
	mac: string | null;
	group: string;
	wake_address?: string | null;
}

/** The CSV an import reads back: BOM (for spreadsheets), header, ";" between fields, CRLF line ends. */
export function write_csv(rows: readonly ExportRow[]): string {
	const lines = [csv_columns.join(';')];
	for (const row of rows) {
		lines.push(
			[row.name, row.ip, row.mac ?? '', row.group, row.wake_address ?? ''].map((field) => quoted(field, ';')).join(';')
		);
	}
	return `\uFEFF${lines.join('\r\n')}\r\n`;
}
