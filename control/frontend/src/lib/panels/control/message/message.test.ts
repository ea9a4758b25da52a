import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const { show_html, refresh_preview } = vi.hoisted(() => ({
	show_html: vi.fn<(ip: string, html: string) => Promise<{ ok: boolean }>>(),
	refresh_preview: vi.fn<(id: string) => Promise<void>>()
}));
vi.mock('$lib/api', () => ({ show_html }));
vi.mock('$lib/panels/display-list/preview', () => ({ refresh_preview }));

import { db } from '$lib/db';
import { display_record as display, settle } from '$lib/db/test_displays';
import { selected_display_ids } from '$lib/stores/displays';
import { get } from 'svelte/store';
import { display_screens } from '../shown_content';
import { initial_editor_colours, message_text, show_message } from './message';

const empty_message = '<p></p><style>:root {--background-color: #1c1917 !important;}</style>';

describe('message_text', () => {
	it.each([
		['an empty editor on the default background', '<p></p>', initial_editor_colours.bg, empty_message],
		[
			'formatted text on a chosen background',
			'<p><strong>Hallo</strong></p>',
			'#ffffff',
			'<p><strong>Hallo</strong></p><style>:root {--background-color: #ffffff !important;}</style>'
		]
	])('%s', (_, html, bg, expected) => {
		expect(message_text(html, bg)).toBe(expected);
	});
});

describe('editor_start', () => {
	it('starts empty in the default colours, then from the message sent last, not from later changes', async () => {
		vi.resetModules();
		const fresh = await import('./message');
		expect(fresh.editor_start()).toEqual({ html: '', colours: initial_editor_colours });
		selected_display_ids.set([]);
		const colours = { ...initial_editor_colours, bg: '#ffffff' };
		await fresh.show_message({ getHTML: () => '<p>Willkommen</p>' }, colours);
		colours.bg = '#000000';
		const start = fresh.editor_start();
		expect(start).toEqual({ html: '<p>Willkommen</p>', colours: { ...initial_editor_colours, bg: '#ffffff' } });
		// An editor that changes its colours does not change what the next one starts with.
		start.colours.text = '#123456';
		expect(fresh.editor_start().colours.text).toBe(initial_editor_colours.text);
	});
});

describe('show_message', () => {
	beforeEach(async () => {
		await db.displays.clear();
		await db.displays.bulkPut([display('1', 'app_online'), display('2', 'host_offline'), display('3', null)]);
		show_html.mockReset().mockResolvedValue({ ok: true });
		refresh_preview.mockReset().mockResolvedValue();
	});

	it('sends the text of the moment to every selected display not offline, then refreshes their previews', async () => {
		selected_display_ids.set(['1', '2', '3']);
		const editor = { getHTML: vi.fn(() => '<p></p>') };
		const sent = show_message(editor, { ...initial_editor_colours });
		// Later edits belong to the next message.
		editor.getHTML.mockReturnValue('<p>später</p>');
		await sent;
		await settle();
		expect(show_html.mock.calls.sort()).toEqual([
			['127.0.1.1', empty_message],
			['127.0.1.3', empty_message]
		]);
		expect(refresh_preview.mock.calls.map(([id]) => id).sort()).toEqual(['1', '3']);
		// Remembered for "Blackout aufheben", on the displays that took it.
		expect(get(display_screens).get('1')).toEqual({ content: { kind: 'html', html: empty_message }, blanked: false });
		expect(get(display_screens).has('2')).toBe(false);
	});

	it('sends nothing without a selection', async () => {
		selected_display_ids.set([]);
		await show_message({ getHTML: () => '<p>x</p>' }, { ...initial_editor_colours });
		await settle();
		expect(show_html).not.toHaveBeenCalled();
	});
});
