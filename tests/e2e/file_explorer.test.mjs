// The file explorer in the controller's real window, against two simulated
// displays with different contents: the merged view, navigation by crumbs
// and the "..." menu, new folder, rename, delete, show, zoom, and cut and
// paste, each checked on the simulators' disks.
//
// One system serves the whole file and the tests build on each other in
// order: the first registers and selects both displays.
//   Foyer  127.0.0.2
//   Saal   127.0.0.3

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startSystem, waitFor } from './lib/harness.mjs';
import { pdf, pictures, png } from './lib/sample-files.mjs';

const picture = png(32, 18, pictures.solid([200, 40, 40]));

const foyerFiles = {
  'Bilder/Rot.png': picture,
  'Bilder/Urlaub/Strand.png': picture,
  'Bericht.pdf': pdf([['Seite 1']]),
  'gleich.txt': 'aaa',
  'tief/eins/zwei/drei/vier/fuenf/sechs mit einem sehr langen Namen am Ende/Blatt.png': picture,
  'Quelle/Plakat.png': picture,
  'Quelle/Innen/notiz.txt': 'x',
  'Ziel/': null,
};

const saalFiles = {
  'Bilder/Rot.png': picture,
  'gleich.txt': 'bbbbbb',
  'Quelle/Plakat.png': picture,
  // Taken in the target: Saal's Plakat must stay where it is.
  'Ziel/Plakat.png': png(8, 8, pictures.solid([0, 0, 200])),
};

let system;
let page;
let foyer;
let saal;

before(async () => {
  system = await startSystem({
    displays: [
      { address: '127.0.0.2', name: 'Foyer', files: foyerFiles },
      { address: '127.0.0.3', name: 'Saal', files: saalFiles },
    ],
  });
  [foyer, saal] = system.sims;
  page = system.page;
  page.setDefaultTimeout(20000);
});

after(() => system?.stop());

const explorer = () => page.getByTestId('file-explorer');
const dialog = () => explorer().getByRole('dialog');
const rows = () => explorer().getByTestId('file-row');
const row = (name) => rows().filter({ has: page.locator(`span[title="${name}"]`) });
const openButton = (name) => row(name).locator('button').first();
const mainArea = (name) => row(name).locator('[role="button"]');
const tool = (title) => explorer().getByTestId('toolbar').locator(`div[title="${title}"] > button`);
const crumbs = () => explorer().getByTestId('path-bar').locator('div.flex.w-max button');
const toasts = () => page.getByTestId('notification').locator(':scope > div');
const onDisk = (sim, relative) => fs.existsSync(path.join(sim.root, relative));

async function until(probe, describe, timeoutMs = 15000) {
  return waitFor(probe, { timeoutMs, intervalMs: 100, describe: () => describe });
}

// The names of the rows drawn, in order.
const rowNames = () =>
  explorer()
    .getByTestId('file-row')
    .evaluateAll((elements) => elements.map((element) => element.querySelector('span[title]').getAttribute('title')));

async function addDisplay(name, address) {
  await page.locator('header button').first().click();
  await page.getByRole('button', { name: 'Neuen Bildschirm hinzufügen', exact: true }).click();
  const form = page.getByRole('dialog');
  await form.getByLabel('Anzeigename').fill(name);
  await form.getByLabel('IP-Adresse').fill(address);
  const submit = form.getByRole('button', { name: 'Bildschirm hinzufügen' });
  await until(() => submit.isEnabled(), `the add button for ${name}`);
  await submit.click();
}

async function selectDisplay(name) {
  const card = page
    .getByTestId('display-list')
    .getByTestId('display')
    .filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
  await card.locator('span.font-bold').click();
}

async function openFolderByButton(name) {
  await openButton(name).click();
  await until(async () => (await crumbs().last().innerText()).trim() === name, `the crumb ${name}`);
}

// Every test that navigates starts here, whatever the test before left behind.
async function goHome() {
  // A dialog a failed test left open would take the click.
  if ((await dialog().count()) > 0) await page.keyboard.press('Escape');
  await explorer().getByTestId('path-bar').locator('button').first().click();
  await until(async () => (await crumbs().count()) === 0, 'the root');
}

test('with no display selected the list says so and the display tools are off', async () => {
  await explorer().getByText('Es sind keine Bildschirme ausgewählt.').waitFor();
  for (const title of ['Neuen Ordner erstellen (Neuen Ordner mit ausgewählten Objekten erstellen)', 'Datei(en) hochladen']) {
    assert.equal(await tool(title).isDisabled(), true, title);
  }
});

test('two displays show as one merged folder; a file that differs shows once per version', async () => {
  await addDisplay('Foyer', '127.0.0.2');
  await addDisplay('Saal', '127.0.0.3');
  await selectDisplay('Foyer');
  await selectDisplay('Saal');
  await until(async () => (await rows().count()) === 7, 'the merged root', 20000);
  assert.deepEqual(await rowNames(), ['Bilder', 'Quelle', 'tief', 'Ziel', 'Bericht.pdf', 'gleich.txt', 'gleich.txt']);
  const sizes = await row('gleich.txt').evaluateAll((elements) =>
    elements.map((element) => element.querySelector('span[title$="B"]:last-child').textContent.trim()).sort(),
  );
  assert.deepEqual(sizes, ['3,00 B', '6,00 B']);
  // A listed type loses its extension, shows its label and can be shown.
  assert.equal((await mainArea('Bericht.pdf').innerText()).split('\n')[0].trim(), 'Bericht');
  assert.match(await mainArea('Bericht.pdf').innerText(), /PDF/);
  // Only Foyer holds it: the open button says so.
  await row('Bericht.pdf').locator('.lucide-refresh-ccw-dot').waitFor();
  // The rows' icons point at symbols drawn once for the list: each draws.
  const iconsDrawn = await rows()
    .locator('svg use')
    .evaluateAll((uses) => uses.map((use) => use.getBBox().width > 0 && use.getBBox().height > 0));
  assert.equal(iconsDrawn.length, 14);
  assert.ok(iconsDrawn.every(Boolean), `icons drawn: ${iconsDrawn}`);
  // An unlisted type can't be shown, and its button says so; a listed one says where it goes.
  assert.equal(await openButton('gleich.txt').first().isDisabled(), true);
  assert.equal(await openButton('gleich.txt').first().locator('xpath=..').getAttribute('title'), 'Dieser Dateityp kann nicht angezeigt werden');
  assert.equal(await openButton('Bericht.pdf').locator('xpath=..').getAttribute('title'), 'Auf den ausgewählten Bildschirmen anzeigen');
});

test('selecting rows drives the toolbar', async () => {
  const download = tool('Ausgewählte Datei herunterladen');
  const rename = tool('Ausgewählte Datei umbenennen');
  const remove = tool('Ausgewählte Datei(en) löschen');
  // Some rules follow live queries: wait for each state rather than read it once.
  const expectEnabled = (button, enabled, what) =>
    until(async () => (await button.isEnabled()) === enabled, `${what} ${enabled ? 'enabled' : 'disabled'}`);
  await expectEnabled(remove, false, 'delete');
  await mainArea('Bericht.pdf').click();
  await expectEnabled(download, true, 'download of one file');
  await expectEnabled(rename, true, 'rename of one entry');
  await mainArea('Bilder').focus();
  await page.keyboard.press('Space');
  await expectEnabled(download, false, 'download of two entries');
  await expectEnabled(rename, false, 'rename of two entries');
  await expectEnabled(remove, true, 'delete');
  await mainArea('Bilder').press('Enter');
  await mainArea('Bericht.pdf').click();
  await expectEnabled(remove, false, 'delete with nothing selected');
});

test('a click selects that row alone, Ctrl+click adds or removes one, Shift+click a range', async () => {
  const pressed = () =>
    rows().evaluateAll((elements) =>
      elements
        .filter((element) => element.querySelector('[role="button"]').getAttribute('aria-pressed') === 'true')
        .map((element) => element.querySelector('span[title]').getAttribute('title')),
    );
  const expectPressed = (names, what) => until(async () => JSON.stringify(await pressed()) === JSON.stringify(names), what);
  const rename = tool('Ausgewählte Datei umbenennen');

  await mainArea('Bilder').click();
  await mainArea('Bericht.pdf').click();
  await expectPressed(['Bericht.pdf'], 'the second click to select its row alone');
  await until(() => rename.isEnabled(), 'rename after two clicks');
  await mainArea('Quelle').click({ modifiers: ['Control'] });
  await expectPressed(['Quelle', 'Bericht.pdf'], 'Ctrl+click to add a row');
  await mainArea('Bericht.pdf').click({ modifiers: ['Control'] });
  await expectPressed(['Quelle'], 'Ctrl+click to remove a row');
  // Bericht.pdf, clicked last, is where the range starts.
  await mainArea('Quelle').click({ modifiers: ['Shift'] });
  await expectPressed(['Quelle', 'tief', 'Ziel', 'Bericht.pdf'], 'Shift+click to select up to the last clicked row');
  await mainArea('Bilder').click();
  await mainArea('Bilder').click();
  await expectPressed([], 'a click on the one selected row to clear it');
});

test('zooming stops at the smallest and the largest row', async () => {
  const biggerButton = explorer().locator('div[title="Dateien größer darstellen"] > button');
  const smallerButton = explorer().locator('div[title="Dateien kleiner darstellen"] > button');
  const height = async () => (await row('Bilder').boundingBox()).height;
  assert.equal(await smallerButton.isDisabled(), true);
  assert.equal(await height(), 40);
  await biggerButton.click();
  await biggerButton.click();
  assert.equal(await biggerButton.isDisabled(), true);
  await until(async () => (await height()) === 80, 'rows of 5 rem');
  await smallerButton.click();
  await smallerButton.click();
  await until(async () => (await height()) === 40, 'rows of 2.5 rem');
});

test('crumbs and the "..." menu navigate a deep path in a narrow window', async () => {
  await goHome();
  await page.setViewportSize({ width: 1000, height: 900 });
  try {
    const last = 'sechs mit einem sehr langen Namen am Ende';
    for (const name of ['tief', 'eins', 'zwei', 'drei', 'vier', 'fuenf', last]) await openFolderByButton(name);
    const more = explorer().locator('div[title="Weiteren Pfad zeigen"] > button');
    await more.waitFor();
    const visible = await crumbs().evaluateAll((buttons) => buttons.map((button) => button.innerText.trim()));
    assert.ok(visible.length < 7 && visible.at(-1) === last, `crumbs ${visible}`);
    // Settled: the crumbs stay as they are, the last one fully inside the bar.
    const counts = [];
    for (let i = 0; i < 5; i++) {
      counts.push(await crumbs().count());
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.deepEqual(new Set(counts).size, 1, `crumb counts ${counts}`);
    const barBox = await explorer().getByTestId('path-bar').boundingBox();
    const lastBox = await crumbs().last().boundingBox();
    assert.ok(lastBox.x + lastBox.width <= barBox.x + barBox.width + 1, 'the last crumb fits');
    await more.click();
    await page.getByRole('button', { name: /^\s*eins$/ }).click();
    await until(async () => (await crumbs().last().innerText()).trim() === 'eins', 'the folder eins');
    assert.deepEqual(await rowNames(), ['zwei']);
    // Wide again: everything comes back.
    await page.setViewportSize({ width: 1920, height: 1080 });
    await until(async () => (await more.count()) === 0, 'all crumbs back');
    await crumbs().first().click();
    await until(async () => (await rowNames()).join() === 'eins', 'the folder tief');
  } finally {
    await page.setViewportSize({ width: 1920, height: 1080 });
  }
});

test('a new folder where one display lacks the path is created with the path filled in', async () => {
  await goHome();
  await openFolderByButton('Bilder');
  // A picture's row shows the display's preview of it.
  const preview = row('Rot.png').locator('img');
  await until(() => preview.evaluate((img) => img.complete && img.naturalWidth > 0).catch(() => false), 'the preview of Rot.png');
  assert.match(await preview.getAttribute('src'), /^data:image\//);
  await openFolderByButton('Urlaub');
  await tool('Neuen Ordner erstellen (Neuen Ordner mit ausgewählten Objekten erstellen)').click();
  const input = dialog().getByLabel('Ordnername');
  // The body's code arrives on first use.
  await input.waitFor();
  assert.match(await dialog().innerText(), /Der aktuelle Pfad\s+\/Bilder\/Urlaub\s+existiert nicht auf dem Bildschirm\s+Saal/);
  const submit = dialog().getByRole('button', { name: 'Neuen Ordner erstellen' });
  await input.fill('Strand.png');
  await until(async () => (await dialog().innerText()).includes('Name bereits verwendet'), 'the clash');
  assert.equal(await submit.isDisabled(), true);
  await input.fill('  Neu  ');
  await until(() => submit.isEnabled(), 'a valid name');
  await input.press('Enter');
  await until(() => onDisk(foyer, 'Bilder/Urlaub/Neu') && onDisk(saal, 'Bilder/Urlaub/Neu'), 'the folder on both disks');
  await until(async () => (await rowNames()).includes('Neu'), 'the new row');
});

test('a renamed file keeps its extension', async () => {
  await goHome();
  await mainArea('Bericht.pdf').click();
  await tool('Ausgewählte Datei umbenennen').click();
  const input = dialog().getByLabel('Neuer Dateiname');
  assert.equal(await input.inputValue(), 'Bericht');
  await input.fill('Jahresbericht');
  await dialog().getByRole('button', { name: 'Datei umbenennen' }).click();
  await until(() => onDisk(foyer, 'Jahresbericht.pdf') && !onDisk(foyer, 'Bericht.pdf'), 'the renamed file');
  await row('Jahresbericht.pdf').waitFor();
});

test('the open button shows a file on the displays and their previews follow', async () => {
  const preview = () =>
    page
      .getByTestId('display-list')
      .getByTestId('display')
      .filter({ hasText: 'Foyer' })
      .locator('img[alt="preview"]')
      .getAttribute('src');
  await goHome();
  const before = await preview().catch(() => null);
  await openFolderByButton('Bilder');
  await openButton('Rot.png').click();
  const shown = async (sim) => (await sim.control('GET', 'state')).shown;
  for (const sim of [foyer, saal]) {
    await until(async () => (await shown(sim))?.kind === 'file', `${sim.name} to show the file`);
    assert.match((await shown(sim)).path, /Bilder\/Rot\.png$/);
  }
  await until(async () => (await preview().catch(() => null)) !== before, 'a new preview');
});

test('cut in one folder, paste in another: moved where free, left where the name is taken', async () => {
  await goHome();
  await openFolderByButton('Quelle');
  await mainArea('Plakat.png').click();
  await tool('Ausgewählte Datei(en) ausschneiden').click();
  const paste = tool('Ausgewählte Datei(en) einfügen');
  // Cutting first asks the cache which displays hold the file: the row dims once it is on the clipboard.
  await until(async () => /opacity-40/.test(await row('Plakat.png').getAttribute('class')), 'the cut row to dim');
  assert.equal(await paste.isDisabled(), true, 'no paste into the folder it came from');
  await goHome();
  await openFolderByButton('Ziel');
  await paste.click();
  await until(() => onDisk(foyer, 'Ziel/Plakat.png') && !onDisk(foyer, 'Quelle/Plakat.png'), 'the move on Foyer');
  assert.equal(onDisk(saal, 'Quelle/Plakat.png'), true, "Saal's file stays");
  assert.equal(fs.readFileSync(path.join(saal.root, 'Ziel/Plakat.png')).length, png(8, 8, pictures.solid([0, 0, 200])).length);
  await until(async () => (await toasts().allInnerTexts()).some((text) => text.includes('Name bereits vergeben') && text.includes('Saal')), 'the report for Saal');
  assert.equal(await paste.isDisabled(), true, 'the clipboard is empty');
});

test('a folder is not pasted into itself', async () => {
  await goHome();
  await openFolderByButton('Quelle');
  await mainArea('Innen').click();
  await tool('Ausgewählte Datei(en) ausschneiden').click();
  await openFolderByButton('Innen');
  await tool('Ausgewählte Datei(en) einfügen').click();
  await until(async () => (await toasts().allInnerTexts()).some((text) => text.includes('Einfügen nicht möglich')), 'the refusal');
  assert.equal(onDisk(foyer, 'Quelle/Innen/notiz.txt'), true);
});

test('deleting a folder removes it with its contents', async () => {
  await goHome();
  await mainArea('tief').click();
  await tool('Ausgewählte Datei(en) löschen').click();
  await dialog().getByText('Folgendes Objekt löschen? (Wiederherstellung nicht möglich)').waitFor();
  assert.match(await dialog().innerText(), /1 Objekt wirklich löschen\?/);
  await dialog().getByRole('button', { name: 'Löschen' }).click();
  await until(() => !onDisk(foyer, 'tief'), 'the folder gone from the disk');
  await until(async () => !(await rowNames()).includes('tief'), 'the row gone');
});
