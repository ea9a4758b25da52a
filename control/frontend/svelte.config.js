import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The CMake build writes the app into its own binary dir so that source
// checkouts stay clean; a plain `npm run build` keeps using ./build.
const out_dir = process.env.WVQ_UI_OUT || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		adapter: adapter({
			pages: out_dir,
			assets: out_dir,
			precompress: false,
			strict: true
		}),
		// The controller serves the tree under any base path, so every
		// reference in the built files has to be relative.
		paths: { relative: true },
		// Helpers that only tests use live outside src/lib, which holds what ships.
		alias: { $test_support: 'src/test_support' }
	}
};

export default config;
