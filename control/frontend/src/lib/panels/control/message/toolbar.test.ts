import { getSchema } from '@tiptap/core';
import { EditorState, TextSelection } from '@tiptap/pm/state';
import { describe, expect, it } from 'vitest';
import { message_editor_extensions } from './editor';
import { initial_editor_colours, type EditorColours } from './message';
import { toolbar_groups } from './toolbar';

const schema = getSchema(message_editor_extensions());
const tools = new Map(toolbar_groups.flat().map((tool) => [tool.title, tool]));

type Marks = { type: string; attrs?: Record<string, unknown> }[];

// One paragraph "Hallo Welt" whose first word carries `marks`; positions
// 1-6 are "Hallo", 7-11 "Welt".
function state(marks: Marks, from: number, to = from): EditorState {
	const doc = schema.nodeFromJSON({
		type: 'doc',
		content: [
			{
				type: 'paragraph',
				content: [
					{ type: 'text', text: 'Hallo', marks },
					{ type: 'text', text: ' Welt' }
				]
			}
		]
	});
	return EditorState.create({ doc, selection: TextSelection.create(doc, from, to) });
}

const red = { type: 'textStyle', attrs: { color: initial_editor_colours.text } };
const blue_highlight = { type: 'highlight', attrs: { color: initial_editor_colours.highlight } };
const other: EditorColours = { text: '#00ff00', highlight: '#ffff00', bg: '#ffffff' };

describe('a tool is selected', () => {
	it.each<[string, string, Marks, number, number, EditorColours, boolean]>([
		['bold over a bold word', 'Fett (Strg+B)', [{ type: 'bold' }], 1, 6, initial_editor_colours, true],
		['bold with the cursor inside the word', 'Fett (Strg+B)', [{ type: 'bold' }], 3, 3, initial_editor_colours, true],
		['bold over plain text', 'Fett (Strg+B)', [], 1, 6, initial_editor_colours, false],
		['bold over a selection only partly bold', 'Fett (Strg+B)', [{ type: 'bold' }], 1, 11, initial_editor_colours, false],
		['bold with the cursor in the plain word', 'Fett (Strg+B)', [{ type: 'bold' }], 9, 9, initial_editor_colours, false],
		['italic over an italic word', 'Kursiv (Strg+I)', [{ type: 'italic' }], 1, 6, initial_editor_colours, true],
		['italic over a bold word', 'Kursiv (Strg+I)', [{ type: 'bold' }], 1, 6, initial_editor_colours, false],
		['strike over a struck word', 'Durchgestrichen', [{ type: 'strike' }], 2, 4, initial_editor_colours, true],
		['strike over plain text', 'Durchgestrichen', [], 2, 4, initial_editor_colours, false],
		['text colour in exactly the setting', 'Textfarbe', [red], 1, 6, initial_editor_colours, true],
		['text colour after the setting changed', 'Textfarbe', [red], 1, 6, other, false],
		['text colour over uncoloured text', 'Textfarbe', [], 1, 6, initial_editor_colours, false],
		['highlight in exactly the setting', 'Markierungsfarbe', [blue_highlight], 1, 6, initial_editor_colours, true],
		['highlight in another colour', 'Markierungsfarbe', [blue_highlight], 1, 6, other, false],
		['highlight over a red word', 'Markierungsfarbe', [red], 1, 6, initial_editor_colours, false],
		['QR code, never', 'QR-Code anfügen', [{ type: 'bold' }], 1, 6, initial_editor_colours, false],
		['background, never', 'Hintergrundfarbe', [red, blue_highlight], 1, 6, initial_editor_colours, false]
	])('%s', (_, title, marks, from, to, colours, expected) => {
		expect(tools.get(title)?.is_selected(state(marks, from, to), colours)).toBe(expected);
	});
});

describe('the toolbar', () => {
	it('has its two groups in order, swatches on the two colour tools and only the QR tool inert', () => {
		expect(
			toolbar_groups.map((group) => group.map((tool) => [tool.title, tool.swatch ?? null, tool.inert ?? false]))
		).toEqual([
			[
				['Fett (Strg+B)', null, false],
				['Kursiv (Strg+I)', null, false],
				['Durchgestrichen', null, false],
				['QR-Code anfügen', null, true]
			],
			[
				['Textfarbe', 'text', false],
				['Markierungsfarbe', 'highlight', false],
				['Hintergrundfarbe', null, false]
			]
		]);
	});
});
