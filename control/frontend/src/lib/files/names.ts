import type { CheckAnswer } from '$lib/components/input/validation';

export const max_name_length = 50;

// A name ends up as one path component on every display and travels through
// shell commands and URLs, so the set is small. The slash is left out: in a
// name it would turn a rename into a move to another folder (even out of the
// file area with "a/../../x") and a new folder into a nested path.
const allowed_character = /^[A-Za-zäöüßÄÖÜ0-9 _\-()${}.,+€!=]$/u;
const allowed_first_character = /^[A-Za-zäöüßÄÖÜ0-9_]$/u;

/** The characters the rules allow anywhere, and at the start; length and duplicates are the dialogs' part. */
export function is_valid_name(name: string): boolean {
	const characters = [...name];
	if (characters.length === 0 || !allowed_first_character.test(characters[0])) return false;
	return characters.every((character) => allowed_character.test(character));
}

// A space or an invisible character would vanish in the message.
function shown_character(character: string): string {
	return /^[\p{L}\p{N}\p{P}\p{S}]$/u.test(character)
		? character
		: `U+${character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`;
}

/**
 * The dialogs' verdict on a trimmed name, checks in their fixed order.
 * `taken` are the names in the current folder; comparison is exact, so
 * "Bilder" and "bilder" are two names.
 */
export function check_name(name: string, taken: Iterable<string>): CheckAnswer {
	const characters = [...name];
	if (characters.length === 0 || characters.length > max_name_length) return [false, 'Ungültige Länge'];
	if (!allowed_first_character.test(characters[0])) {
		return [false, `Name darf nicht mit ${characters[0]} beginnen`];
	}
	const refused = [...new Set(characters.filter((character) => !allowed_character.test(character)))];
	if (refused.length > 0) return [false, `Nicht erlaubt: ${refused.map(shown_character).join(' ')}`];
	for (const other of taken) if (other === name) return [false, 'Name bereits verwendet'];
	return [true, 'Gültiger Name'];
}

/** An upload's file name made to obey the name rules' characters. */
export function sanitize_file_name(name: string): string {
	// NFC first: "a" plus a combining diaeresis is the allowed "ä", not two characters.
	const characters = [...name.normalize('NFC')];
	if (characters.length === 0) return 'Datei';
	const cleaned = characters.map((character) => (allowed_character.test(character) ? character : '_'));
	if (!allowed_first_character.test(cleaned[0])) cleaned[0] = '_';
	return cleaned.join('');
}
