// The display registry across program starts: the controller is started,
// closed and started again on one HOME, and the list comes back from
// storage.json. The tests build on each other in order.
//   Foyer   127.0.0.2    a simulator answers → "Online"
//   Saal    127.0.0.3    a simulator answers → "Online"
//   Keller  127.0.0.200  nobody              → "Offline"

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { spawn } from 'node:child_process';
import { controllerPath, startSimulator, startSystem, waitFor } from './lib/harness.mjs';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'wvq-e2e-registry-'));
const home = path.join(root, 'home');
const dataDir = path.join(home, '.local/share/wvq-vexora/control');
const storageFile = path.join(dataDir, 'storage.json');
const others = { andere: { liste: [1, 'zwei'], text: 'bleibt' } };

const sims = [];
let system;
let page;

async function start() {
  system = await startSystem({ home });
  page = system.page;
  page.setDefaultTimeout(20000);
  await page.getByText('Verbundene Bildschirme').waitFor();
}

async function close() {
  assert.deepEqual(await system.close(), { code: 0, signal: null });
  await system.stop();
}

before(async () => {
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(storageFile, JSON.stringify(others, null, 2));
  for (const address of ['127.0.0.2', '127.0.0.3']) sims.push(await startSimulator({ address }, { parentDir: root }));
  await start();
});

after(async () => {
  await system?.stop();
  await Promise.all(sims.map((sim) => sim.stop()));
  if (process.env.WVQ_E2E_KEEP !== '1') fs.rmSync(root, { recursive: true, force: true });
});

const readStorage = () => fs.readFileSync(storageFile, 'utf8');
const dialog = () => page.getByRole('dialog');
const cards = () => page.getByTestId('display-list').getByTestId('display');
const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const cardStatus = (name) => card(name).locator('span.font-bold + span');
const toasts = () => page.getByTestId('notification').locator(':scope > div');
// The group order with each group's card order, as names.
const layout = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="display-list"] section:not([role])')].map((group) =>
      [...group.querySelectorAll('[data-testid="display"] span.font-bold')].map((name) => name.textContent),
    ),
  );
// The stored document; null while the controller is writing it (the file is
// cut to zero length first).
function readDocument() {
  try {
    return JSON.parse(readStorage());
  } catch {
    return null;
  }
}

// The same as layout(), as the stored registry says; null without one.
function storedLayout() {
  const registry = readDocument()?.registry;
  if (registry?.version !== 1) return null;
  return registry.groups.map((group) => registry.displays.filter((d) => d.group_id === group.id).map((d) => d.name));
}

const untilStored = (expected, describe) =>
  waitFor(() => same(storedLayout(), expected), {
    intervalMs: 100,
    describe: () => `${describe}; the file holds ${readStorage()}`,
  });

const until = (probe, describe, timeoutMs = 10000) => waitFor(probe, { timeoutMs, intervalMs: 100, describe: () => describe });
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Nothing may write: give a wrong write the time it would take to show.
async function assertUnchanged(bytes, what) {
  await sleep(1500);
  assert.equal(readStorage(), bytes, what);
}

async function addDisplay(name, address) {
  await page.locator('header button').first().click();
  await page.getByRole('button', { name: 'Neuen Bildschirm hinzufügen', exact: true }).click();
  await dialog().getByLabel('Anzeigename').fill(name);
  await dialog().getByLabel('IP-Adresse').fill(address);
  const submit = dialog().getByRole('button', { name: 'Bildschirm hinzufügen' });
  await until(() => submit.isEnabled(), `the add button for ${name}`);
  await submit.click();
  await card(name).waitFor();
}

// Presses a grip, moves a little to start the drag, then to `to()` (a point
// read once the list has made room) and drops when `arrived()` holds.
async function drag(grip, to, arrived) {
  const box = await grip.boundingBox();
  const x = box.x + box.width / 2;
  await page.mouse.move(x, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(x, box.y + box.height / 2 + 20, { steps: 4 });
  const y = await to();
  await page.mouse.move(x, y, { steps: 15 });
  await until(arrived, 'the dragged item to reach its place', 5000);
  await page.mouse.up();
}

test('a start writes nothing; every change stores the registry beside the other members', async () => {
  const original = readStorage();
  await page.getByText('Es wurden noch keine Bildschirme hinzugefügt.').waitFor();
  await assertUnchanged(original, 'the start wrote the file');

  await addDisplay('Foyer', '127.0.0.2');
  await untilStored([['Foyer']], 'the first display to be stored');
  await addDisplay('Saal', '127.0.0.3');
  await addDisplay('Keller', '127.0.0.200');

  // Saal into a new group of its own, then that group to the top.
  const newGroup = page.getByText('Hier in leere neue Gruppe ablegen');
  await drag(
    card('Saal').locator('.lucide-grip-horizontal'),
    async () => {
      await newGroup.waitFor({ timeout: 3000 });
      let box = null;
      await until(async () => {
        const last = box;
        box = await newGroup.boundingBox();
        return last && same(last, box);
      }, 'the new group to settle');
      return box.y + box.height / 2;
    },
    async () => (await newGroup.count()) === 0,
  );
  await until(async () => same(await layout(), [['Foyer', 'Keller'], ['Saal']]), 'the new group');
  // Stored only once the drop has settled, so the next drag can start.
  await untilStored([['Foyer', 'Keller'], ['Saal']], 'the new group to be stored');
  const groupGrips = page.locator('[data-testid="display-list"] section > div:not([data-testid]) > div[role="button"] > [role="button"]');
  await drag(
    groupGrips.nth(1),
    async () => (await card('Foyer').boundingBox()).y + 10,
    async () => same(await layout(), [['Saal'], ['Foyer', 'Keller']]),
  );

  await untilStored([['Saal'], ['Foyer', 'Keller']], 'the new order to be stored');
  const stored = readDocument();
  assert.deepEqual(stored.andere, others.andere);
  assert.equal(stored.registry.version, 1);
  assert.deepEqual(
    stored.registry.displays.map(({ name, ip, mac }) => [name, ip, mac]),
    [['Saal', '127.0.0.3', null], ['Foyer', '127.0.0.2', null], ['Keller', '127.0.0.200', null]],
  );
  assert.ok(stored.registry.displays.every((display) => !('status' in display) && !('preview' in display)));

  // A reload restores nothing over the tables and writes nothing.
  const saved = readStorage();
  await page.reload();
  await card('Keller').waitFor();
  await assertUnchanged(saved, 'the reload wrote the file');
});

test('the next program start shows the same list and probes it in the first pass', async () => {
  const saved = readStorage();
  await close();
  await start();
  await until(async () => same(await layout(), [['Saal'], ['Foyer', 'Keller']]), 'the restored list');
  await until(
    async () =>
      same(await Promise.all(['Saal', 'Foyer', 'Keller'].map((name) => cardStatus(name).innerText())), ['Online', 'Online', 'Offline']),
    'the first pass to probe the restored displays',
  );
  assert.equal(await toasts().count(), 0);
  assert.equal(readStorage(), saved, 'the start wrote the file');
});

test('a broken stored registry is not loaded, warned about and kept until the next change', async () => {
  await close();
  const broken = JSON.stringify({ ...others, registry: { version: 2, groups: [], displays: [] } });
  fs.writeFileSync(storageFile, broken);
  await start();
  await toasts().filter({ hasText: 'Gespeicherte Bildschirmliste konnte nicht geladen werden' }).waitFor();
  await page.getByText('Es wurden noch keine Bildschirme hinzugefügt.').waitFor();
  await page.reload();
  await page.getByText('Es wurden noch keine Bildschirme hinzugefügt.').waitFor();
  await assertUnchanged(broken, 'the broken registry was overwritten without a change');

  await addDisplay('Neu', '127.0.0.2');
  await untilStored([['Neu']], 'the change to be stored');
  assert.deepEqual(readDocument().andere, others.andere);
});

test('a hand-edited file: every valid display loads, an empty or missing MAC is none, the invalid one is named and kept aside at the next change', async () => {
  await close();
  const display = (id, name, ip, extra = {}) => ({ id, name, ip, mac: null, group_id: 'g', position: Number(id.slice(1)), ...extra });
  const edited = {
    ...others,
    registry: {
      version: 1,
      groups: [{ id: 'g', position: 0 }],
      displays: [
        display('d0', 'Foyer', '127.0.0.2', { mac: '' }),
        (({ mac, ...rest }) => rest)(display('d1', 'Saal', '127.0.0.3')),
        display('d2', 'Kaputt', '8.8.8.8'),
      ],
    },
  };
  fs.writeFileSync(storageFile, JSON.stringify(edited, null, 2));
  await start();
  const warning = toasts().filter({ hasText: 'Nicht alle gespeicherten Bildschirme wurden geladen' });
  await warning.waitFor();
  assert.match(await warning.innerText(), /Bildschirm 'Kaputt'/);
  await until(async () => same(await layout(), [['Foyer', 'Saal']]), 'the two valid displays');

  await addDisplay('Neu', '127.0.0.4');
  await untilStored([['Foyer', 'Saal', 'Neu']], 'the valid displays and the new one');
  const stored = readDocument();
  assert.deepEqual(stored.andere, others.andere);
  assert.deepEqual(stored.registry.displays.map((d) => d.mac), [null, null, null]);
  assert.deepEqual(stored.registry.rejected, [{ reason: 'no valid address', entry: edited.registry.displays[2] }]);
});

test('a file that is no JSON is warned about, and kept beside the new one at the next change', async () => {
  await close();
  const broken = '{"registry": {"version": 1, "groups": [], "displays": [],},}';
  fs.writeFileSync(storageFile, broken);
  await start();
  const warning = toasts().filter({ hasText: 'Gespeicherte Daten konnten nicht gelesen werden' });
  await warning.waitFor();
  assert.match(await warning.innerText(), /storage\.json\.rejected-/);
  assert.match(await warning.innerText(), /Zeile 1, Spalte 58/);
  await assertUnchanged(broken, 'the broken file was replaced without a change');

  // An explicit change asks first.
  const asked = [];
  page.once('dialog', (question) => {
    asked.push(question.message());
    void question.accept();
  });
  await addDisplay('Frisch', '127.0.0.2');
  await until(() => asked.length === 1, 'the question before the file is replaced');
  assert.match(asked[0], /^Die gespeicherte Datei ist beschädigt\. Überschreiben\? Eine Kopie wird als storage\.json\.rejected-\d{8}T\d{6}Z aufbewahrt$/);
  await untilStored([['Frisch']], 'the new list');
  const kept = fs.readdirSync(dataDir).filter((name) => /^storage\.json\.rejected-\d{8}T\d{6}Z$/.test(name));
  assert.equal(kept.length, 1);
  assert.equal(fs.readFileSync(path.join(dataDir, kept[0]), 'utf8'), broken);
});

test('two windows with their own lists: neither drops the other one\'s changes', async () => {
  // A second browser profile beside the app window: its own database, the same controller.
  const other = await system.browser.newContext();
  try {
    const second = await other.newPage();
    await second.goto('http://localhost:8080');
    await second.getByTestId('display-list').getByTestId('display').filter({ hasText: 'Frisch' }).waitFor();

    // The app window changes first; the second window still holds the older document.
    await addDisplay('Links', '127.0.0.3');
    await untilStored([['Frisch', 'Links']], 'the first window\'s display');
    const firstPage = page;
    page = second;
    try {
      await addDisplay('Rechts', '127.0.0.4');
    } finally {
      page = firstPage;
    }
    await untilStored([['Frisch', 'Links', 'Rechts']], 'both windows\' displays');
    // The second window shows what the first one added.
    await second.getByTestId('display-list').getByTestId('display').filter({ hasText: 'Links' }).waitFor();
  } finally {
    await other.close();
  }
});

test('with the controller gone a change gives a lasting warning, and is saved once it is back', async () => {
  const warning = () => toasts().filter({ hasText: 'Controller nicht erreichbar – Änderungen werden nicht gespeichert' });
  const before = readStorage();
  process.kill(system.controller.pid, 'SIGKILL');
  await system.exited;
  await addDisplay('Ohne', '127.0.0.5');
  await warning().waitFor();
  await sleep(6000); // a retry came and went: still there, nothing written
  assert.equal(await warning().count(), 1);
  assert.equal(readStorage(), before);

  // The controller again, on the same HOME, with a "browser" that only waits.
  const bin = path.join(root, 'bin-wait');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'chromium'), '#!/bin/sh\nexec sleep 600\n', { mode: 0o755 });
  const again = spawn(controllerPath, [], {
    env: { ...process.env, HOME: home, TMPDIR: root, PATH: `${bin}:${process.env.PATH}` },
    detached: true,
    stdio: 'ignore',
  });
  try {
    await untilStored([['Frisch', 'Links', 'Rechts', 'Ohne']], 'the change to be saved by a retry');
    await until(async () => (await warning().count()) === 0, 'the warning to go once a save succeeded', 10000);
  } finally {
    process.kill(-again.pid, 'SIGKILL');
  }
});
