// The display list at fleet scale, in the controller's real window: search
// and state filter, collapsed groups with their counts, moving displays to
// another group, and importing and exporting the list as CSV.
//
// One system serves the whole file; the tests build on each other in order.
//   Foyer Links   127.0.0.2    a simulator answers             → "Online"
//   Foyer Rechts  127.0.0.9    loopback answers ping, no agent → "Lädt"
//   Saal          127.0.0.200  nobody (private namespace)      → "Offline"

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { registerDisplays, startSystem, waitFor } from './lib/harness.mjs';

let system;
let page;

before(async () => {
  system = await startSystem({ displays: [{ address: '127.0.0.2' }] });
  page = system.page;
  page.setDefaultTimeout(20000);
  await registerDisplays(page, [
    { name: 'Foyer Links', ip: '127.0.0.2', mac: 'D4:81:A6:C4:BF:3F', group: 'Foyer' },
    { name: 'Foyer Rechts', ip: '127.0.0.9', group: 'Foyer' },
    { name: 'Saal', ip: '127.0.0.200', group: 'Saal' },
  ]);
  await page.getByText('Verbundene Bildschirme').waitFor();
});

after(async () => {
  await system?.stop();
});

const list = () => page.getByTestId('display-list');
const cards = () => list().getByTestId('display');
const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const cardStatus = (name) => card(name).locator('span.font-bold + span');
const shownNames = () => cards().locator('span.font-bold').allInnerTexts();
const isSelected = async (name) => (await card(name).getAttribute('class')).includes('bg-stone-400');
const search = () => page.getByRole('searchbox', { name: 'Bildschirme suchen' });
const stateFilter = () => page.getByRole('combobox', { name: 'Zustand' });
const groupHeader = (name) =>
  list().getByTestId('group-header').filter({ has: page.getByTestId('group-name').filter({ hasText: new RegExp(`^${name}$`) }) });

async function until(probe, describe, timeoutMs = 10000) {
  return waitFor(probe, { timeoutMs, intervalMs: 100, describe: () => describe });
}

async function shownAre(names) {
  await until(async () => JSON.stringify(await shownNames()) === JSON.stringify(names), `the list to show ${names.join(', ')}`);
}

test('the first pass gives every display its state', async () => {
  for (const [name, state] of [
    ['Foyer Links', 'Online'],
    ['Foyer Rechts', 'Lädt'],
    ['Saal', 'Offline'],
  ]) {
    await until(async () => (await cardStatus(name).innerText()) === state, `${name} to be ${state}`, 15000);
  }
});

test('search by name, address or MAC as one types; "/" puts the cursor there', async () => {
  await page.locator('body').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('/');
  await until(() => search().evaluate((field) => document.activeElement === field), 'the search field to have the focus');
  await page.keyboard.type('rechts');
  await shownAre(['Foyer Rechts']);
  for (const [text, names] of [
    ['127.0.0.200', ['Saal']],
    ['d4-81-a6', ['Foyer Links']], // the MAC, whatever its separators
    ['127.0.0', ['Foyer Links', 'Foyer Rechts', 'Saal']],
  ]) {
    await search().fill(text);
    await shownAre(names);
  }
  await search().fill('nirgends');
  await list().getByText('Keine Bildschirme passen zur Suche.').waitFor();
  await search().press('Escape');
  await shownAre(['Foyer Links', 'Foyer Rechts', 'Saal']);
});

test('the state filter, and "Alle auswählen" takes only what is shown', async () => {
  for (const [label, names] of [
    ['Online', ['Foyer Links']],
    ['Lädt', ['Foyer Rechts']],
    ['Offline', ['Saal']],
    ['Mit Warnung', []],
  ]) {
    await stateFilter().selectOption({ label });
    if (names.length === 0) await list().getByText('Keine Bildschirme passen zur Suche.').waitFor();
    else await shownAre(names);
  }
  // Selected before filtering: left out by "Alle auswählen" over the filter.
  await stateFilter().selectOption({ label: 'Alle' });
  await card('Foyer Links').locator('span.font-bold').click();
  await until(() => isSelected('Foyer Links'), 'Foyer Links selected');

  await search().fill('foyer');
  await stateFilter().selectOption({ label: 'Lädt' });
  await shownAre(['Foyer Rechts']);
  await page.getByRole('button', { name: 'Alle auswählen' }).click();
  await until(() => isSelected('Foyer Rechts'), 'Foyer Rechts selected');
  await page.getByRole('button', { name: 'Alle abwählen' }).waitFor();

  await stateFilter().selectOption({ label: 'Alle' });
  await search().fill('');
  await shownAre(['Foyer Links', 'Foyer Rechts', 'Saal']);
  assert.deepEqual(
    [await isSelected('Foyer Links'), await isSelected('Foyer Rechts'), await isSelected('Saal')],
    [false, true, false],
  );
  await card('Foyer Rechts').locator('span.font-bold').click();
  await until(async () => !(await isSelected('Foyer Rechts')), 'Foyer Rechts deselected');
});

test('a group collapses to its header with its counts, and stays so after a reload', async () => {
  await until(
    async () => (await groupHeader('Foyer').getByTestId('group-counts').innerText()) === '· 2 · 1 online · 1 lädt · 0 offline',
    'the counts of Foyer',
  );
  assert.equal(await groupHeader('Saal').getByTestId('group-counts').innerText(), '· 1 · 0 online · 1 offline');
  await groupHeader('Foyer').getByTitle('Gruppe zuklappen').click();
  await shownAre(['Saal']);
  await page.reload();
  await groupHeader('Saal').waitFor();
  await shownAre(['Saal']);
  await groupHeader('Foyer').getByTitle('Gruppe aufklappen').click();
  await shownAre(['Foyer Links', 'Foyer Rechts', 'Saal']);
});

// The current card and group order, as names.
const layout = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="display-list"] section:not([role])')].map((group) => [
      group.querySelector('[data-testid="group-name"]')?.textContent,
      ...[...group.querySelectorAll('[data-testid="display"] span.font-bold')].map((name) => name.textContent),
    ]),
  );

async function layoutIs(expected) {
  let seen;
  await waitFor(async () => JSON.stringify((seen = await layout())) === JSON.stringify(expected), {
    intervalMs: 100,
    describe: () => `the layout ${JSON.stringify(expected)}, not ${JSON.stringify(seen)}`,
  });
}

const dialog = () => page.getByRole('dialog');

test('"In Gruppe verschieben" from a card\'s menu and for a selection', async () => {
  await layoutIs([
    ['Foyer', 'Foyer Links', 'Foyer Rechts'],
    ['Saal', 'Saal'],
  ]);
  await card('Saal').locator('.lucide-menu').click();
  await page.getByRole('button', { name: 'In Gruppe verschieben', exact: true }).click();
  await dialog().getByRole('button', { name: 'Saal (aktuelle Gruppe)' }).waitFor();
  assert.equal(await dialog().getByRole('button', { name: 'Saal (aktuelle Gruppe)' }).isDisabled(), true);
  await dialog().getByRole('button', { name: 'Foyer', exact: true }).click();
  // The named group stays, empty.
  await layoutIs([['Foyer', 'Foyer Links', 'Foyer Rechts', 'Saal'], ['Saal']]);

  for (const name of ['Foyer Rechts', 'Foyer Links']) await card(name).locator('span.font-bold').click();
  await page.getByTitle('Gruppen und Zeitpläne').click();
  await page.getByRole('button', { name: 'Auswahl in Gruppe verschieben', exact: true }).click();
  await dialog().getByRole('button', { name: 'Saal', exact: true }).click();
  // In list order, not in the order picked.
  await layoutIs([
    ['Foyer', 'Saal'],
    ['Saal', 'Foyer Links', 'Foyer Rechts'],
  ]);
  // Kept across a reload, as every change of the list.
  await page.reload();
  await layoutIs([
    ['Foyer', 'Saal'],
    ['Saal', 'Foyer Links', 'Foyer Rechts'],
  ]);
});

async function listMenu(entry) {
  await page.getByTitle('Gruppen und Zeitpläne').click();
  await page.getByRole('button', { name: entry, exact: true }).click();
}

test('"Bildschirme importieren" shows every row\'s problem and adds the valid rows; the export reads back', async () => {
  await listMenu('Bildschirme importieren');
  const csv = [
    'name,ip,mac,group,wake_address',
    'Kasse,127.0.0.5,,Foyer,',
    'Lager,999.0.0.1,,,',
    'Büro,127.0.0.6,d4-81-a6-c4-bf-40,Verwaltung,127.0.0.127',
    'Saal,127.0.0.7,,,',
  ].join('\r\n');
  await dialog()
    .getByLabel('CSV-Datei')
    .setInputFiles({ name: 'liste.csv', mimeType: 'text/csv', buffer: Buffer.from(`\uFEFF${csv}`, 'utf8') });
  await dialog().getByTestId('import-summary').getByText('4 Zeilen: 2 gültig, 2 mit Fehlern (werden nicht importiert)').waitFor();
  const problems = await dialog()
    .getByTestId('import-preview')
    .locator('tbody tr')
    .evaluateAll((rows) => rows.map((row) => [row.cells[0].textContent, row.cells[1].textContent, row.cells[6].textContent]));
  assert.deepEqual(problems, [
    ['2', 'Kasse', ''],
    ['3', 'Lager', 'Ungültige IP-Adresse'],
    ['4', 'Büro', ''],
    ['5', 'Saal', 'Name bereits verwendet'],
  ]);
  await dialog().getByRole('button', { name: 'Importieren', exact: true }).click();
  await layoutIs([
    ['Foyer', 'Saal', 'Kasse'],
    ['Saal', 'Foyer Links', 'Foyer Rechts'],
    ['Verwaltung', 'Büro'],
  ]);
  await page.getByText('2 Bildschirme importiert').waitFor();
  // Imported displays are probed like the others: 127.0.0.5 answers ping.
  await until(async () => (await cardStatus('Kasse').innerText()) === 'Lädt', 'Kasse to be probed', 30000);

  const saved = page.waitForEvent('download');
  await listMenu('Bildschirme exportieren');
  const download = await saved;
  assert.equal(download.suggestedFilename(), 'bildschirme.csv');
  assert.equal(
    fs.readFileSync(await download.path(), 'utf8'),
    '\uFEFFname;ip;mac;group;wake_address\r\n' +
      'Saal;127.0.0.200;;Foyer;\r\n' +
      'Kasse;127.0.0.5;;Foyer;\r\n' +
      'Foyer Links;127.0.0.2;D4:81:A6:C4:BF:3F;Saal;\r\n' +
      'Foyer Rechts;127.0.0.9;;Saal;\r\n' +
      'Büro;127.0.0.6;d4-81-a6-c4-bf-40;Verwaltung;127.0.0.127\r\n',
  );
});
