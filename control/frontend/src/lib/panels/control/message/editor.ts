import { Editor, type Extensions } from '@tiptap/core';
import Color from '@tiptap/extension-color';
import Highlight from '@tiptap/extension-highlight';
import Placeholder from '@tiptap/extension-placeholder';
import { TextStyle } from '@tiptap/extension-text-style';
import StarterKit from '@tiptap/starter-kit';

export const placeholder_text = 'Text hier eingeben ...';

/** The editor's extensions; their order decides the order of marks in the HTML. */
export function message_editor_extensions(): Extensions {
	return [
		StarterKit,
		Placeholder.configure({ placeholder: placeholder_text }),
		TextStyle,
		Color,
		Highlight.configure({ multicolor: true })
	];
}

/**
 * An editor inside `element`, holding `content` (HTML), that takes the focus
 * once mounted and reports every transaction, so tool states can follow the
 * cursor.
 */
export function create_message_editor(
	element: HTMLElement,
	content: string,
	on_transaction: (editor: Editor) => void
): Editor {
	return new Editor({
		element,
		extensions: message_editor_extensions(),
		content,
		autofocus: true,
		onTransaction: ({ editor }) => on_transaction(editor)
	});
}
