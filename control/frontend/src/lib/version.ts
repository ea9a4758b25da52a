// The product version shown in the UI; the controller reports the same text.
export const version = 'v0.0.12';
