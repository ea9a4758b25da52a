// What "Hilfe" says: the window's keys, grouped by where they act.

export interface HelpSection {
	title: string;
	keys: readonly (readonly [key: string, meaning: string])[];
}

export const help_title = 'Hilfe';

export const help_sections: readonly HelpSection[] = [
	{
		title: 'Überall',
		keys: [
			['F1', 'Diese Hilfe'],
			['Esc', 'Schließt den offenen Dialog'],
			['/', 'Sucht in der Bildschirmliste (Name, IP- oder MAC-Adresse)']
		]
	},
	{
		title: 'Tastatur-Eingaben durchgeben',
		keys: [
			['Klick ins Feld', 'Ab jetzt geht jede Taste an die ausgewählten Bildschirme, auch Tab und Esc'],
			['Klick daneben', 'Beendet die Erfassung; gedrückt gehaltene Tasten werden losgelassen'],
			['Fertig', 'Beendet die Erfassung und schließt den Dialog']
		]
	},
	{
		title: 'Dateien',
		keys: [
			['Klick', 'Wählt nur diese Zeile aus'],
			['Strg+Klick', 'Nimmt eine Zeile dazu oder heraus'],
			['Umschalt+Klick', 'Wählt alle Zeilen bis zur zuletzt geklickten'],
			['Enter, Leertaste', 'Nimmt die Zeile mit dem Fokus dazu oder heraus']
		]
	}
];

/** Whether a key press asks for the help: F1 that nothing else took (the capture field passes it on). */
export function asks_for_help(event: Pick<KeyboardEvent, 'key' | 'defaultPrevented'>): boolean {
	return event.key === 'F1' && !event.defaultPrevented;
}
