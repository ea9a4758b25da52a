import { sanitize_file_name } from '../names';

// "clip (7)" → base "clip", number 7. Four digits no longer count as a
// counter, so "clip (1000)" gets a counter of its own.
const counter_ending = /\s\((\d{1,3})\)$/u;

function next_candidate(name: string): string {
	// A leading full stop belongs to the base: ".env" has no extension.
	const dot = name.lastIndexOf('.');
	const [base, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
	const counter = counter_ending.exec(base);
	const next_base =
		counter === null ? `${base} (1)` : `${base.slice(0, counter.index)} (${Number(counter[1]) + 1})`;
	return next_base + extension;
}

/** A sanitised form of the name that none of the taken names equals, counting up " (N)". */
export function unique_file_name(name: string, taken: ReadonlySet<string> | readonly string[]): string {
	const taken_names = taken instanceof Set ? taken : new Set(taken);
	let candidate = sanitize_file_name(name);
	while (taken_names.has(candidate)) candidate = next_candidate(candidate);
	return candidate;
}
