// Browser key codes name a key's place on the keyboard, not the character it
// types, so a German layout on the control PC and a US layout on a display
// still agree on which key was pressed. Modifiers, the context-menu key and
// media keys are deliberately absent: they are never passed through.

function range_entries(count: number, code: (i: number) => string, name: (i: number) => string): [string, string][] {
	return Array.from({ length: count }, (_, i) => [code(i), name(i)]);
}

const letter = (i: number) => String.fromCharCode(65 + i);

const named_keys: [string, string][] = [
	['Escape', 'VK_ESC'],
	['Backquote', 'VK_SP1'],
	['Minus', 'VK_SP2'],
	['Equal', 'VK_SP3'],
	['BracketLeft', 'VK_SP4'],
	['BracketRight', 'VK_SP5'],
	['Semicolon', 'VK_SP6'],
	['Quote', 'VK_SP7'],
	['Backslash', 'VK_SP8'],
	['Comma', 'VK_SP9'],
	['Period', 'VK_SP10'],
	['Slash', 'VK_SP11'],
	['IntlBackslash', 'VK_SP12'],
	['Backspace', 'VK_BACKSPACE'],
	['Tab', 'VK_TAB'],
	['Enter', 'VK_ENTER'],
	['Space', 'VK_SPACE'],
	['CapsLock', 'VK_CAPSLOCK'],
	['NumLock', 'VK_NUMLOCK'],
	['ScrollLock', 'VK_SCROLLLOCK'],
	['Lang1', 'VK_HANGUEL'],
	['NumpadMultiply', 'VK_KPASTERISK'],
	['NumpadDivide', 'VK_KPSLASH'],
	['NumpadAdd', 'VK_KPPLUS'],
	['NumpadSubtract', 'VK_KPMINUS'],
	['NumpadDecimal', 'VK_KPDOT'],
	['NumpadEnter', 'VK_KPENTER'],
	['PageUp', 'VK_PAGEUP'],
	['PageDown', 'VK_PAGEDOWN'],
	['End', 'VK_END'],
	['Home', 'VK_HOME'],
	['ArrowLeft', 'VK_LEFT'],
	['ArrowUp', 'VK_UP'],
	['ArrowRight', 'VK_RIGHT'],
	['ArrowDown', 'VK_DOWN'],
	['PrintScreen', 'VK_PRINT'],
	['Insert', 'VK_INSERT'],
	['Delete', 'VK_DELETE'],
	['Help', 'VK_HELP'],
	['BrowserBack', 'VK_BACK'],
	['Pause', 'VK_PAUSE'],
	['Lang2', 'VK_HANJA']
];

/** Browser key code (`KeyboardEvent.code`) → the agent's key name. */
export const key_table: ReadonlyMap<string, string> = new Map([
	...range_entries(26, (i) => `Key${letter(i)}`, (i) => `VK_${letter(i)}`),
	...range_entries(10, (i) => `Digit${i}`, (i) => `VK_${i}`),
	...range_entries(24, (i) => `F${i + 1}`, (i) => `VK_F${i + 1}`),
	...range_entries(10, (i) => `Numpad${i}`, (i) => `VK_KP${i}`),
	...named_keys
]);

// Keys whose browser code reads poorly to an operator. Punctuation keys are
// named by their cap on the German keyboard the control PC has.
const key_labels: ReadonlyMap<string, string> = new Map([
	['Backquote', '^'],
	['Minus', 'ß'],
	['Equal', '´'],
	['BracketLeft', 'Ü'],
	['BracketRight', '+'],
	['Semicolon', 'Ö'],
	['Quote', 'Ä'],
	['Backslash', '#'],
	['Comma', ','],
	['Period', '.'],
	['Slash', '-'],
	['IntlBackslash', '<'],
	['NumpadMultiply', 'Num *'],
	['NumpadDivide', 'Num /'],
	['NumpadAdd', 'Num +'],
	['NumpadSubtract', 'Num -'],
	['NumpadDecimal', 'Num ,'],
	['NumpadEnter', 'Num Enter'],
	['NumLock', 'Num'],
	['ScrollLock', 'Rollen'],
	['Help', 'Hilfe'],
	['BrowserBack', 'Zurück'],
	['Escape', 'Esc'],
	['Space', 'Leertaste'],
	['Backspace', 'Rücktaste'],
	['Delete', 'Entf'],
	['Insert', 'Einfg'],
	['PageUp', 'Bild auf'],
	['PageDown', 'Bild ab'],
	['Home', 'Pos1'],
	['End', 'Ende'],
	['ArrowLeft', 'Pfeil links'],
	['ArrowUp', 'Pfeil hoch'],
	['ArrowRight', 'Pfeil rechts'],
	['ArrowDown', 'Pfeil runter'],
	['CapsLock', 'Feststelltaste'],
	['PrintScreen', 'Druck']
]);

/** A browser key code as the key history shows it: "KeyH" → "H", "Digit1" → "1", "Numpad1" → "Num 1". */
export function key_label(code: string): string {
	const label = key_labels.get(code);
	if (label !== undefined) return label;
	const letter_or_digit = /^(?:Key|Digit)(.)$/.exec(code);
	if (letter_or_digit) return letter_or_digit[1];
	const numpad_digit = /^Numpad(\d)$/.exec(code);
	if (numpad_digit) return `Num ${numpad_digit[1]}`;
	return code;
}

/** The agent's name for a browser key code, or null for a key that is not passed through. */
export function key_name(code: string): string | null {
	return key_table.get(code) ?? null;
}
