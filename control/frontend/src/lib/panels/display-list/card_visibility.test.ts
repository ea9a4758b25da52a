import { afterEach, describe, expect, it, vi } from 'vitest';
import { pinned_display_id } from '$lib/stores/displays';
import { is_near, watch_card } from './card_visibility';

// A stand-in observer that the test drives: `report` says which cards are near.
class FakeObserver {
	static last: FakeObserver;
	readonly targets = new Set<Element>();
	constructor(
		readonly callback: (entries: { target: Element; isIntersecting: boolean }[]) => void,
		readonly options: { root: Element; rootMargin: string }
	) {
		FakeObserver.last = this;
	}
	observe(target: Element) {
		this.targets.add(target);
	}
	unobserve(target: Element) {
		this.targets.delete(target);
	}
	disconnect() {}
	report(changes: [Element, boolean][]) {
		this.callback(changes.map(([target, isIntersecting]) => ({ target, isIntersecting })));
	}
}

afterEach(() => {
	vi.unstubAllGlobals();
	pinned_display_id.set(null);
});

describe('cards near the view', () => {
	it('every display counts as near until a list watches its cards; then only near or pinned ones', () => {
		expect(is_near('a')).toBe(true);
		vi.stubGlobal('IntersectionObserver', FakeObserver);
		// The list shows 0–100 px; cards lie at a top, laid out before the observer's first report.
		const box = (top: number) => () => ({ top, bottom: top + 20, height: 20 });
		const root = { getBoundingClientRect: () => ({ top: 0, bottom: 100, height: 100 }) } as unknown as Element;
		const card = (top = 1000): Element => ({ closest: () => root, getBoundingClientRect: box(top) }) as unknown as Element;
		const [a, b] = [card(), card()];
		const heard: [string, boolean][] = [];
		const stop_a = watch_card(a, 'a', (near) => heard.push(['a', near]));
		const stop_b = watch_card(b, 'b', (near) => heard.push(['b', near]));
		expect(FakeObserver.last.options).toEqual({ root, rootMargin: '100% 0px 100% 0px' });
		expect([is_near('a'), is_near('b')]).toEqual([false, false]);

		FakeObserver.last.report([[a, true]]);
		expect([is_near('a'), is_near('b')]).toEqual([true, false]);
		pinned_display_id.set('b');
		expect(is_near('b')).toBe(true);
		pinned_display_id.set(null);
		FakeObserver.last.report([
			[a, false],
			[b, true]
		]);
		expect([is_near('a'), is_near('b')]).toEqual([false, true]);
		expect(heard).toEqual([
			['a', true],
			['a', false],
			['b', true]
		]);

		// A card that appears in view, or within a screen of it, is near before any report.
		const c = card(150);
		const stop_c = watch_card(c, 'c', (near) => heard.push(['c', near]));
		expect(is_near('c')).toBe(true);
		expect(heard.at(-1)).toEqual(['c', true]);
		stop_c();

		stop_b();
		expect(is_near('b')).toBe(false);
		stop_a();
		// nothing watched any more: back to all near
		expect(is_near('a')).toBe(true);
	});
});
