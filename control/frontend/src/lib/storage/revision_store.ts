// The document this profile's database was last written from or saved to,
// with its tag: kept beside the database, so that the next start can tell
// whether the file changed since (another window, a hand edit, a backup).

/** What the page last read or wrote: the tag and the whole document. */
export interface Revision {
	etag: string;
	document: Record<string, unknown>;
}

export interface RevisionStore {
	load(): Revision | null;
	save(revision: Revision): void;
}

const key = 'wvq-storage-revision';

/** In the profile's local storage, beside its database; a full storage only costs the comparison at the next start. */
export const local_revision_store: RevisionStore = {
	load() {
		try {
			const value = JSON.parse(localStorage.getItem(key) ?? 'null') as Revision | null;
			return typeof value?.etag === 'string' && typeof value.document === 'object' && value.document !== null ? value : null;
		} catch {
			return null;
		}
	},
	save(revision) {
		try {
			localStorage.setItem(key, JSON.stringify(revision));
		} catch (error) {
			console.warn('The stored revision could not be remembered', error);
			try {
				localStorage.removeItem(key);
			} catch {
				// Nothing remembered: the next start takes the file's registry.
			}
		}
	}
};

/** Held in memory only: for tests and for pages without local storage. */
export function memory_revision_store(): RevisionStore & { revision: Revision | null } {
	return {
		revision: null,
		load() {
			return this.revision === null ? null : structuredClone(this.revision);
		},
		save(revision) {
			this.revision = structuredClone(revision);
		}
	};
}
