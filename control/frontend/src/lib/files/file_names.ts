// Names on the displays must survive shell commands, URLs and every file
// system the agents run on, so only this small set of characters is let in.
const allowed_character = /^[A-Za-z0-9äöüßÄÖÜ _\-()${}.,+€!=/]$/u;
const allowed_first_character = /^[A-Za-z0-9äöüßÄÖÜ_]$/u;

/** A picked file's name made fit for the displays: characters outside the rules become "_". */
export function sanitize_file_name(name: string): string {
	// NFC first: "a" + combining diaeresis is one allowed "ä", not two characters.
	const normalized = name.normalize('NFC');
	if (normalized === '') return 'Datei';
	const characters = [...normalized].map((character) => (allowed_character.test(character) ? character : '_'));
	if (!allowed_first_character.test(characters[0])) characters[0] = '_';
	return characters.join('');
}
