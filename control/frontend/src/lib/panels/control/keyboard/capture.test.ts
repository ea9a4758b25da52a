import { describe, expect, it } from 'vitest';
import { KeyCapture, type CapturedKeyEvent, type KeyDecision } from './capture';
import { HistoryIds } from './history_ids';

// "+KeyA" key down, "-KeyA" key up, "*KeyA" key down marked as auto-repeat.
function event(step: string): CapturedKeyEvent {
	return { type: step[0] === '-' ? 'keyup' : 'keydown', code: step.slice(1), repeat: step[0] === '*' };
}

function describe_decision(decision: KeyDecision): string {
	if (decision.kind !== 'send') return decision.kind;
	return `${decision.input.action} ${decision.input.key} (${decision.history_text})`;
}

function feed(capture: KeyCapture, steps: string[]): string[] {
	return steps.map((step) => describe_decision(capture.handle(event(step))));
}

function active_capture(): KeyCapture {
	const capture = new KeyCapture();
	capture.active = true;
	return capture;
}

describe('KeyCapture', () => {
	it.each([
		['press and release', ['+KeyA', '-KeyA'], ['press VK_A (↓ A)', 'release VK_A (↑ A)'], []],
		[
			'auto-repeat while held sends one press and one release',
			['+KeyA', '*KeyA', '*KeyA', '*KeyA', '-KeyA'],
			['press VK_A (↓ A)', 'swallow', 'swallow', 'swallow', 'release VK_A (↑ A)'],
			[]
		],
		[
			'a key held before capture began: no press, but its release',
			['*KeyB', '*KeyB', '-KeyB'],
			['swallow', 'swallow', 'release VK_B (↑ B)'],
			[]
		],
		[
			'a release without a press during capture is not ours',
			['-KeyC'],
			['pass'],
			[]
		],
		[
			'Shift with A passes only A',
			['+ShiftLeft', '+KeyA', '-KeyA', '-ShiftLeft'],
			['pass', 'press VK_A (↓ A)', 'release VK_A (↑ A)', 'pass'],
			[]
		],
		[
			'Tab, Escape, Enter and Space are captured',
			['+Tab', '+Escape', '+Enter', '+Space'],
			['press VK_TAB (↓ Tab)', 'press VK_ESC (↓ Esc)', 'press VK_ENTER (↓ Enter)', 'press VK_SPACE (↓ Leertaste)'],
			['Tab', 'Escape', 'Enter', 'Space']
		],
		['keys held stay in pressing order', ['+KeyA', '+KeyB', '+KeyC', '-KeyB'], ['press VK_A (↓ A)', 'press VK_B (↓ B)', 'press VK_C (↓ C)', 'release VK_B (↑ B)'], ['KeyA', 'KeyC']]
	])('%s', (_, steps, decisions, held) => {
		const capture = active_capture();
		expect(feed(capture, steps)).toEqual(decisions);
		expect(capture.held_keys).toEqual(held);
	});

	it('passes everything while inactive and remembers nothing', () => {
		const capture = new KeyCapture();
		expect(feed(capture, ['+KeyA', '*KeyA', '+Escape', '-KeyA'])).toEqual(['pass', 'pass', 'pass', 'pass']);
		expect(capture.held_keys).toEqual([]);
	});

	it('ending releases the held keys last-pressed first, empties them and deactivates', () => {
		const capture = active_capture();
		feed(capture, ['+KeyA', '+KeyB', '*Tab']);
		expect(capture.end()).toEqual([
			{ key: 'VK_TAB', action: 'release' },
			{ key: 'VK_B', action: 'release' },
			{ key: 'VK_A', action: 'release' }
		]);
		expect(capture.active).toBe(false);
		expect(capture.held_keys).toEqual([]);
		expect(capture.end()).toEqual([]);
		// After ending, the release of a key that was held is no longer ours.
		expect(feed(capture, ['-KeyA'])).toEqual(['pass']);
	});
});

describe('HistoryIds', () => {
	it('uses the time, tells lines of one millisecond apart and never repeats', () => {
		const ids = new HistoryIds();
		const made = [1000, 1000, 1000, 1001, 999, 1001, 1002].map((now) => ids.next(now));
		expect(made.slice(0, 4)).toEqual(['1000', '1000-1', '1000-2', '1001']);
		expect(new Set(made).size).toBe(made.length);
		expect(made[6]).toBe('1002');
	});
});
