import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { controller_unreachable_title, report_controller_reached, report_controller_unreachable } from './controller_reachability';
import { notifications } from './notifications';

const warnings = () => get(notifications).filter((n) => n.title === controller_unreachable_title);

beforeEach(() => report_controller_reached('saver'));

describe('controller reachability', () => {
	it('shows one lasting warning however often the controller is found gone', () => {
		report_controller_unreachable('probes');
		report_controller_unreachable('saver');
		report_controller_unreachable('saver');
		expect(warnings()).toHaveLength(1);
		expect(warnings()[0].duration).toBe(Infinity);
	});

	it('keeps it while unsaved changes wait, though a probe got through; a save takes it back', () => {
		report_controller_unreachable('saver');
		report_controller_unreachable('probes');
		report_controller_reached('probes');
		expect(warnings()).toHaveLength(1);
		report_controller_reached('saver');
		expect(warnings()).toHaveLength(0);
	});
});
