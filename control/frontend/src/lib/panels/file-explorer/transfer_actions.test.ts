import 'fake-indexeddb/auto';
import { describe, expect, it } from 'vitest';
import { rename_notice } from './transfer_actions';

describe('rename_notice', () => {
	it.each([
		[
			'one file: the change in the title',
			[{ picked: 'Ausstellung 2027 – Intro.mp4', stored: 'Ausstellung 2027 _ Intro.mp4' }],
			{ title: 'Umbenannt beim Hochladen: Ausstellung 2027 – Intro.mp4 → Ausstellung 2027 _ Intro.mp4', message: '' }
		],
		[
			'several: a line each',
			[
				{ picked: 'a#.png', stored: 'a_.png' },
				{ picked: '.env', stored: '_env' }
			],
			{ title: 'Umbenannt beim Hochladen', message: 'a#.png → a_.png\n.env → _env' }
		]
	])('%s', (_, renames, expected) => expect(rename_notice(renames)).toEqual(expected));
});
