import { describe, expect, it } from 'vitest';
import { backup_problem } from './backup';

describe('backup_problem', () => {
	it.each<[string, string, RegExp | null]>([
		['a document with the list', '{"registry": {"version": 1, "groups": [], "displays": []}}', null],
		['a document with plans only', '{"schedules": {}, "andere": 1}', null],
		['no JSON', '{"registry": ', /kein gültiges JSON/],
		['a list', '[{"registry": {}}]', /kein JSON-Objekt/],
		['null', 'null', /kein JSON-Objekt/],
		['a stray JSON file', '{"name": "package", "version": "1.0.0"}', /weder eine Bildschirmliste/]
	])('%s', (_, text, problem) => {
		const found = backup_problem(text);
		if (problem === null) expect(found).toBeNull();
		else expect(found).toMatch(problem);
	});
});
