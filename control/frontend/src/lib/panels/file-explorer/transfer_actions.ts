// The toolbar's transfer buttons and the hidden file input call these. The
// transfers work (upload queue, download, synchronisation) fills them in.

/** Opens the file picker of the panel's hidden file input. */
export function pick_files_for_upload(input: HTMLInputElement): void {
	input.click();
}

/** The files picked in the hidden file input. */
export function handle_chosen_files(files: FileList | null): void {
	void files;
}

export function download_selected_files(): void {}

export function synchronise_selected_files(): void {}
