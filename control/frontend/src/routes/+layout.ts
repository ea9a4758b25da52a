// The UI runs only in the controller's browser window: no server rendering,
// and the root is prerendered as an empty shell that becomes index.html.
export const ssr = false;
export const prerender = true;
