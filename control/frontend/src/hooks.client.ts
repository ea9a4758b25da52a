import type { HandleClientError } from '@sveltejs/kit';

// The router's errors (an unknown path among them) show on the error page;
// the console keeps the details for whoever debugs the window.
export const handleError: HandleClientError = ({ error, status, message }) => {
	console.error(`router error ${status}: ${message}`, error);
	return { message };
};
