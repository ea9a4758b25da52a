// Two windows in two browser profiles (each with its own database) on one
// controller, and storage.json as the truth: what one window saves the other
// follows, a reloaded window never writes its older list, a hand-mended
// group keeps its displays, a file broken by a typo waits for the operator,
// and a backup brings back what was deleted. The tests build on each other.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { APP_ORIGIN, startSystem, waitFor } from './lib/harness.mjs';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'wvq-e2e-truth-'));
const home = path.join(root, 'home');
const dataDir = path.join(home, '.local/share/wvq-vexora/control');
const storageFile = path.join(dataDir, 'storage.json');

const closed = { mon: [], tue: [], wed: [], thu: [], fri: [], sat: [], sun: [] };
const schedules = {
  version: 1,
  plans: [
    {
      group_id: 'g1',
      enabled: false,
      week: { ...closed, mon: [['08:45', '18:15']] },
      exceptions: [{ from: '2026-12-24', to: '2026-12-26', hours: [], label: 'Weihnachten' }],
      wake_lead_minutes: 15,
      closing_action: 'shutdown',
    },
  ],
  overrides: [],
};
const display = (id, name, ip, group_id, position) => ({ id, name, ip, mac: null, group_id, position });
const initial = {
  registry: { version: 1, groups: [{ id: 'g1', position: 0 }], displays: [display('d1', 'Foyer', '127.0.0.2', 'g1', 0)] },
  schedules,
};

let system;
let windowA; // the app window
let contextB; // a second browser profile
let windowB;

before(async () => {
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(storageFile, JSON.stringify(initial, null, 2));
  system = await startSystem({ home });
  windowA = system.page;
  windowA.setDefaultTimeout(20000);
  contextB = await system.browser.newContext();
  windowB = await openB();
  await card(windowA, 'Foyer').waitFor();
});

after(async () => {
  await system?.stop();
  if (process.env.WVQ_E2E_KEEP !== '1') fs.rmSync(root, { recursive: true, force: true });
});

async function openB() {
  const page = await contextB.newPage();
  page.setDefaultTimeout(20000);
  await page.goto(APP_ORIGIN);
  await card(page, 'Foyer').waitFor();
  return page;
}

const readStorage = () => fs.readFileSync(storageFile, 'utf8');
function readDocument() {
  try {
    return JSON.parse(readStorage());
  } catch {
    return null;
  }
}
const storedNames = () => (readDocument()?.registry?.displays ?? []).map((entry) => entry.name);
const dialog = (page) => page.getByRole('dialog');
const card = (page, name) =>
  page
    .getByTestId('display-list')
    .getByTestId('display')
    .filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const toasts = (page) => page.getByTestId('notification').locator(':scope > div');
const until = (probe, describe, timeoutMs = 10000) => waitFor(probe, { timeoutMs, intervalMs: 100, describe: () => describe });
// Another window follows within 5 s.
const follows = (page, name) => card(page, name).waitFor({ timeout: 5000 });
const leaves = (page, name) => card(page, name).waitFor({ state: 'detached', timeout: 5000 });

async function addDisplay(page, name, address) {
  await page.locator('header button').first().click();
  await page.getByRole('button', { name: 'Neuen Bildschirm hinzufügen', exact: true }).click();
  await dialog(page).getByLabel('Anzeigename').fill(name);
  await dialog(page).getByLabel('IP-Adresse').fill(address);
  const submit = dialog(page).getByRole('button', { name: 'Bildschirm hinzufügen' });
  await until(() => submit.isEnabled(), `the add button for ${name}`);
  await submit.click();
  await card(page, name).waitFor();
}

async function openCardMenu(page, name, entry) {
  await card(page, name).locator('.lucide-menu').click();
  await page.getByRole('button', { name: entry, exact: true }).click();
  await dialog(page).waitFor();
}

async function deleteDisplay(page, name) {
  await openCardMenu(page, name, 'Bildschirm löschen');
  await dialog(page).getByRole('button', { name: 'Löschen' }).click();
  await card(page, name).waitFor({ state: 'detached' });
}

async function renameDisplay(page, name, to) {
  await openCardMenu(page, name, 'Bildschirm bearbeiten');
  await dialog(page).getByLabel('Anzeigename').fill(to);
  const submit = dialog(page).getByRole('button', { name: 'Speichern' });
  await until(() => submit.isEnabled(), 'the save button');
  await submit.click();
  await card(page, to).waitFor();
}

async function openSettings(page) {
  await page.locator('header button').first().click();
  await page.getByRole('button', { name: 'Weitere Einstellungen', exact: true }).click();
  await page.getByTestId('storage-backup').waitFor();
}

test('a display added in one window appears in the other within 5 s, and goes there when deleted', async () => {
  await addDisplay(windowA, 'Gast', '127.0.0.3');
  await follows(windowB, 'Gast');
  // The other window has an open dialog meanwhile: it stays as it was.
  await openCardMenu(windowB, 'Foyer', 'Bildschirm bearbeiten');
  await dialog(windowB).getByLabel('Anzeigename').fill('Foyer halb getippt');
  await deleteDisplay(windowA, 'Gast');
  await leaves(windowB, 'Gast');
  assert.equal(await dialog(windowB).getByLabel('Anzeigename').inputValue(), 'Foyer halb getippt');
  await dialog(windowB).getByRole('button', { name: 'Abbrechen' }).click();
  assert.deepEqual(storedNames(), ['Foyer']);
});

test('a window reloaded after another profile added "Test D" shows it, and its next save keeps it', async () => {
  // B is closed while A adds: its database is from the older file.
  await windowB.close();
  await addDisplay(windowA, 'Test D', '127.0.0.4');
  await until(() => storedNames().includes('Test D'), 'Test D to be stored');
  windowB = await openB();
  await card(windowB, 'Test D').waitFor();

  await renameDisplay(windowB, 'Foyer', 'Foyer Nord');
  await until(() => storedNames().includes('Foyer Nord'), 'the rename to be stored');
  assert.deepEqual(storedNames().sort(), ['Foyer Nord', 'Test D']);
  await follows(windowA, 'Foyer Nord');
  assert.equal(await card(windowA, 'Test D').count(), 1);
});

test('a hand-edited group with its position as a text keeps Bühne and Halle through a change; an unmendable one goes to "Wiederhergestellt"', async () => {
  const edited = {
    ...readDocument(),
    registry: {
      version: 1,
      groups: [
        { id: 'g1', position: 0 },
        { id: 'saal', position: '1' },
        { id: 'keller', position: 'zwei' },
      ],
      displays: [
        display('d1', 'Foyer Nord', '127.0.0.2', 'g1', 0),
        display('b1', 'Bühne', '127.0.0.5', 'saal', 0),
        display('h1', 'Halle', '127.0.0.6', 'saal', 1),
        display('k1', 'Keller', '127.0.0.7', 'keller', 0),
      ],
    },
  };
  fs.writeFileSync(storageFile, JSON.stringify(edited, null, 2));
  // Both windows take it: Test D is gone from the file, so from the list.
  for (const page of [windowA, windowB]) {
    await follows(page, 'Bühne');
    await follows(page, 'Halle');
    await follows(page, 'Keller');
    await leaves(page, 'Test D');
  }
  await windowA.getByText('Wiederhergestellt', { exact: true }).first().waitFor();

  await addDisplay(windowA, 'Neu', '127.0.0.8');
  await until(() => storedNames().includes('Neu'), 'the change to be stored');
  const stored = readDocument().registry;
  assert.deepEqual(stored.displays.map((entry) => entry.name).sort(), ['Bühne', 'Foyer Nord', 'Halle', 'Keller', 'Neu']);
  assert.deepEqual(stored.groups.find((group) => group.id === 'saal'), { id: 'saal', position: 1 });
  const recovered = stored.groups.find((group) => group.name === 'Wiederhergestellt');
  assert.equal(stored.displays.find((entry) => entry.name === 'Keller').group_id, recovered.id);
  assert.deepEqual(stored.rejected, [{ reason: 'no valid position', entry: edited.registry.groups[2] }]);
  assert.deepEqual(readDocument().schedules, schedules);
  await follows(windowB, 'Neu');
});

test('a typo in the file: no window writes until an explicit change, which asks and keeps the plans', async () => {
  const good = readStorage();
  const broken = good.replace(/("closing_action": "shutdown"),/, '$1');
  assert.notEqual(broken, good);
  const line = broken.slice(0, broken.indexOf('"closing_action"')).split('\n').length + 1;
  fs.writeFileSync(storageFile, broken);
  await windowA.reload();
  await card(windowA, 'Bühne').waitFor();
  for (const page of [windowA, windowB]) {
    const warning = toasts(page).filter({ hasText: 'Gespeicherte Daten konnten nicht gelesen werden' });
    await warning.waitFor({ timeout: 5000 });
    assert.match(await warning.innerText(), new RegExp(`storage\\.json enthält kein gültiges JSON \\(Zeile ${line}, Spalte \\d+\\), gelesen am \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d`));
    assert.doesNotMatch(await warning.innerText(), /<Zeitstempel>/);
  }
  // Two follow intervals and more: nothing is written, the warning stays.
  await sleep(4500);
  assert.equal(readStorage(), broken, 'the broken file was written without a change');
  assert.equal(await toasts(windowA).filter({ hasText: 'Gespeicherte Daten konnten nicht gelesen werden' }).count(), 1);

  // Declined: still nothing written.
  const asked = [];
  const answer = (accept) => (question) => {
    asked.push(question.message());
    void (accept ? question.accept() : question.dismiss());
  };
  windowA.once('dialog', answer(false));
  await addDisplay(windowA, 'Nach Bruch', '127.0.0.9');
  await until(() => asked.length === 1, 'the question');
  await sleep(500);
  assert.equal(readStorage(), broken);
  assert.match(asked[0], /^Die gespeicherte Datei ist beschädigt\. Überschreiben\? Eine Kopie wird als storage\.json\.rejected-\d{8}T\d{6}Z aufbewahrt$/);

  windowA.once('dialog', answer(true));
  await renameDisplay(windowA, 'Nach Bruch', 'Nach Bruch 2');
  await until(() => readDocument() !== null, 'the file to be replaced');
  assert.equal(asked.length, 2);
  const stored = readDocument();
  assert.deepEqual(stored.schedules, schedules, 'the plans last read are kept');
  assert.ok(stored.registry.displays.some((entry) => entry.name === 'Nach Bruch 2'));
  const kept = fs.readdirSync(dataDir).filter((name) => name.startsWith('storage.json.rejected-'));
  assert.equal(kept.length, 1);
  assert.equal(fs.readFileSync(path.join(dataDir, kept[0]), 'utf8'), broken);
  // The other window follows, and both warnings go.
  await follows(windowB, 'Nach Bruch 2');
  for (const page of [windowA, windowB]) {
    await until(
      async () => (await toasts(page).filter({ hasText: 'Gespeicherte Daten konnten nicht gelesen werden' }).count()) === 0,
      'the warning to go',
      5000,
    );
  }
});

test('a backup downloaded and played back brings back a deleted display and the plans, in every window', async () => {
  const before = readDocument();
  await openSettings(windowB);
  const [download] = await Promise.all([
    windowB.waitForEvent('download'),
    windowB.getByRole('button', { name: 'Sicherung herunterladen', exact: true }).click(),
  ]);
  const backup = path.join(root, 'sicherung.json');
  await download.saveAs(backup);
  assert.equal(download.suggestedFilename(), 'storage.json');
  assert.deepEqual(JSON.parse(fs.readFileSync(backup, 'utf8')), before);

  // A display deleted in one window, the plans lost to another writer.
  await deleteDisplay(windowA, 'Bühne');
  await until(() => !storedNames().includes('Bühne'), 'the deletion to be stored');
  const { schedules: _, ...without } = readDocument();
  const response = await fetch('http://127.0.0.1:8080/api/storage', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(without),
  });
  assert.equal(response.status, 200);
  await leaves(windowB, 'Bühne');

  await windowB.getByTestId('backup-file').setInputFiles(backup);
  await toasts(windowB).filter({ hasText: 'Sicherung eingespielt' }).waitFor();
  assert.deepEqual(readDocument(), before);
  for (const page of [windowA, windowB]) await follows(page, 'Bühne');
  const replaced = fs.readdirSync(dataDir).filter((name) => /^storage\.json\.replaced-\d{8}T\d{6}Z$/.test(name));
  assert.equal(replaced.length, 1);
  assert.equal(JSON.parse(fs.readFileSync(path.join(dataDir, replaced[0]), 'utf8')).schedules, undefined);
  // Nothing that either window does next loses the plans again.
  await addDisplay(windowA, 'Danach', '127.0.0.10');
  await until(() => storedNames().includes('Danach'), 'the change to be stored');
  assert.deepEqual(readDocument().schedules, schedules);
});
