import { shell_quote } from './shell_quote';

// The commands that change a display's file area. Every path and name goes
// in quoted, and names are preceded by "--", so a name such as "-rf" is
// never read as an option. Folder paths ("/a/b/") are taken relative to the
// agent's working directory.

function folder(path: string): string {
	return shell_quote('.' + path);
}

/**
 * Into `base`, then each name created and entered, each step only after the
 * last succeeded. The levels on the way are made only where missing (another
 * display's version of a folder may simply differ in its own size); the last
 * one must be new, unless `last_may_exist`.
 */
export function folder_chain_command(base: string, names: readonly string[], last_may_exist = false): string {
	const steps = [`cd ${folder(base)}`];
	names.forEach((name, index) => {
		const quoted = shell_quote(name);
		const must_be_new = index === names.length - 1 && !last_may_exist;
		steps.push(must_be_new ? `mkdir -- ${quoted}` : `{ [ -d ${quoted} ] || mkdir -- ${quoted}; }`, `cd -- ${quoted}`);
	});
	return steps.join(' && ');
}

/** Prints "taken" when the folder holds an entry (or a dangling link) of that name. */
export function exists_command(path: string, name: string): string {
	const target = shell_quote('.' + path + name);
	return `if [ -e ${target} ] || [ -L ${target} ]; then echo taken; fi`;
}

// mv onto an existing name replaces a file and moves into a folder, neither
// of which the operator asked for: a taken name is refused with a message.
function refuse_if_taken(target: string, message: string): string {
	return `if [ -e ${target} ] || [ -L ${target} ]; then echo ${shell_quote(message)} >&2; exit 1; fi`;
}

/** Renames one entry of a folder; a new name that is already taken there leaves both entries as they are. */
export function rename_command(path: string, old_name: string, new_name: string): string {
	const target = shell_quote(new_name);
	return [
		`cd ${folder(path)} || exit`,
		refuse_if_taken(target, `${new_name}: Name bereits vergeben`),
		`mv -n -- ${shell_quote(old_name)} ${target}`
	].join('; ');
}

/**
 * Removes what an upload cut short left of a file: the file under its name
 * unless it already has its whole size (the display took the last byte, but
 * the page never heard).
 */
export function remove_unfinished_command(path: string, name: string, size: number): string {
	const target = shell_quote(name);
	return `cd ${folder(path)} || exit; if [ -f ${target} ] && [ "$(stat -c %s -- ${target})" != ${Math.trunc(size)} ]; then rm -f -- ${target}; fi`;
}

/** Removes entries of a folder, folders with their contents; the first failure stops the rest. */
export function remove_command(path: string, names: readonly string[]): string {
	return [`cd ${folder(path)}`, ...names.map((name) => `rm -r -- ${shell_quote(name)}`)].join(' && ');
}

/**
 * Moves entries of folder `from` into folder `to`. A name already taken in
 * `to` is left where it was and its index (in `names`) printed, one per
 * line; any other failure ends the command with a non-zero status.
 */
export function move_command(from: string, to: string, names: readonly string[]): string {
	const quoted = names.map(shell_quote).join(' ');
	return [
		`[ -d ${folder(to)} ] || { echo ${shell_quote(`${to}: Ordner nicht vorhanden`)} >&2; exit 1; }`,
		'i=0; failed=0',
		`for name in ${quoted}; do source=${folder(from)}"$name"; target=${folder(to)}"$name"; ` +
			'if [ -e "$target" ] || [ -L "$target" ]; then echo "$i"; ' +
			'else mv -n -- "$source" "$target" || failed=1; fi; i=$((i + 1)); done',
		'exit $failed'
	].join('; ');
}

/** The indexes a move command printed for names taken in its target folder. */
export function parse_taken_indexes(stdout: string): number[] {
	return stdout
		.split('\n')
		.map((line) => line.trim())
		.filter((line) => /^\d+$/.test(line))
		.map(Number);
}
