import { describe, expect, it, vi } from 'vitest';
import { DisplayForm, submit_display_form, type DisplayWriters } from './display_form.svelte';

function setup(
	fields: { name: string; ip: string; mac: string; wake_address?: string },
	valid: { name: boolean; ip: boolean; mac: boolean; wake_address?: boolean } = { name: true, ip: true, mac: true },
	added: string | null = 'display-1'
) {
	const form = new DisplayForm();
	form.name = { value: fields.name, valid: valid.name };
	form.ip = { value: fields.ip, valid: valid.ip };
	form.mac = { value: fields.mac, valid: valid.mac };
	form.wake_address = { value: fields.wake_address ?? '', valid: valid.wake_address ?? true };
	const calls: string[] = [];
	const writers: DisplayWriters = {
		probe_display: vi.fn(async () => {
			calls.push('probe');
			return 'app_offline' as const;
		}),
		add_display: vi.fn(async () => {
			calls.push('add');
			return added;
		}),
		edit_display: vi.fn(async () => calls.push('edit')),
		on_display_added: vi.fn(async () => {
			calls.push('added');
		})
	};
	const close = vi.fn(() => calls.push('close'));
	return { form, writers, close, calls };
}

describe('submit_display_form', () => {
	it('adds: closes first, probes the trimmed address and stores its answer, an empty MAC as null', async () => {
		const { form, writers, close, calls } = setup({ name: ' Foyer ', ip: ' 127.0.0.7', mac: '  ' });
		await submit_display_form(form, null, close, writers);
		expect(calls).toEqual(['close', 'probe', 'add', 'added']);
		expect(writers.probe_display).toHaveBeenCalledWith('127.0.0.7');
		expect(writers.add_display).toHaveBeenCalledWith('127.0.0.7', null, 'Foyer', 'app_offline', null, null);
		// with the probed state, which decides whether the new display's files and screen are fetched
		expect(writers.on_display_added).toHaveBeenCalledWith('display-1', 'app_offline');
	});

	it('starts nothing for an add the registry refused', async () => {
		const { form, writers, close, calls } = setup({ name: 'Foyer', ip: '127.0.0.7', mac: '' }, undefined, null);
		await submit_display_form(form, null, close, writers);
		expect(calls).toEqual(['close', 'probe', 'add']);
	});

	it('edits the given display without probing it', async () => {
		const { form, writers, close, calls } = setup({
			name: 'Foyer',
			ip: '127.0.0.7',
			mac: 'D4:81:A6:C4:BF:3F ',
			wake_address: ' 203.0.113.255'
		});
		await submit_display_form(form, 'display-1', close, writers);
		expect(calls).toEqual(['close', 'edit']);
		expect(writers.edit_display).toHaveBeenCalledWith('display-1', '127.0.0.7', 'D4:81:A6:C4:BF:3F', 'Foyer', '203.0.113.255');
	});

	it.each([
		['name', { name: false, ip: true, mac: true }],
		['address', { name: true, ip: false, mac: true }],
		['MAC', { name: true, ip: true, mac: false }],
		['wake address', { name: true, ip: true, mac: true, wake_address: false }]
	])('does nothing and stays open with an invalid %s', async (_field, valid) => {
		const { form, writers, close, calls } = setup({ name: '', ip: '127.0.0.7', mac: '' }, valid);
		await submit_display_form(form, null, close, writers);
		expect(calls).toEqual([]);
	});
});

describe('DisplayForm', () => {
	it('starts an add with every field empty and invalid, an edit with the stored values valid', () => {
		const form = new DisplayForm();
		form.fill({ name: 'Foyer', ip: '127.0.0.7', mac: null });
		expect([form.name, form.ip, form.mac, form.all_valid]).toEqual([
			{ valid: true, value: 'Foyer' },
			{ valid: true, value: '127.0.0.7' },
			{ valid: true, value: '' },
			true
		]);
		form.reset();
		expect([form.name, form.ip, form.mac, form.all_valid]).toEqual([
			{ valid: false, value: '' },
			{ valid: false, value: '' },
			{ valid: false, value: '' },
			false
		]);
	});
});
