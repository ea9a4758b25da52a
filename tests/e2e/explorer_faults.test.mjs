// Faults of the file explorer and its transfers that a review found, each
// in the controller's real window against simulated displays, checked on
// the simulators' disks: a download that would replace the app window,
// files made on a display behind the page's back, the cache after a page
// reload, records below a renamed or deleted folder, cut and paste across
// a change of selection, a dialog confirmed after the selection changed, and
// a display that stops answering in the middle of a transfer.
//
// One system serves the whole file; the tests build on each other in order.
//   Foyer  127.0.0.2
//   Saal   127.0.0.3
//   Bühne  127.0.0.4   stopped (SIGSTOP) for the last test

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { readTable, registerDisplays, startSystem, waitFor } from './lib/harness.mjs';
import { pictures, png } from './lib/sample-files.mjs';

const picture = png(40, 30, pictures.solid([30, 160, 90]));
const displays = [
  { name: 'Foyer', address: '127.0.0.2' },
  { name: 'Saal', address: '127.0.0.3' },
  { name: 'Bühne', address: '127.0.0.4' },
];
const id = (name) => `registered-${displays.findIndex((display) => display.name === name)}`;

const foyerFiles = {
  'da.png': picture,
  'weg.png': picture,
  'schnitt.png': picture,
  'beide.png': picture,
  'loeschen.png': picture,
  'Sync/plan.txt': 'Fassung aus dem Foyer',
  'Alt/Innen/bild.png': picture,
  'Raus/Innen/rest.png': picture,
  'Ziel/': null,
};
const saalFiles = {
  'schnitt.png': picture,
  'beide.png': picture,
  'loeschen.png': picture,
  'Sync/': null,
  'Ziel/': null,
};

let system;
let page;
let sims;

before(async () => {
  system = await startSystem({
    displays: [
      { address: '127.0.0.2', name: 'Foyer', files: foyerFiles },
      { address: '127.0.0.3', name: 'Saal', files: saalFiles },
      { address: '127.0.0.4', name: 'Bühne', files: {} },
    ],
  });
  const [foyer, saal, buehne] = system.sims;
  sims = { Foyer: foyer, Saal: saal, Bühne: buehne };
  page = system.page;
  page.setDefaultTimeout(20000);
  await registerDisplays(page, displays.map(({ name, address }) => ({ name, ip: address })));
  await waitForStart();
});

after(async () => {
  // A stopped simulator would not even die of SIGKILL before it runs again.
  try {
    process.kill(-sims?.['Bühne']?.pid, 'SIGCONT');
  } catch {
    // Not started, or gone.
  }
  await system?.stop();
});

const explorer = () => page.getByTestId('file-explorer');
const dialog = () => explorer().getByRole('dialog');
const rows = () => explorer().getByTestId('file-row');
const row = (name) => rows().filter({ has: page.locator(`span[title="${name}"]`) });
const mainArea = (name) => row(name).locator('[role="button"]');
const tool = (title) => explorer().getByTestId('toolbar').locator(`div[title="${title}"] > button`);
const toasts = () => page.getByTestId('notification').locator(':scope > div');
const card = (name) =>
  page.getByTestId('display-list').getByTestId('display').filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const statusOf = async (name) => (await card(name).locator('span.font-bold + span').innerText()).trim();
const isSelected = async (name) => (await card(name).getAttribute('class')).includes('bg-stone-400');
const onDisk = (name, relative) => path.join(sims[name].root, relative);
const exists = (name, relative) => fs.existsSync(onDisk(name, relative));
const upload = (files) => explorer().getByTestId('upload-input').setInputFiles(files);
const toastWith = (...parts) => toasts().filter({ hasText: parts[0] }).filter({ hasText: parts.at(-1) });

async function until(probe, describe, timeoutMs = 15000) {
  return waitFor(probe, { timeoutMs, intervalMs: 50, describe: () => describe });
}

async function waitForStart() {
  await page.getByText('Verbundene Bildschirme').waitFor({ timeout: 60000 });
  for (const { name } of displays) await until(async () => (await statusOf(name)) === 'Online', `${name} online`, 30000);
  // Clicks only count once the splash has gone.
  await until(() => page.evaluate(() => getComputedStyle(document.querySelector('.splash')).visibility === 'hidden'), 'the splash to end');
}

// Selects exactly these displays, by clicks on their cards.
async function selectOnly(...names) {
  for (const { name } of displays) {
    if ((await isSelected(name)) !== names.includes(name)) await card(name).locator('span.font-bold').click();
  }
  for (const { name } of displays) await until(async () => (await isSelected(name)) === names.includes(name), `${name}'s selection`);
}

async function select(name) {
  await mainArea(name).click();
  await until(async () => (await mainArea(name).getAttribute('aria-pressed')) === 'true', `${name} selected`);
}

async function openFolder(name) {
  await row(name).locator('button').first().click();
  await explorer().getByTestId('path-bar').getByText(name).waitFor();
}

async function goHome() {
  if ((await dialog().count()) > 0) await page.keyboard.press('Escape');
  await explorer().getByTestId('path-bar').locator('button').first().click();
}

// File keys ([path, name, size, type]) that the cache holds for a display.
async function cachedPaths(displayName) {
  return (await readTable(page, 'files_on_display'))
    .filter((record) => record.display_id === id(displayName))
    .map((record) => JSON.parse(record.file_primary_key))
    .map(([folder, name]) => folder + name);
}

test('a download saves the file and never replaces the app window, even when the display has lost it', async () => {
  await selectOnly('Foyer');
  await row('da.png').waitFor();
  await select('da.png');
  const saved = page.waitForEvent('download');
  await tool('Ausgewählte Datei herunterladen').click();
  const download = await saved;
  assert.equal(download.suggestedFilename(), 'da.png');
  assert.deepEqual(fs.readFileSync(await download.path()), picture);

  // Gone from the display behind the page's back: the agent answers 404 with JSON.
  fs.rmSync(onDisk('Foyer', 'weg.png'));
  await mainArea('da.png').click();
  await select('weg.png');
  await tool('Ausgewählte Datei herunterladen').click();
  const toast = toastWith('Foyer: Fehler beim Dateidownload');
  await toast.waitFor();
  assert.match(await toast.innerText(), /Datei: "weg\.png"\s+Fehler: HTTP 404.*\s+Bildschirm-IP: 127\.0\.0\.2/);
  assert.ok(page.url().startsWith('http://localhost:8080'), page.url());
  // The window is still the app, with its selection.
  assert.equal(await mainArea('weg.png').getAttribute('aria-pressed'), 'true');
  await mainArea('weg.png').click();
});

test('after a page reload the cache is filled again, and an upload does not replace a file the cache missed', async () => {
  await page.reload();
  await waitForStart();
  await selectOnly('Foyer');
  // Nothing was clicked: the displays stored as online were listed at start.
  await row('da.png').waitFor({ timeout: 25000 });

  // Made on the display while the operator stays in the folder.
  fs.writeFileSync(onDisk('Foyer', 'logo.png'), picture);
  const mine = png(16, 16, pictures.solid([250, 0, 0]));
  await upload([{ name: 'logo.png', mimeType: 'image/png', buffer: mine }]);
  await until(() => exists('Foyer', 'logo (1).png'), 'the upload under a free name');
  assert.deepEqual(fs.readFileSync(onDisk('Foyer', 'logo.png')), picture, "the display's own logo.png stays");
  await until(async () => (await explorer().getByTestId('loading-bar').count()) === 0, 'the upload to end');
  assert.deepEqual(fs.readFileSync(onDisk('Foyer', 'logo (1).png')), mine);
});

test('a sync does not overwrite a version made on a display behind the page\'s back', async () => {
  await selectOnly('Foyer', 'Saal');
  await openFolder('Sync');
  await row('plan.txt').waitFor();
  fs.writeFileSync(onDisk('Saal', 'Sync/plan.txt'), 'Fassung aus dem Saal');
  await tool('Aktuellen Ordner / Ausgewählte Datei(en) zwischen Bildschirmen synchronisieren').click();
  const leftOut = toasts().filter({ hasText: 'Dateien nicht überschrieben' });
  await leftOut.waitFor();
  assert.match(await leftOut.innerText(), /"plan\.txt": (Saal|Foyer)/);
  assert.equal(fs.readFileSync(onDisk('Saal', 'Sync/plan.txt'), 'utf8'), 'Fassung aus dem Saal');
  assert.equal(fs.readFileSync(onDisk('Foyer', 'Sync/plan.txt'), 'utf8'), 'Fassung aus dem Foyer');
  await goHome();
});

test('records below a renamed or deleted folder go, and the renamed folder\'s files are found under the new name', async () => {
  await selectOnly('Foyer');
  await row('Alt').waitFor();
  await until(async () => (await cachedPaths('Foyer')).includes('/Alt/Innen/bild.png'), 'the folder walked');
  await select('Alt');
  await tool('Ausgewählte Datei umbenennen').click();
  const input = dialog().getByLabel('Neuer Ordnername');
  await input.fill('Neu');
  await dialog().getByRole('button', { name: 'Ordner umbenennen' }).click();
  await until(() => exists('Foyer', 'Neu/Innen/bild.png'), 'the rename on the disk');
  await row('Neu').waitFor();
  await until(async () => !(await cachedPaths('Foyer')).some((file) => file.startsWith('/Alt')), 'no record below /Alt/');
  assert.ok((await cachedPaths('Foyer')).includes('/Neu/Innen/bild.png'));
  await openFolder('Neu');
  await openFolder('Innen');
  await select('bild.png');
  const saved = page.waitForEvent('download');
  await tool('Ausgewählte Datei herunterladen').click();
  assert.deepEqual(fs.readFileSync(await (await saved).path()), picture);

  await goHome();
  await select('Raus');
  await tool('Ausgewählte Datei(en) löschen').click();
  await dialog().getByRole('button', { name: 'Löschen' }).click();
  await until(() => !exists('Foyer', 'Raus'), 'the folder gone from the disk');
  await until(async () => !(await cachedPaths('Foyer')).some((file) => file.startsWith('/Raus')), 'no record below /Raus/');
});

test('paste moves what was cut on the displays it was cut on, whatever is selected at paste time', async () => {
  // Cut on Foyer alone; Saal, which holds a file of the name too, is selected only for the paste.
  await selectOnly('Foyer');
  await select('schnitt.png');
  await tool('Ausgewählte Datei(en) ausschneiden').click();
  await selectOnly('Foyer', 'Saal');
  await openFolder('Ziel');
  await tool('Ausgewählte Datei(en) einfügen').click();
  await until(() => exists('Foyer', 'Ziel/schnitt.png') && !exists('Foyer', 'schnitt.png'), 'the move on Foyer');
  assert.equal(exists('Saal', 'schnitt.png'), true, "Saal's file stays where it was");
  assert.equal(exists('Saal', 'Ziel/schnitt.png'), false);

  // The reverse: cut on both, only Foyer selected when pasting; both move.
  await goHome();
  await select('beide.png');
  await tool('Ausgewählte Datei(en) ausschneiden').click();
  await selectOnly('Foyer');
  await openFolder('Ziel');
  await tool('Ausgewählte Datei(en) einfügen').click();
  for (const name of ['Foyer', 'Saal']) {
    await until(() => exists(name, 'Ziel/beide.png') && !exists(name, 'beide.png'), `the move on ${name}`);
  }
  await goHome();
});

test('the delete dialog deletes on the displays selected when it opened', async () => {
  await selectOnly('Foyer');
  await select('loeschen.png');
  await tool('Ausgewählte Datei(en) löschen').click();
  await dialog().getByText('Folgendes Objekt löschen? (Wiederherstellung nicht möglich)').waitFor();
  // Every display selected while the dialog is open.
  await page.getByRole('button', { name: 'Alle auswählen' }).click();
  await until(async () => await isSelected('Saal'), 'all displays selected');
  await dialog().getByRole('button', { name: 'Löschen' }).click();
  await until(() => !exists('Foyer', 'loeschen.png'), 'the file gone from Foyer');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(exists('Saal', 'loeschen.png'), true, "Saal's file stays");
});

test('a display that stops answering: a queued upload is cancelled by its button, the hung one ends after 30 s without progress, the next by its button', async () => {
  const buehne = sims['Bühne'];
  await selectOnly('Bühne');
  const cancel = (name) => row(name).locator('div[title="Übertragung abbrechen"] > button');
  // Every request waits a moment at the display, so the first transfer is
  // still on its way when the display stops.
  await buehne.fault({ delay_ms: 1500 });
  let stopped = false;
  try {
    await upload([
      { name: 'haengt.png', mimeType: 'image/png', buffer: picture },
      { name: 'wartet.png', mimeType: 'image/png', buffer: picture },
      { name: 'abbrechen.png', mimeType: 'image/png', buffer: picture },
    ]);
    for (const name of ['haengt.png', 'wartet.png', 'abbrechen.png']) await row(name).waitFor();
    process.kill(-buehne.pid, 'SIGSTOP');
    stopped = true;
    const started = Date.now();

    // A file still on its way can't be shown yet.
    assert.equal(await row('wartet.png').locator('button').first().isDisabled(), true, 'the play button while loading');
    await cancel('wartet.png').click();
    await until(async () => (await row('wartet.png').count()) === 0, 'the queued upload gone');
    await toasts().filter({ hasText: 'Übertragung abgebrochen' }).waitFor();

    const stall = toastWith('Bühne: Fehler beim Dateiupload', 'Keine Antwort seit 30 Sekunden');
    await stall.waitFor({ timeout: 45000 });
    assert.ok(Date.now() - started >= 25000, `ended after ${Date.now() - started} ms`);
    assert.match(await stall.innerText(), /Datei: "haengt\.png"/);
    await until(async () => (await row('haengt.png').count()) === 0, 'the hung upload gone');

    // The next one runs now, into the same silence: its own button ends it at once.
    await cancel('abbrechen.png').waitFor();
    const clicked = Date.now();
    await cancel('abbrechen.png').click();
    await until(async () => (await row('abbrechen.png').count()) === 0, 'the running upload gone', 5000);
    assert.ok(Date.now() - clicked < 5000);
  } finally {
    if (stopped) process.kill(-buehne.pid, 'SIGCONT');
    await buehne.fault({});
  }
  for (const name of ['haengt.png', 'wartet.png', 'abbrechen.png']) assert.equal(exists('Bühne', name), false, name);
});
