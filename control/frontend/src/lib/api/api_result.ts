/** What a request to the controller or to a display's agent came to. */
export interface api_result {
	/** HTTP status 200 to 299. */
	ok: boolean;
	/** Present whenever a response was accepted. */
	http_code?: number;
	/** Present when the response was declared as JSON. */
	json?: unknown;
	/** Present when the response was accepted but not declared as JSON. */
	blob?: Blob;
	/** True when no answer came: the peer is gone, or did not answer in time. */
	unreachable?: boolean;
	/**
	 * With `unreachable`: the request was sent and no answer came in time, so
	 * the peer may still act on it later (a hung agent that wakes up).
	 */
	timed_out?: boolean;
	/** True when the caller aborted the request. */
	aborted?: boolean;
}
