// Writes the file areas of the three demo displays.
// Usage: node make-samples.mjs DIR [VIDEO.mp4]
// Creates DIR/display-2, DIR/display-3 and DIR/display-4. The areas overlap
// on purpose: identical files on several displays show as one entry in the
// merged explorer view, and files missing on some displays are marked.

import fs from 'node:fs';
import path from 'node:path';
import { jpeg, pdf, pictures, png, writeFiles } from '../tests/e2e/lib/sample-files.mjs';

const [dir, video] = process.argv.slice(2);
if (!dir) {
  console.error('usage: node make-samples.mjs DIR [VIDEO.mp4]');
  process.exit(1);
}

const W = 640;
const H = 360;
const welcome = 'Willkommen im WVQ Vexora Demo!\nDiese Datei liegt auf allen drei Displays.\n';
const shared = {
  'Willkommen.txt': welcome,
  'Bilder/Sonnenuntergang.png': png(W, H, pictures.gradient([250, 140, 30], [90, 20, 120], W)),
  'Bilder/Schachbrett.jpg': jpeg(W, H, pictures.checker([250, 200, 0], [0, 80, 160], 40)),
};
const programme = pdf([
  ['Programm Tag 1', '09:00  Begruessung', '10:30  Vortrag: Displays im Foyer', '12:00  Mittagspause'],
  ['Programm Tag 2', '09:30  Workshop', '14:00  Abschluss'],
]);
const withVideo = (files, where) => (video ? { ...files, [where]: fs.readFileSync(video) } : files);

const areas = {
  // Foyer: a bit of everything, nested folders included.
  'display-2': withVideo(
    {
      ...shared,
      'Bilder/Farben.png': png(W, H, pictures.bands([[200, 30, 30], [30, 160, 60], [30, 60, 200]], H)),
      'Bilder/Archiv/2024/Sommerfest.jpg': jpeg(W, H, pictures.gradient([20, 120, 200], [240, 240, 120], W)),
      'Bilder/Archiv/2025/': null,
      'Dokumente/Programm.pdf': programme,
      'Dokumente/Notizen.txt': 'Text-Dateien werden gelistet, aber nicht als Medien angezeigt.\n',
    },
    'Videos/Intro.mp4',
  ),
  // Saal: shares some files, has others of its own, and names that need
  // careful quoting in shell commands.
  'display-3': withVideo(
    {
      ...shared,
      'Dokumente/Programm.pdf': programme,
      'Präsentation/Folien Teil 1.pdf': pdf([['Folie 1', 'Einleitung'], ['Folie 2', 'Ergebnisse'], ['Folie 3', 'Fragen?']]),
      "Präsentation/Zitat 'eins' & \"zwei\".txt": 'Ein Name mit Anfuehrungszeichen, Leerzeichen und &.\n',
      'Präsentation/$HOME und *.txt': 'Dieser Name darf von keiner Shell ausgewertet werden.\n',
      'Leer/': null,
    },
    'Videos/Intro.mp4',
  ),
  // Eingang: few files, one different version of a shared name, and a larger
  // file to watch transfer progress.
  'display-4': {
    'Willkommen.txt': `${welcome}(Diese Fassung ist etwas laenger als die der anderen Displays.)\n`,
    'Bilder/Schachbrett.jpg': shared['Bilder/Schachbrett.jpg'],
    'Bilder/Eingang.png': png(W, H, pictures.checker([30, 30, 30], [230, 230, 230], 60)),
    'Daten/Grosse Datei.bin': bigFile(24 * 1024 * 1024),
  },
};

// Deterministic bytes that do not compress, so the transfer takes a moment.
function bigFile(size) {
  const bytes = Buffer.alloc(size);
  let x = 0x12345678;
  for (let i = 0; i < size; i += 4) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes.writeInt32LE(x | 0, i);
  }
  return bytes;
}

for (const [name, files] of Object.entries(areas)) {
  const root = path.join(dir, name);
  fs.mkdirSync(root, { recursive: true });
  writeFiles(root, files);
}
