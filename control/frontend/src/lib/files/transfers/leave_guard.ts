import { queued_transfers } from './queue';

// Downloads run outside the queue; they count here while their bytes come.
let downloads = 0;

export function download_started(): void {
	downloads++;
}

export function download_ended(): void {
	downloads = Math.max(0, downloads - 1);
}

/** Whether an upload, sync or download is under way, which leaving the page would cut short. */
export function transfers_running(): boolean {
	return downloads > 0 || queued_transfers().length > 0;
}

/**
 * While a transfer runs, closing or reloading the window asks first (the
 * browser's own leave-page prompt). Returns the function that stops asking.
 */
export function ask_before_leaving_during_transfers(): () => void {
	const ask = (event: BeforeUnloadEvent) => {
		if (!transfers_running()) return;
		event.preventDefault();
		// Older Chromium builds want the return value set as well.
		event.returnValue = '';
	};
	window.addEventListener('beforeunload', ask);
	return () => window.removeEventListener('beforeunload', ask);
}
