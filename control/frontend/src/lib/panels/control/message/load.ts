// The editor's code is fetched on first use. The control panel starts the
// fetch as soon as the pointer or the focus reaches "Text anzeigen", so by the
// click it is mostly there; every later call shares the same load.

type MessageEditorModule = typeof import('./MessageEditor.svelte');

let loading: Promise<MessageEditorModule> | null = null;

export function load_message_editor(): Promise<MessageEditorModule> {
	loading ??= import('./MessageEditor.svelte').catch((error: unknown) => {
		// A failed fetch (a restarted controller) may succeed on the next try.
		loading = null;
		throw error;
	});
	return loading;
}

/** Starts the load early; a failure is reported when the dialog asks again. */
export function preload_message_editor(): void {
	load_message_editor().catch(() => {});
}
