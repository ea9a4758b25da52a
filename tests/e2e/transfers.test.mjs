// Transfers in the controller's real window, against simulated displays:
// uploads with progress and the " (N)" names, an upload that skips an
// offline display and does not wait for a slow one, a download saved by the browser, synchronising a folder between
// displays, and uploads that wait for a running sync. Every file is checked
// byte for byte on the simulators' disks.
//
// One system serves the whole file; the tests build on each other in order.
//   Foyer   127.0.0.2    simulator
//   Saal    127.0.0.3    simulator
//   Bühne   127.0.0.4    simulator, starts empty
//   Keller  127.0.0.200  offline: no route to it, so connections fail at once
//                        as they do on a network where the PC is switched off

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { readTable, registerDisplays, startSystem, waitFor } from './lib/harness.mjs';
import { pictures, png } from './lib/sample-files.mjs';

const OFFLINE = '127.0.0.200';
const displays = [
  { name: 'Foyer', address: '127.0.0.2' },
  { name: 'Saal', address: '127.0.0.3' },
  { name: 'Bühne', address: '127.0.0.4' },
  { name: 'Keller', address: OFFLINE },
];
const id = (name) => `registered-${displays.findIndex((display) => display.name === name)}`;

const plakat = png(64, 36, pictures.solid([20, 120, 200]));
// An MP4 file head before random bytes: the display's `file` then names the
// type the browser gives (video/mp4), and a later listing finds the upload
// as the same file version instead of replacing it with another.
const mp4 = (size) => Buffer.concat([Buffer.from('000000186674797069736f6d0000020069736f6d69736f32', 'hex'), crypto.randomBytes(size)]);
const film = mp4(300 * 1024);
const foyerFiles = {
  'Sync/Plakat.png': plakat,
  'Sync/gleich.txt': 'Fassung aus dem Foyer',
  'Warte/film.mp4': film,
};
const saalFiles = { 'Sync/gleich.txt': 'Fassung aus dem Saal, länger' };

let system;
let page;
let sims;

function route(action) {
  const run = spawnSync('ip', ['route', action, 'unreachable', `${OFFLINE}/32`], { encoding: 'utf8' });
  if (run.status !== 0 && action === 'add') throw new Error(`ip route add failed: ${run.stderr}`);
}

before(async () => {
  route('add');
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
  await page.getByText('Verbundene Bildschirme').waitFor({ timeout: 60000 });
  await until(async () => (await statusOf('Bühne')) === 'Online' && (await statusOf('Keller')) === 'Offline', 'the probed states', 30000);
  // Clicks only count once the splash has gone.
  await until(() => page.evaluate(() => getComputedStyle(document.querySelector('.splash')).visibility === 'hidden'), 'the splash to end');
});

after(async () => {
  await system?.stop();
  route('del');
});

const explorer = () => page.getByTestId('file-explorer');
const rows = () => explorer().getByTestId('file-row');
const row = (name) => rows().filter({ has: page.locator(`span[title="${name}"]`) });
const loadingBar = (name) => row(name).getByTestId('loading-bar');
const tool = (title) => explorer().getByTestId('toolbar').locator(`div[title="${title}"] > button`);
const toasts = () => page.getByTestId('notification').locator(':scope > div');
const card = (name) =>
  page.getByTestId('display-list').getByTestId('display').filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const statusOf = async (name) => (await card(name).locator('span.font-bold + span').innerText()).trim();
const isSelected = async (name) => (await card(name).getAttribute('class')).includes('bg-stone-400');
const onDisk = (name, relative) => fs.readFileSync(path.join(sims[name].root, relative));
const existsOnDisk = (name, relative) => fs.existsSync(path.join(sims[name].root, relative));
const posts = async (name) =>
  (await sims[name].log()).filter((entry) => entry.method === 'POST').map((entry) => decodeURIComponent(entry.path));

async function until(probe, describe, timeoutMs = 15000) {
  return waitFor(probe, { timeoutMs, intervalMs: 50, describe: () => describe });
}

// Selects exactly these displays, by clicks on their cards.
async function selectOnly(...names) {
  for (const { name } of displays) {
    if ((await isSelected(name)) !== names.includes(name)) await card(name).locator('span.font-bold').click();
  }
  for (const { name } of displays) await until(async () => (await isSelected(name)) === names.includes(name), `${name}'s selection`);
}

async function openFolder(name) {
  await row(name).locator('button').first().click();
  await explorer().getByTestId('path-bar').getByText(name).waitFor();
}

async function goHome() {
  await explorer().getByTestId('path-bar').locator('button').first().click();
}

// The presence records of a file of the current folder on one display.
async function presence(displayName, fileName) {
  const records = await readTable(page, 'files_on_display');
  return records.find((record) => record.display_id === id(displayName) && JSON.parse(record.file_primary_key)[1] === fileName);
}

const upload = (files) => explorer().getByTestId('upload-input').setInputFiles(files);
// Takes every toast back, as their close buttons do.
const closeToasts = () =>
  page.evaluate(() => {
    const store = window.wvq_notifications;
    let shown = [];
    store.subscribe((list) => (shown = list))();
    for (const notification of shown) store.remove(notification.id);
  });

test('two files of one name go to two displays as clip.mp4 and clip (1).mp4, one after the other, with progress', async () => {
  await selectOnly('Foyer', 'Saal');
  const first = mp4(200 * 1024);
  const second = mp4(100 * 1024);
  // Every request now waits before the displays answer, so each upload stays at its end for a while.
  for (const name of ['Foyer', 'Saal']) await sims[name].fault({ delay_ms: 1500 });
  try {
    await upload([
      { name: 'clip.mp4', mimeType: 'video/mp4', buffer: first },
      { name: 'clip.mp4', mimeType: 'video/mp4', buffer: second },
    ]);
    await row('clip.mp4').waitFor();
    await row('clip (1).mp4').waitFor();
    // The first file is under way (both displays' records feed one bar) while the second waits at 0 %.
    await until(async () => {
      const width = await loadingBar('clip.mp4').evaluate((bar) => parseFloat(bar.style.width)).catch(() => null);
      return width !== null && width > 0;
    }, 'a growing bar on clip.mp4');
    assert.equal(await loadingBar('clip (1).mp4').evaluate((bar) => bar.style.width), '0%');
    // The toolbar sums the queue up, and lists it on a click; the row says how far it is.
    const queue = explorer().getByTestId('transfer-queue');
    assert.match(await queue.innerText(), /^2 Übertragungen · [\d,]+ KB übrig$/);
    assert.match(await row('clip.mp4').getByTestId('transfer-line').innerText(), /^\d+ %( · [\d,]+ [KMG]?B\/s · noch \d+ (s|min))?$/);
    await queue.click();
    const listed = explorer().getByTestId('transfer-list').locator('li');
    assert.deepEqual(await listed.locator('span[title]').allInnerTexts(), ['clip.mp4', 'clip (1).mp4']);
    assert.equal(await listed.getByRole('button', { name: 'Abbrechen' }).count(), 2);
    await queue.click();
    assert.ok(!(await posts('Foyer')).some((post) => post.includes('clip (1).mp4')), 'the second file waits for the first');
    await until(async () => (await loadingBar('clip.mp4').count()) === 0 && (await loadingBar('clip (1).mp4').count()) === 0, 'both uploads to end', 30000);
    await until(async () => (await explorer().getByTestId('transfer-queue').count()) === 0, 'the queue word to go');
  } finally {
    for (const name of ['Foyer', 'Saal']) await sims[name].fault({});
  }
  for (const name of ['Foyer', 'Saal']) {
    assert.deepEqual(onDisk(name, 'clip.mp4'), first, `clip.mp4 on ${name}`);
    assert.deepEqual(onDisk(name, 'clip (1).mp4'), second, `clip (1).mp4 on ${name}`);
  }
  assert.deepEqual(
    (await posts('Foyer')).filter((post) => post.startsWith('/api/file/')),
    ['/api/file/clip.mp4', '/api/file/clip (1).mp4'],
  );
});

test('an upload skips a display shown Offline with one grey note, and does not wait for a display that answers slowly', async () => {
  await closeToasts();
  await selectOnly('Foyer', 'Saal', 'Keller');
  // Every request to Saal waits: its listing, its name check and its body.
  await sims.Saal.fault({ delay_ms: 2500 });
  try {
    const started = Date.now();
    await upload([{ name: 'Plan.png', mimeType: 'image/png', buffer: plakat }]);
    await row('Plan.png').waitFor({ timeout: 4000 });
    await until(() => existsOnDisk('Foyer', 'Plan.png'), 'the file on Foyer', 6000);
    assert.ok(Date.now() - started < 6000, `Foyer waited ${Date.now() - started} ms`);
    assert.equal(existsOnDisk('Saal', 'Plan.png'), false, 'Saal is still on its way');
    const note = toasts().filter({ hasText: 'Übersprungen (Offline): Keller' });
    await note.waitFor();
    assert.equal(await note.getAttribute('role'), 'status', 'a note, not an alert');
    assert.equal(await toasts().filter({ hasText: 'Keller' }).count(), 1, 'Keller is named once');
    await until(() => existsOnDisk('Saal', 'Plan.png'), 'the file on Saal', 30000);
  } finally {
    await sims.Saal.fault({});
  }
  await until(async () => (await loadingBar('Plan.png').count()) === 0, 'the row to stop loading');
  assert.deepEqual(onDisk('Foyer', 'Plan.png'), plakat);
  assert.deepEqual(onDisk('Saal', 'Plan.png'), plakat);
  assert.equal(await presence('Keller', 'Plan.png'), undefined);
  assert.equal(await toasts().filter({ hasText: 'Fehler beim Dateiupload' }).count(), 0);
});

test('a download saves the file from the display that holds it, under its name', async () => {
  await sims.Foyer.reset();
  await row('clip.mp4').locator('[role="button"]').click();
  const saved = page.waitForEvent('download');
  await tool('Ausgewählte Datei herunterladen').click();
  const download = await saved;
  assert.equal(download.suggestedFilename(), 'clip.mp4');
  // Read by the page and saved from one of its own object URLs: a link to
  // the agent would replace the app window whenever the agent sends no file.
  assert.match(download.url(), /^blob:http:\/\/localhost:8080\//);
  assert.ok((await sims.Foyer.log()).some((entry) => entry.method === 'GET' && entry.path === '/api/file/clip.mp4'));
  assert.deepEqual(fs.readFileSync(await download.path()), onDisk('Foyer', 'clip.mp4'));
});

test('synchronising a folder copies each file to the displays that lack it and overwrites no other version', async () => {
  await selectOnly('Foyer', 'Saal', 'Bühne');
  await openFolder('Sync');
  await row('Plakat.png').waitFor();
  await sims['Bühne'].reset();
  await tool('Aktuellen Ordner / Ausgewählte Datei(en) zwischen Bildschirmen synchronisieren').click();

  const leftOut = toasts().filter({ hasText: 'Dateien nicht überschrieben' });
  await leftOut.waitFor();
  assert.match(await leftOut.innerText(), /"gleich\.txt": (Saal|Foyer)/);
  await until(
    () => existsOnDisk('Saal', 'Sync/Plakat.png') && existsOnDisk('Bühne', 'Sync/Plakat.png') && existsOnDisk('Bühne', 'Sync/gleich.txt'),
    'the copies on Saal and Bühne',
  );
  await until(async () => (await explorer().getByTestId('loading-bar').count()) === 0, 'every row to stop loading', 20000);
  assert.deepEqual(onDisk('Saal', 'Sync/Plakat.png'), plakat);
  assert.deepEqual(onDisk('Bühne', 'Sync/Plakat.png'), plakat);
  // Each display keeps its own version; Bühne, which had none, got one of them.
  assert.equal(onDisk('Foyer', 'Sync/gleich.txt').toString(), foyerFiles['Sync/gleich.txt']);
  assert.equal(onDisk('Saal', 'Sync/gleich.txt').toString(), saalFiles['Sync/gleich.txt']);
  assert.ok([foyerFiles['Sync/gleich.txt'], saalFiles['Sync/gleich.txt']].includes(onDisk('Bühne', 'Sync/gleich.txt').toString()));
  // Bühne lacked the folder: it was made before the first copy arrived.
  const log = await sims['Bühne'].log();
  const mkdir = log.findIndex((entry) => entry.path === '/api/shellCommand' && /mkdir/.test(entry.body?.command));
  const firstPost = log.findIndex((entry) => entry.method === 'POST');
  assert.ok(mkdir !== -1 && mkdir < firstPost, JSON.stringify(log.map((entry) => entry.method + ' ' + entry.path)));
  // The source's record is no longer loading, and no temporary file is left.
  assert.equal((await presence('Foyer', 'Plakat.png')).loading_data, null);
  const leftovers = await page.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
    return names;
  });
  assert.deepEqual(leftovers, []);

  // Again, for the poster alone: every display has it now.
  await row('Plakat.png').locator('[role="button"]').click();
  await until(async () => (await row('Plakat.png').locator('[role="button"]').getAttribute('aria-pressed')) === 'true', 'the poster selected');
  await tool('Aktuellen Ordner / Ausgewählte Datei(en) zwischen Bildschirmen synchronisieren').click();
  await toasts().filter({ hasText: 'Nichts zu synchronisieren' }).waitFor();
  await goHome();
});

test('files picked while a sync runs wait for it', async () => {
  await selectOnly('Foyer', 'Bühne');
  await openFolder('Warte');
  await row('film.mp4').waitFor();
  for (const name of ['Foyer', 'Bühne']) await sims[name].reset();
  await sims['Bühne'].fault({ delay_ms: 2000 });
  try {
    await tool('Aktuellen Ordner / Ausgewählte Datei(en) zwischen Bildschirmen synchronisieren').click();
    // The sync is under way once its copy reaches Bühne (which holds it for 2 s).
    await until(async () => (await posts('Bühne')).includes('/api/file/Warte/film.mp4'), 'the sync to send to Bühne');
    // Picked for Foyer alone: an upload first lists its targets, and Bühne
    // would hold that listing as long as it holds the copy.
    await selectOnly('Foyer');
    const picked = mp4(50 * 1024);
    await upload([{ name: 'neu.mp4', mimeType: 'video/mp4', buffer: picked }]);
    await row('neu.mp4').waitFor();
    assert.equal(await loadingBar('neu.mp4').evaluate((bar) => bar.style.width), '0%');
    assert.ok(!existsOnDisk('Bühne', 'Warte/film.mp4'), 'the sync still runs');
    assert.deepEqual(await posts('Foyer'), [], 'nothing is uploaded while the sync runs');
    await until(async () => (await presence('Foyer', 'neu.mp4'))?.loading_data === null, 'the upload after the sync', 30000);
    assert.deepEqual(await posts('Bühne'), ['/api/file/Warte/film.mp4']);
    assert.deepEqual(await posts('Foyer'), ['/api/file/Warte/neu.mp4']);
    assert.deepEqual(onDisk('Bühne', 'Warte/film.mp4'), film);
    assert.deepEqual(onDisk('Foyer', 'Warte/neu.mp4'), picked);
  } finally {
    await sims['Bühne'].fault({});
  }
});

test('leaving the window during an upload asks first; after the reload the file cut short is named', async () => {
  await goHome();
  await selectOnly('Saal');
  // Saal holds every request a while: the upload is still on its way at the reload.
  await sims.Saal.fault({ delay_ms: 3000 });
  try {
    await upload([{ name: 'Abbruch.mp4', mimeType: 'video/mp4', buffer: mp4(20 * 1024) }]);
    await row('Abbruch.mp4').waitFor();
    const asked = new Promise((resolve) =>
      page.once('dialog', async (dialog) => {
        const type = dialog.type();
        await dialog.accept();
        resolve(type);
      }),
    );
    await page.reload();
    assert.equal(await asked, 'beforeunload');
    const named = toasts().filter({ hasText: 'Nicht fertig übertragen: Abbruch.mp4 (Saal)' });
    await named.waitFor({ timeout: 20000 });
    assert.equal(await named.getAttribute('role'), 'alert');
  } finally {
    await sims.Saal.fault({});
  }
  await until(() => page.evaluate(() => getComputedStyle(document.querySelector('.splash')).visibility === 'hidden'), 'the splash to end');
  // A reload with nothing under way asks nothing.
  let askedAgain = false;
  page.once('dialog', (dialog) => {
    askedAgain = true;
    void dialog.dismiss();
  });
  await page.reload();
  await page.getByText('Verbundene Bildschirme').waitFor();
  assert.equal(askedAgain, false);
});
