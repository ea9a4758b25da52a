import { describe, expect, it } from 'vitest';
import { accepted_mime_types, file_type_of } from './file_types';

describe('file_type_of', () => {
	it.each([
		['the content type decides', 'notes.txt', 'application/pdf', 'PDF'],
		['image/jpg and image/jpeg both are JPG', 'a', 'image/jpeg', 'JPG'],
		['the extension stands in for an unknown type', 'clip.mp4', 'application/octet-stream', 'MP4'],
		['only the last extension counts', 'deck.pdf.odp', 'text/plain', 'ODP'],
		['extensions compare case-sensitively', 'FOTO.PNG', 'text/plain', null],
		['no full stop, no known type', 'README', 'text/plain', null],
		['an unknown extension', 'a.txt', 'text/plain', null]
	])('%s', (_, name, type, expected) => {
		expect(file_type_of({ name, type })?.display_name ?? null).toBe(expected);
	});
});

it('accepted_mime_types lists the types in table order', () => {
	expect(accepted_mime_types.split(',')).toEqual([
		'video/mp4',
		'image/jpg',
		'image/jpeg',
		'image/png',
		'image/gif',
		'application/vnd.openxmlformats-officedocument.presentationml.presentation',
		'application/vnd.oasis.opendocument.presentation',
		'application/pdf'
	]);
});
