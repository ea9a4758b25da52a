// Displays that are online when they are added, in the controller's real
// window: their previews and files come at once, not at some later move into
// "Online"; cards hold small copies of the screenshots, the pinned pane the
// full picture; an edit to another address lets the next poll decide.
//
// One system serves the file; the tests build on each other in order.
//   Foyer, Saal, Bühne, Kasse   127.0.0.2 … 127.0.0.5   simulators up before the adds
//   Lager                        127.0.0.6               the address Kasse is moved to

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startSimulator, startSystem, waitFor } from './lib/harness.mjs';

const displays = ['Foyer', 'Saal', 'Bühne', 'Kasse'].map((name, i) => ({
  name,
  address: `127.0.0.${i + 2}`,
  files: { [`Willkommen-${name}.txt`]: `Hallo ${name}`, [`Bilder-${name}/Plakat.txt`]: 'x' },
}));
const moved = { address: '127.0.0.6', files: { 'Lager-Inventur.txt': '42' } };

let system;
let page;
let lager;

before(async () => {
  system = await startSystem({ displays });
  lager = await startSimulator(moved, { parentDir: system.root });
  page = system.page;
  page.setDefaultTimeout(30000);
});

after(async () => {
  await lager?.stop();
  await system?.stop();
});

const dialog = () => page.getByRole('dialog');
const cards = () => page.getByTestId('display-list').getByTestId('display');
const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const cardStatus = (name) => card(name).locator('span.font-bold + span');
const cardPreview = (name) => card(name).locator('img[alt="preview"]');

async function until(probe, describe, timeoutMs = 30000) {
  return waitFor(probe, { timeoutMs, intervalMs: 200, describe: () => describe });
}

// Names of the cached entries of a display's folder, as the explorer reads them.
const cachedNames = (name, folder) =>
  page.evaluate(
    ({ name, folder }) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('FileDatabase');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction(['displays', 'files_on_display']);
          const all = tx.objectStore('displays').getAll();
          all.onsuccess = () => {
            const display = all.result.find((record) => record.name === name);
            const present = tx.objectStore('files_on_display').index('display_id').getAll(display?.id ?? '');
            present.onsuccess = () => {
              open.result.close();
              resolve(
                present.result
                  .map((record) => JSON.parse(record.file_primary_key))
                  .filter(([path]) => path === folder)
                  .map(([, entry]) => entry)
                  .sort(),
              );
            };
          };
        };
      }),
    { name, folder },
  );

async function addDisplay(name, address) {
  await page.locator('header button').first().click();
  await page.getByRole('button', { name: 'Neuen Bildschirm hinzufügen', exact: true }).click();
  await dialog().waitFor();
  await dialog().getByLabel('Anzeigename').fill(name);
  await dialog().getByLabel('IP-Adresse').fill(address);
  const submit = dialog().getByRole('button', { name: 'Bildschirm hinzufügen' });
  await until(() => submit.isEnabled(), `the add button for ${name}`, 10000);
  await submit.click();
  await card(name).waitFor();
}

test('displays online when they are added get their preview and their files without waiting for a poll', async () => {
  for (const { name, address } of displays) await addDisplay(name, address);
  for (const { name } of displays) {
    // Stored "Online" by the add: no pass will ever see these move into it.
    assert.equal(await cardStatus(name).innerText(), 'Online');
    await until(async () => (await cardPreview(name).count()) === 1, `a preview on ${name}`);
    // The whole file area is crawled, not just the root.
    await until(
      async () => (await cachedNames(name, '/')).join() === [`Bilder-${name}`, `Willkommen-${name}.txt`].join(),
      `the root entries of ${name} in the file cache`,
    );
    await until(async () => (await cachedNames(name, `/Bilder-${name}/`)).join() === 'Plakat.txt', `the folder of ${name}`);
  }
});

test('cards show copies sized for the largest card, the pinned pane the full screenshot', async () => {
  const widthOf = (image) => image.evaluate((element) => element.naturalWidth);
  const ratio = await page.evaluate(() => devicePixelRatio);
  for (const { name } of displays) {
    const width = await widthOf(cardPreview(name));
    assert.ok(width <= Math.ceil(284.5 * ratio), `${name}'s card holds a ${width} px wide picture`);
    assert.ok(width >= Math.floor(284 * ratio), `${name}'s card picture is too small to be sharp: ${width} px`);
  }
  await card('Saal').locator('button').first().click();
  const pinned = page.getByTestId('pinned-display').locator('img[alt="preview"]');
  await until(async () => (await pinned.count()) === 1 && (await widthOf(pinned)) === 1920, 'the full screenshot in the pinned pane');
  // Unpinned, the card shows its small copy again.
  await page.getByTestId('pinned-display').getByTitle('Bildschirm nicht mehr anpinnen').locator('button').click();
  await page.getByTestId('pinned-display').waitFor({ state: 'detached' });
  await until(async () => (await cardPreview('Saal').count()) === 1, 'the preview back on the card');
  assert.ok((await widthOf(cardPreview('Saal'))) < 1920);
});

test('an edit to another address forgets the old state, and the next poll brings the new PC online', async () => {
  // No poll may answer before the forgotten state has been seen.
  await page.route('**/api/ping**', (route) => route.abort());
  await card('Kasse').locator('.lucide-menu').click();
  await page.getByRole('button', { name: 'Bildschirm bearbeiten', exact: true }).click();
  await dialog().waitFor();
  await dialog().getByLabel('IP-Adresse').fill(moved.address);
  await dialog().getByRole('button', { name: 'Speichern' }).click();
  await until(async () => (await cardStatus('Kasse').innerText()) === '???', 'the state of Kasse to be forgotten', 10000);
  await page.unroute('**/api/ping**');
  // Within one poll interval (20 s), with room for a busy machine.
  await until(async () => (await cardStatus('Kasse').innerText()) === 'Online', 'Kasse online at its new address', 45000);
  await until(
    async () => (await cachedNames('Kasse', '/')).includes('Lager-Inventur.txt'),
    'the files of the new PC in the cache',
  );
});
