import { describe, expect, it } from 'vitest';
import { version } from './version';
import pkg from '../../package.json';

describe('version', () => {
	it('is the product version text', () => {
		expect(version).toBe('v0.0.12');
	});

	it('matches the package version', () => {
		expect(version).toBe(`v${pkg.version}`);
	});
});
