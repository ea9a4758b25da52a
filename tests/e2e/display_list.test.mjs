// The display list in the controller's real window, against simulated
// displays: the add/edit/delete dialogs, states from real probes, screenshot
// previews, pinning, selection and drag and drop.
//
// One system serves the whole file and the tests build on each other in
// order: the first adds the displays that the later ones work with.
//   Foyer   127.0.0.2   a simulator answers            → "Online"
//   Saal    127.0.0.9   loopback answers ping, no agent → "Lädt"
//   Keller  127.0.0.200  nobody (private namespace)      → "Offline"
//   Bühne   127.0.0.3   added while the probe fails, its simulator started later

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { APP_ORIGIN, startSimulator, startSystem, waitFor, readTable as readPageTable } from './lib/harness.mjs';
import { standingStill, startDrag } from './lib/drag.mjs';

let system;
let page;
const later = [];

before(async () => {
  system = await startSystem({ displays: [{ address: '127.0.0.2' }] });
  page = system.page;
  page.setDefaultTimeout(20000);
});

after(async () => {
  await Promise.all(later.map((sim) => sim.stop()));
  await system?.stop();
});

const menuButton = () => page.locator('header button').first();
const dialog = () => page.getByRole('dialog');
// Inside the list: while a drop settles, the library keeps copies of the
// dragged card elsewhere in the page.
const cards = () => page.getByTestId('display-list').getByTestId('display');
const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const previewButton = (name) => card(name).locator('button').first();
const cardStatus = (name) => card(name).locator('span.font-bold + span');
const isSelected = async (name) => (await card(name).getAttribute('class')).includes('bg-stone-400');
const submitButton = () => dialog().getByRole('button', { name: /Bildschirm hinzufügen|Speichern/ });
const toasts = () => page.getByTestId('notification').locator(':scope > div');
const pinnedPane = () => page.getByTestId('pinned-display');
// The current card and group order, as names.
const layout = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="display-list"] section:not([role])')].map((group) =>
      [...group.querySelectorAll('[data-testid="display"] span.font-bold')].map((name) => name.textContent),
    ),
  );

const readTable = (table) => readPageTable(page, table);

async function until(probe, describe, timeoutMs = 10000) {
  return waitFor(probe, { timeoutMs, intervalMs: 100, describe: () => describe });
}

async function reload() {
  await page.reload();
  await page.getByText('Verbundene Bildschirme').waitFor();
}

async function openAddDialog() {
  await menuButton().click();
  await page.getByRole('button', { name: 'Neuen Bildschirm hinzufügen', exact: true }).click();
  await dialog().waitFor();
}

async function addDisplay(name, address) {
  await openAddDialog();
  await dialog().getByLabel('Anzeigename').fill(name);
  await dialog().getByLabel('IP-Adresse').fill(address);
  await until(async () => submitButton().isEnabled(), `the add button for ${name}`);
  await submitButton().click();
  await card(name).waitFor();
}

async function openCardMenu(name, entry) {
  await card(name).locator('.lucide-menu').click();
  await page.getByRole('button', { name: entry, exact: true }).click();
  await dialog().waitFor();
}

test('with no displays the list says how to add one and offers to deselect all', async () => {
  await page.getByText('Es wurden noch keine Bildschirme hinzugefügt.').waitFor();
  await page.getByRole('button', { name: 'Alle abwählen' }).waitFor();
  assert.equal(await cards().count(), 0);
});

test('the add dialog checks every field, pings the address and stores the probed state', async () => {
  await openAddDialog();
  const name = dialog().getByLabel('Anzeigename');
  const address = dialog().getByLabel('IP-Adresse');
  const mac = dialog().getByLabel(/^MAC-Adresse/);
  const ping = dialog().getByRole('button', { name: 'Ping' });
  const message = (input) => input.locator('xpath=../..').locator('span').nth(1);

  // The name field has the focus; an empty form can't be sent, the empty MAC is fine.
  assert.equal(await name.evaluate((input) => input === document.activeElement), true);
  assert.equal(await submitButton().isDisabled(), true);
  assert.equal(await ping.isDisabled(), true);
  // Nothing typed yet: no verdict on screen; a press on the disabled button shows why it is off.
  assert.equal(await message(name).count(), 0, 'a fresh name field is judged');
  await submitButton().click({ force: true });
  await until(async () => (await message(name).count()) === 1 && (await message(address).count()) === 1, 'the verdicts');
  assert.equal(await message(name).innerText(), 'Ungültige Länge');
  assert.equal(await message(address).innerText(), 'Ungültige IP-Adresse');

  await name.fill('x'.repeat(51));
  assert.equal(await message(name).innerText(), 'Ungültige Länge');
  await name.fill('Foyer');
  await name.press('Enter');
  assert.equal(await address.evaluate((input) => input === document.activeElement), true, 'Enter moves on');
  await address.pressSequentially('8.8.8.8');
  assert.equal(await message(address).innerText(), 'Ungültige IP-Adresse');
  assert.equal(await submitButton().isDisabled(), true);
  await address.fill(' 127.0.0.2');
  await address.press('End');
  await until(async () => (await message(address).innerText()) === 'Gültige IP-Adresse', 'the address to pass');

  await ping.click();
  await until(async () => (await toasts().count()) === 1, 'the ping toast');
  assert.match(await toasts().first().innerText(), /^Ping '127\.0\.0\.2'\s+Aktueller Zustand: Online/);

  await mac.fill('D481A6C4BF3F');
  await mac.press('End');
  await until(async () => (await message(mac).innerText()) === 'Ungültige MAC-Adresse', 'the MAC to fail');
  assert.equal(await submitButton().isDisabled(), true);
  await mac.fill('d4-81-a6-c4-bf-3f');
  await until(async () => submitButton().isEnabled(), 'the add button');
  await submitButton().click();

  await card('Foyer').waitFor();
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
  await until(async () => (await cardStatus('Foyer').innerText()) === 'Online', 'Foyer online');

  // Enter in the last field (the wake address) submits; a blank before the address is not stored.
  await openAddDialog();
  await name.fill('Saal');
  await address.fill(' 127.0.0.9');
  await address.press('Enter');
  await until(async () => mac.evaluate((input) => input === document.activeElement), 'the MAC field to take the focus');
  await mac.press('Enter');
  const wake = dialog().getByLabel(/^Weckadresse/);
  await until(async () => wake.evaluate((input) => input === document.activeElement), 'the wake address field to take the focus');
  await wake.press('Enter');
  await card('Saal').waitFor();
  await until(async () => (await cardStatus('Saal').innerText()) === 'Lädt', 'Saal to be "Lädt"');

  await addDisplay('Keller', '127.0.0.200');
  await until(async () => (await cardStatus('Keller').innerText()) === 'Offline', 'Keller to be "Offline"');
  // Each label says what its probe saw, and when.
  for (const [name, meaning] of [
    ['Foyer', 'PC und Anzeigeprogramm antworten'],
    ['Saal', 'PC antwortet, Anzeigeprogramm noch nicht erreichbar'],
    ['Keller', 'PC antwortet nicht'],
  ]) {
    assert.match(await cardStatus(name).getAttribute('title'), new RegExp(`^${meaning}\\nLetzte Prüfung: \\d\\d:\\d\\d:\\d\\d$`), name);
  }
  const stored = (await readTable('displays')).map(({ name, ip, mac }) => [name, ip, mac]).sort();
  assert.deepEqual(stored, [
    ['Foyer', '127.0.0.2', 'd4-81-a6-c4-bf-3f'],
    ['Keller', '127.0.0.200', null],
    ['Saal', '127.0.0.9', null],
  ]);
});

test('a taken name is refused and Escape closes the dialog without a change', async () => {
  await openAddDialog();
  await dialog().getByLabel('Anzeigename').fill('Saal');
  await dialog().getByLabel('IP-Adresse').fill('127.0.0.4');
  const nameMessage = dialog().getByText('Name bereits verwendet');
  await dialog().getByLabel('Anzeigename').focus();
  await nameMessage.waitFor();
  assert.equal(await submitButton().isDisabled(), true);
  // Enter in the MAC field does nothing either.
  await dialog().getByLabel(/^MAC-Adresse/).press('Enter');
  assert.equal(await dialog().count(), 1);
  await page.keyboard.press('Escape');
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
  assert.equal(await cards().count(), 3);
});

test('a display added without an answer shows "???" until a poll reaches it, then its screen', async () => {
  // The controller's probe is cut off until the page reloads, so neither the
  // add nor a timed poll in between can reach the display.
  let cutOff = true;
  await page.route('**/api/ping**', (route) => (cutOff ? route.abort() : route.continue()));
  await addDisplay('Bühne', '127.0.0.3');
  assert.equal(await cardStatus('Bühne').innerText(), '???');
  assert.equal(await cardStatus('Bühne').getAttribute('title'), 'Noch nicht geprüft');
  assert.equal(await card('Bühne').locator('img').count(), 0);

  // Its agent comes up; the poll at the next page start finds it online,
  // lists its files and fetches its screen. The others keep their states.
  later.push(await startSimulator({ address: '127.0.0.3' }, { parentDir: system.root }));
  cutOff = false;
  await reload();
  await page.unroute('**/api/ping**');
  await until(async () => (await cardStatus('Bühne').innerText()) === 'Online', 'Bühne to come online', 15000);
  const preview = card('Bühne').locator('img[alt="preview"]');
  await preview.waitFor({ timeout: 10000 });
  // The card holds a copy of the full-HD screenshot sized for cards.
  const width = await preview.evaluate((img) => img.complete && img.naturalWidth);
  assert.ok(width > 0 && width < 1920, `a ${width} px wide card picture`);
  assert.deepEqual(
    [await cardStatus('Foyer').innerText(), await cardStatus('Saal').innerText(), await cardStatus('Keller').innerText()],
    ['Online', 'Lädt', 'Offline'],
  );

  // While the preview loop runs, the screen changes and so does the preview.
  const first = await preview.getAttribute('src');
  const response = await fetch(`${later[0].url}/api/showHTML`, {
    method: 'PATCH',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ html: '<h1>Willkommen</h1>' }),
  });
  assert.equal(response.status, 200);
  await until(async () => (await preview.getAttribute('src')) !== first, 'the preview to change', 6000);
  // The old screenshot's object URL was released.
  const oldLoads = await page.evaluate(
    (url) => fetch(url).then(() => true, () => false),
    first,
  );
  assert.equal(oldLoads, false);
  const screenshots = (await later[0].log()).filter(({ path }) => path === '/api/takeScreenshot');
  assert.ok(screenshots.length >= 2, `${screenshots.length} screenshots`);
});

test('a click on a preview pins the display without selecting it; unpinning closes the pane', async () => {
  const split = page.locator('.splitpanes');
  await previewButton('Foyer').click();
  await pinnedPane().waitFor();
  assert.equal(await isSelected('Foyer'), false);
  // The pane's status comes from its own live query, a moment after the pane.
  await until(async () => /^Foyer\s+Aktueller Status:\s+Online/.test(await pinnedPane().innerText()), 'the pinned pane to show Foyer Online', 5000);
  // The pin instead of the screen, and the unpin icon on the hover layer.
  assert.equal(await card('Foyer').locator('.lucide-pin').count(), 1);
  assert.equal(await card('Foyer').locator('.lucide-pin-off').count(), 1);
  // A pin refreshes the preview: the pane shows the display's screen.
  await pinnedPane().locator('img[alt="preview"]').waitFor({ timeout: 5000 });
  const paneShare = async () => {
    const [pane, whole] = [await pinnedPane().boundingBox(), await split.boundingBox()];
    return pane.height / whole.height;
  };
  await until(async () => Math.abs((await paneShare()) - 0.45) < 0.02, 'the pane at 45 %');

  // Another preview takes the pin over.
  await previewButton('Saal').click();
  await until(async () => (await pinnedPane().innerText()).startsWith('Saal'), 'Saal pinned');
  assert.equal(await card('Foyer').locator('.lucide-pin-off').count(), 0);

  await pinnedPane().getByTitle('Bildschirm nicht mehr anpinnen').locator('button').click();
  await until(async () => (await pinnedPane().count()) === 0, 'the pane to close');

  // Dragging the bar below 20 % unpins too; the next pin opens at 45 % again.
  await previewButton('Keller').click();
  await pinnedPane().waitFor();
  await until(async () => Math.abs((await paneShare()) - 0.45) < 0.02, 'the pane at 45 % again');
  const bar = await page.locator('.splitpanes__splitter').boundingBox();
  const top = (await split.boundingBox()).y;
  await page.mouse.move(bar.x + bar.width / 2, bar.y + bar.height / 2);
  await page.mouse.down();
  await page.mouse.move(bar.x + bar.width / 2, top + 40, { steps: 8 });
  await page.mouse.up();
  await until(async () => (await pinnedPane().count()) === 0, 'the snapped pane to unpin');
  await previewButton('Keller').click();
  await pinnedPane().waitFor();
  await until(async () => Math.abs((await paneShare()) - 0.45) < 0.02, 'the pane at the remembered 45 %');
  await previewButton('Keller').click();
  await until(async () => (await pinnedPane().count()) === 0, 'the pane to close by a second preview click');
});

test('cards are selected by click, Enter and Space; groups and everything at once', async () => {
  await card('Foyer').locator('span.font-bold').click();
  assert.equal(await isSelected('Foyer'), true);
  // The status label keeps its colour on its own dark patch, on the light card too.
  assert.match(await cardStatus('Foyer').getAttribute('class'), /text-green-400.*bg-stone-800/);
  await card('Foyer').click({ position: { x: 300, y: 10 } });
  assert.equal(await isSelected('Foyer'), false);

  await card('Saal').focus();
  await page.keyboard.press('Enter');
  assert.equal(await isSelected('Saal'), true);
  await page.keyboard.press(' ');
  assert.equal(await isSelected('Saal'), false);
  await page.keyboard.press(' ');
  assert.equal(await isSelected('Saal'), true);

  // The menu button opens the menu but leaves the selection alone.
  await card('Saal').locator('.lucide-menu').click();
  await page.getByRole('button', { name: 'Bildschirm bearbeiten', exact: true }).waitFor();
  await card('Saal').locator('.lucide-menu').click();
  assert.equal(await isSelected('Saal'), true);

  const selectAll = page.getByRole('button', { name: 'Alle auswählen' });
  await selectAll.click();
  await page.getByRole('button', { name: 'Alle abwählen' }).waitFor();
  for (const name of ['Foyer', 'Saal', 'Keller', 'Bühne']) assert.equal(await isSelected(name), true, name);
  await page.getByRole('button', { name: 'Alle abwählen' }).click();
  await selectAll.waitFor();
  for (const name of ['Foyer', 'Saal', 'Keller', 'Bühne']) assert.equal(await isSelected(name), false, name);

  // The right-hand area of a group selects the whole group, by click and by key.
  const groupArea = page.locator('[data-testid="display-list"] section > div:not([data-testid]) > div[role="button"]');
  await groupArea.first().click();
  await page.getByRole('button', { name: 'Alle abwählen' }).waitFor();
  await groupArea.first().focus();
  await page.keyboard.press('Enter');
  await selectAll.waitFor();
});

const groupHandles = () => page.locator('[data-testid="display-list"] section > div:not([data-testid]) > div[role="button"] > [role="button"]');

async function untilLayout(expected, describe) {
  let seen;
  await until(async () => JSON.stringify((seen = await layout())) === JSON.stringify(expected), describe, 5000).catch(
    (error) => assert.fail(`${error.message}; the list shows ${JSON.stringify(seen)}`),
  );
}

test('the size buttons grow and shrink the cards in steps, stopping at 15 and 40', async () => {
  const bigger = page.getByTitle('Bildschirme größer darstellen').locator('button');
  const smaller = page.getByTitle('Bildschirme kleiner darstellen').locator('button');
  const height = async () => Math.round((await card('Foyer').boundingBox()).height);
  assert.equal(await height(), 100);
  for (let i = 0; i < 3; i++) await bigger.click();
  assert.equal(await height(), 160);
  assert.equal(await bigger.isDisabled(), true);
  for (let i = 0; i < 5; i++) await smaller.click();
  assert.equal(await height(), 60);
  assert.equal(await smaller.isDisabled(), true);
  await bigger.click();
  await bigger.click();
  assert.equal(await height(), 100);
});

test('a display dragged into the new empty group, and the groups reordered, keep their order after a reload', async () => {
  assert.deepEqual(await layout(), [['Foyer', 'Saal', 'Keller', 'Bühne']]);
  const { x } = await startDrag(page, card('Saal').locator('.lucide-grip-horizontal'));
  const target = page.getByText('Hier in leere neue Gruppe ablegen');
  await target.waitFor({ timeout: 3000 });
  // The new group fades in while the cards make room: aim once it stands still.
  const box = await standingStill(target, 'the new group to settle');
  await page.mouse.move(x, box.y + box.height / 2, { steps: 20 });
  // The library looks where the display is every few hundred ms; once the
  // placeholder has moved into the new group, its text is gone.
  await until(async () => (await target.count()) === 0, 'the placeholder to enter the new group', 3000);
  await page.mouse.up();
  await untilLayout([['Foyer', 'Keller', 'Bühne'], ['Saal']], 'the new group');
  // The drop selected nothing.
  assert.equal(await isSelected('Saal'), false);
  // The order is written once the drop has settled in its place.
  await until(async () => (await readTable('display_groups')).length === 2, 'the new group to be stored', 3000);

  // The new group, taken by its own grip, goes to the top.
  const { x: groupX } = await startDrag(page, groupHandles().nth(1));
  const top = await card('Foyer').boundingBox();
  await page.mouse.move(groupX, top.y + 10, { steps: 10 });
  await untilLayout([['Saal'], ['Foyer', 'Keller', 'Bühne']], 'the groups to swap places');
  await page.mouse.up();
  const saalGroup = (await readTable('displays')).find(({ name }) => name === 'Saal').group_id;
  await until(
    async () => (await readTable('display_groups')).find(({ id }) => id === saalGroup)?.position === 0,
    'the group order to be stored',
    3000,
  );

  await reload();
  await card('Saal').waitFor();
  assert.deepEqual(await layout(), [['Saal'], ['Foyer', 'Keller', 'Bühne']]);
});

test('the edit dialog starts from the stored values and saves the changes', async () => {
  await openCardMenu('Keller', 'Bildschirm bearbeiten');
  const name = dialog().getByLabel('Anzeigename');
  assert.equal(await name.inputValue(), 'Keller');
  assert.equal(await dialog().getByLabel('IP-Adresse').inputValue(), '127.0.0.200');
  assert.equal(await dialog().getByLabel(/^MAC-Adresse/).inputValue(), '');
  // Its own name is no taken name; another one is.
  await dialog().getByText('Gültiger Name').waitFor();
  await name.fill('Foyer');
  await dialog().getByText('Name bereits verwendet').waitFor();
  assert.equal(await submitButton().isDisabled(), true);

  await name.fill('Keller Ost');
  await dialog().getByLabel(/^MAC-Adresse/).fill('D4:81-A6:C4-BF:3F');
  await until(async () => submitButton().isEnabled(), 'the save button');
  await submitButton().click();
  await card('Keller Ost').waitFor();
  assert.equal(await cardStatus('Keller Ost').innerText(), 'Offline');

  // "Abbrechen" leaves the record as it is.
  await openCardMenu('Keller Ost', 'Bildschirm bearbeiten');
  await name.fill('Keller West');
  await dialog().getByRole('button', { name: 'Abbrechen' }).click();
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
  assert.equal(await card('Keller Ost').count(), 1);
});

test('deleting asks first; "Abbrechen" keeps the display, "Löschen" removes it and its empty group', async () => {
  await openCardMenu('Saal', 'Bildschirm löschen');
  assert.match(await dialog().innerText(), /Bildschirm wirklich löschen\?[\s\S]*Soll der Bildschirm\s+Saal\s+wirklich gelöscht werden\?/);
  await dialog().getByRole('button', { name: 'Abbrechen' }).click();
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
  assert.equal(await card('Saal').count(), 1);

  await openCardMenu('Saal', 'Bildschirm löschen');
  await dialog().getByRole('button', { name: 'Löschen' }).click();
  // Its group held nothing else and goes with it.
  const remaining = JSON.stringify([['Foyer', 'Keller Ost', 'Bühne']]);
  await until(async () => JSON.stringify(await layout()) === remaining, 'Saal and its group to go');
  await reload();
  await card('Foyer').waitFor();
  assert.deepEqual(await layout(), [['Foyer', 'Keller Ost', 'Bühne']]);
});
