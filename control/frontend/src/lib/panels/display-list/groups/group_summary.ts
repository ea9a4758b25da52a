import type { DisplayFacts } from '$lib/db';

export interface GroupCounts {
	total: number;
	online: number;
	loading: number;
	offline: number;
}

export function count_states(ids: readonly { id: string }[], facts: ReadonlyMap<string, DisplayFacts> | undefined): GroupCounts {
	const counts: GroupCounts = { total: ids.length, online: 0, loading: 0, offline: 0 };
	for (const { id } of ids) {
		const status = facts?.get(id)?.status;
		if (status === 'app_online') counts.online++;
		else if (status === 'app_offline') counts.loading++;
		else if (status === 'host_offline') counts.offline++;
	}
	return counts;
}

/** "38 · 36 online · 2 offline" (and "· 1 lädt" when some answer without their program). */
export function counts_text(counts: GroupCounts): string {
	const parts = [String(counts.total), `${counts.online} online`];
	if (counts.loading > 0) parts.push(`${counts.loading} lädt`);
	parts.push(`${counts.offline} offline`);
	return parts.join(' · ');
}
