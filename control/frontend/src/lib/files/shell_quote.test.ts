import { describe, expect, it } from 'vitest';
import { run_bash } from '$test_support/bash_fixture';
import { shell_quote } from './shell_quote';

describe('shell_quote', () => {
	// bash itself is the judge: what it prints must be the text, unchanged.
	it.each([
		['plain', 'Bilder'],
		['blanks', '  zwei  Leerzeichen '],
		['single quotes', "it's 'quoted'"],
		['double quotes', 'say "hi"'],
		['expansions', '$HOME ${PATH} $(echo no) `echo no` $((1+1))'],
		['globs and operators', '*.png ?; & | > < ( ) { } ! # ~'],
		['backslashes', 'a\\b\\\\c\\'],
		['line breaks and tabs', 'eins\nzwei\tdrei\n'],
		['umlauts in both forms', 'Ü\u00fcbung U\u0308bung'],
		['empty', '']
	])('%s reach bash literally', (_, text) => {
		const result = run_bash(`printf %s ${shell_quote(text)}`);
		expect(result.exitCode).toBe(0);
		expect(result.stdout).toBe(text);
	});
});
