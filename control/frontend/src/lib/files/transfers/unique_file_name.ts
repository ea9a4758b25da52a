import { sanitize_file_name } from '../names';

// "clip (7)" → base "clip", number 7. Four digits no longer count as a
// counter, so "clip (1000)" gets a counter of its own.
const counter_ending = /\s\((\d{1,3})\)$/u;

/** File systems of the displays take names of up to 255 bytes (UTF-8); longer uploads are refused there. */
export const max_name_bytes = 255;

const encoder = new TextEncoder();
const byte_length = (text: string) => encoder.encode(text).length;

// A leading full stop belongs to the base: ".env" has no extension.
function split_extension(name: string): [base: string, extension: string] {
	const dot = name.lastIndexOf('.');
	return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
}

/**
 * base + suffix + extension within max_name_bytes: the base is shortened,
 * whole characters at a time, so the extension and a counter stay; an
 * extension too long for any base is cut as well.
 */
function fitted(base: string, suffix: string, extension: string): string {
	const characters = [...base];
	while (characters.length > 1 && byte_length(characters.join('') + suffix + extension) > max_name_bytes) {
		characters.pop();
	}
	const whole = [...(characters.join('') + suffix + extension)];
	while (byte_length(whole.join('')) > max_name_bytes) whole.pop();
	return whole.join('');
}

function next_candidate(name: string): string {
	const [base, extension] = split_extension(name);
	const counter = counter_ending.exec(base);
	if (counter === null) return fitted(base, ' (1)', extension);
	return fitted(base.slice(0, counter.index), ` (${Number(counter[1]) + 1})`, extension);
}

/**
 * A sanitised form of the name, at most 255 bytes long, that none of the
 * taken names equals, counting up " (N)".
 */
export function unique_file_name(name: string, taken: ReadonlySet<string> | readonly string[]): string {
	const taken_names = taken instanceof Set ? taken : new Set(taken);
	const [base, extension] = split_extension(sanitize_file_name(name));
	let candidate = fitted(base, '', extension);
	while (taken_names.has(candidate)) candidate = next_candidate(candidate);
	return candidate;
}
