// Display commands run in bash on the display: a name may hold blanks,
// quotes, "$", backticks or line breaks, and every one of them must reach the
// command as itself. Inside single quotes bash takes every character
// literally except the single quote, which closes the quotes, is escaped, and
// opens them again.
export function shell_quote(text: string): string {
	return `'${text.replaceAll("'", `'\\''`)}'`;
}
