/**
 * One member of the storage document that this page keeps (the display
 * registry, …). The saver writes the whole document; each member says how
 * its part is read into the page, followed and merged.
 */
export interface KeptMember {
	/** The member's key in the document. */
	readonly name: string;
	/**
	 * Loads the stored value into the page at start (`present`: the document
	 * has the member). `adopt_into_database`: the profile's database was
	 * written from another revision of the file and takes this value; false
	 * when it holds this revision already (with changes not yet saved, maybe).
	 * Resolves with the warnings to show, or none.
	 */
	restore(value: unknown, present: boolean, adopt_into_database: boolean): Promise<StoredMemberWarning[]>;
	/** The page's value now, as `watch` gives it. */
	current(): Promise<unknown>;
	/**
	 * Follows the page's value, a JSON value; the first call gives the value
	 * at the start. Returns the stop function.
	 */
	watch(on_value: (value: unknown) => void): () => void;
	/**
	 * The page's value `mine` folded into `theirs`, a newer stored value,
	 * given `base`, the stored value `mine` was changed from (undefined when
	 * the page never read one).
	 */
	merge(base: unknown, mine: unknown, theirs: unknown): unknown;
	/** Shows a merged value in the page. */
	adopt(value: unknown): Promise<void>;
}

export interface StoredMemberWarning {
	title: string;
	message: string;
}
