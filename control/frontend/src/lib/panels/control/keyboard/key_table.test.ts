import { describe, expect, it } from 'vitest';
import { key_label, key_name, key_table } from './key_table';

describe('key_table', () => {
	it('has 112 entries and no two share a key name', () => {
		expect(key_table.size).toBe(112);
		expect(new Set(key_table.values()).size).toBe(112);
	});

	it('maps the four ranges by rule: letters, digits, F1 to F24, keypad digits', () => {
		const digits = [...'0123456789'];
		const by_rule = [
			...[...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'].map((letter) => [`Key${letter}`, `VK_${letter}`]),
			...digits.map((digit) => [`Digit${digit}`, `VK_${digit}`]),
			...Array.from({ length: 24 }, (_, i) => [`F${i + 1}`, `VK_F${i + 1}`]),
			...digits.map((digit) => [`Numpad${digit}`, `VK_KP${digit}`])
		];
		expect(by_rule).toHaveLength(70);
		for (const [code, name] of by_rule) expect(key_name(code), code).toBe(name);
	});

	it('holds every named key', () => {
		const named: Record<string, string> = {
			Escape: 'VK_ESC', Backquote: 'VK_SP1', Minus: 'VK_SP2', Equal: 'VK_SP3', BracketLeft: 'VK_SP4',
			BracketRight: 'VK_SP5', Semicolon: 'VK_SP6', Quote: 'VK_SP7', Backslash: 'VK_SP8', Comma: 'VK_SP9',
			Period: 'VK_SP10', Slash: 'VK_SP11', IntlBackslash: 'VK_SP12', Backspace: 'VK_BACKSPACE', Tab: 'VK_TAB',
			Enter: 'VK_ENTER', Space: 'VK_SPACE', CapsLock: 'VK_CAPSLOCK', NumLock: 'VK_NUMLOCK',
			ScrollLock: 'VK_SCROLLLOCK', Lang1: 'VK_HANGUEL', Lang2: 'VK_HANJA', NumpadMultiply: 'VK_KPASTERISK',
			NumpadDivide: 'VK_KPSLASH', NumpadAdd: 'VK_KPPLUS', NumpadSubtract: 'VK_KPMINUS',
			NumpadDecimal: 'VK_KPDOT', NumpadEnter: 'VK_KPENTER', PageUp: 'VK_PAGEUP', PageDown: 'VK_PAGEDOWN',
			End: 'VK_END', Home: 'VK_HOME', ArrowLeft: 'VK_LEFT', ArrowUp: 'VK_UP', ArrowRight: 'VK_RIGHT',
			ArrowDown: 'VK_DOWN', PrintScreen: 'VK_PRINT', Insert: 'VK_INSERT', Delete: 'VK_DELETE',
			Help: 'VK_HELP', BrowserBack: 'VK_BACK', Pause: 'VK_PAUSE'
		};
		expect(Object.keys(named)).toHaveLength(42);
		for (const [code, name] of Object.entries(named)) expect(key_name(code), code).toBe(name);
	});

	it.each(['ShiftLeft', 'ControlRight', 'AltLeft', 'MetaLeft', 'ContextMenu', 'MediaPlayPause', 'F25', 'keya', ''])(
		'passes %j not through',
		(code) => expect(key_name(code)).toBeNull()
	);

	it.each([
		['KeyH', 'H'],
		['Digit7', '7'],
		['Numpad3', 'Num 3'],
		['NumpadAdd', 'Num +'],
		['F11', 'F11'],
		['Space', 'Leertaste'],
		['ArrowLeft', 'Pfeil links'],
		['BracketLeft', 'Ü'],
		['Tab', 'Tab']
	])('labels %s as "%s" in the key history', (code, label) => {
		expect(key_label(code)).toBe(label);
	});

	it('gives every passed-through key a label without an English code name in it', () => {
		for (const code of key_table.keys()) {
			expect(key_label(code), code).not.toMatch(/^(Key|Digit|Numpad|Arrow|Bracket|Page)|Left$|Right$/);
		}
	});
});
