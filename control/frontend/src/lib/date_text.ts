// The small pieces every date the page writes is made of, in local time.

/** 7 → "07". */
export const two = (n: number): string => String(n).padStart(2, '0');

/** "09:07". */
export const clock = (date: Date): string => `${two(date.getHours())}:${two(date.getMinutes())}`;

/** Whether both fall on the same local calendar day. */
export const same_day = (a: Date, b: Date): boolean =>
	a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
