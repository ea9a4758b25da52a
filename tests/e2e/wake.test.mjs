// Waking displays from the controller's real window: the display dialog's
// wake address and "MAC vom PC übernehmen", the staggered start in list
// order, and the follow-up that sends the packets again to a display that
// missed the first ones.
//
// One system serves the file; the tests build on each other in order.
//   Foyer   127.0.0.2   simulator
//   Saal    127.0.0.3   simulator
//   Bühne   127.0.0.4   simulator
//   Keller  127.0.0.5   no agent until its second wake request arrives

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { registerDisplays, startSimulator, startSystem, waitFor } from './lib/harness.mjs';

const MACS = {
  Foyer: 'd4:81:a6:c4:bf:01',
  Saal: 'd4:81:a6:c4:bf:02',
  Bühne: 'd4:81:a6:c4:bf:03',
  Keller: 'd4:81:a6:c4:bf:04',
};

const displays = [
  { name: 'Foyer', ip: '127.0.0.2', mac: MACS.Foyer },
  { name: 'Saal', ip: '127.0.0.3', mac: MACS.Saal },
  { name: 'Bühne', ip: '127.0.0.4', mac: MACS.Bühne },
  { name: 'Keller', ip: '127.0.0.5', mac: MACS.Keller },
];

let system;
let page;
const started = [];
// Every wake request the page sent: [mac, time, body].
const wakes = [];

before(async () => {
  system = await startSystem({ displays: ['127.0.0.2', '127.0.0.3', '127.0.0.4'].map((address) => ({ address })) });
  page = system.page;
  page.setDefaultTimeout(20000);
  page.on('request', (request) => {
    if (request.url().includes('/api/wakeOnLan')) {
      const body = request.postDataJSON();
      wakes.push([body.mac_address, Date.now(), body]);
    }
  });
  await page.getByText('Verbundene Bildschirme').waitFor();
  await registerDisplays(page, displays);
  for (const name of ['Foyer', 'Saal', 'Bühne']) await until(async () => (await cardStatus(name).innerText()) === 'Online', `${name} Online`);
  // its address answers, its agent does not (yet)
  await until(async () => (await cardStatus('Keller').innerText()) === 'Lädt', 'Keller Lädt');
});

after(async () => {
  await Promise.all(started.map((sim) => sim.stop()));
  await system?.stop();
});

async function until(probe, describe, timeoutMs = 45000) {
  return waitFor(probe, { timeoutMs, intervalMs: 100, describe: () => describe });
}

const dialog = () => page.getByRole('dialog');
const cards = () => page.getByTestId('display-list').getByTestId('display');
const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const cardStatus = (name) => card(name).locator('span.font-bold + span');
const toastTexts = () => page.getByTestId('notification').locator(':scope > div').allInnerTexts();
const panelButton = (label) => page.getByTestId('control-panel').getByRole('button', { name: label, exact: true });
const submitButton = () => dialog().getByRole('button', { name: /Bildschirm hinzufügen|Speichern/ });
const message = (input) => input.locator('xpath=../..').locator('span').nth(1);
const storage = () => JSON.parse(fs.readFileSync(path.join(system.home, '.local/share/wvq-vexora/control/storage.json'), 'utf8'));

async function openCardMenu(name, entry) {
  await card(name).locator('.lucide-menu').click();
  await page.getByRole('button', { name: entry, exact: true }).click();
  await dialog().waitFor();
}

async function selectOnly(...names) {
  // The button selects all while any is unselected, and deselects all once all are.
  const all = page.getByRole('button', { name: /^Alle (ab|aus)wählen$/ });
  if ((await all.innerText()).includes('auswählen')) await all.click();
  await page.getByRole('button', { name: 'Alle abwählen' }).click();
  for (const name of names) await card(name).locator('span.font-bold').click();
}

test('the edit dialog keeps a checked wake address, and the MAC of a PC without a card of its own is not taken', async () => {
  await openCardMenu('Saal', 'Bildschirm bearbeiten');
  const wake = dialog().getByLabel(/^Weckadresse/);
  assert.equal(await wake.inputValue(), '');
  for (const wrong of ['saal.local', '224.0.0.1', '203.0.113.256']) {
    await wake.fill(wrong);
    await until(async () => (await message(wake).innerText()) === 'Ungültige IP-Adresse', `${wrong} to fail`);
    assert.equal(await submitButton().isDisabled(), true);
  }

  // The simulated PC sits on loopback, whose card has no address of its own.
  const take = dialog().getByRole('button', { name: 'MAC vom PC übernehmen' });
  await until(async () => take.isEnabled(), 'the MAC button of an Online display');
  await take.click();
  await until(async () => (await toastTexts()).some((text) => text.startsWith('Saal: Die MAC-Adresse wurde nicht gefunden.')), 'the MAC toast');
  assert.equal(await dialog().getByLabel(/^MAC-Adresse/).inputValue(), MACS.Saal, 'the field keeps its value');

  await wake.fill('203.0.113.255');
  await until(async () => (await message(wake).innerText()) === 'Gültige IP-Adresse', 'the wake address to pass');
  await wake.press('Enter');
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
  await until(
    async () => storage().registry.displays.find((display) => display.name === 'Saal')?.wake_address === '203.0.113.255',
    'the wake address in the kept list',
  );
  assert.equal('wake_address' in storage().registry.displays.find((display) => display.name === 'Foyer'), false);

  // An offline display's MAC can't be read.
  await openCardMenu('Foyer', 'Bildschirm bearbeiten');
  await dialog().getByLabel(/^Weckadresse/).waitFor();
  await system.sims[0].stop();
  await page.keyboard.press('Escape');
  await until(async () => (await cardStatus('Foyer').innerText()) !== 'Online', 'Foyer to drop');
  await openCardMenu('Foyer', 'Bildschirm bearbeiten');
  assert.equal(await dialog().getByRole('button', { name: 'MAC vom PC übernehmen' }).isDisabled(), true);
  await page.keyboard.press('Escape');
  started.push(await startSimulator({ address: '127.0.0.2' }, { parentDir: system.root }));
  await until(async () => (await cardStatus('Foyer').innerText()) === 'Online', 'Foyer back');
});

test('"PC hochfahren" wakes the selected displays one after another, half a second apart, in list order', async () => {
  // selected against the list's order; Keller is down, so waking is offered
  await selectOnly('Keller', 'Bühne', 'Foyer', 'Saal');
  wakes.length = 0;
  await panelButton('PC hochfahren').click();
  await until(async () => wakes.length >= 4, 'four wake requests');
  const first = wakes.slice(0, 4);
  assert.deepEqual(first.map(([mac]) => mac), [MACS.Foyer, MACS.Saal, MACS.Bühne, MACS.Keller]);
  for (let i = 1; i < first.length; i++) {
    const gap = first[i][1] - first[i - 1][1];
    assert.ok(gap >= 400 && gap < 3000, `gap ${gap} ms between packets`);
  }
  // The wake address goes along where the display has one.
  assert.deepEqual(first.map(([, , body]) => body.wake_address), [undefined, '203.0.113.255', undefined, undefined]);
});

test('a display that missed the first packets is sent them again, and comes up on the second', async () => {
  // A reload ends the earlier wake's follow-up.
  await registerDisplays(page, displays);
  await until(async () => (await cardStatus('Keller').innerText()) === 'Lädt', 'Keller Lädt');
  // A PC that ignores its first magic packet and boots on the second.
  let kellerWakes = 0;
  let booting = null;
  const onRequest = (request) => {
    if (!request.url().includes('/api/wakeOnLan') || request.postDataJSON().mac_address !== MACS.Keller) return;
    kellerWakes++;
    if (kellerWakes === 2) booting = startSimulator({ address: '127.0.0.5' }, { parentDir: system.root }).then((sim) => started.push(sim));
  };
  page.on('request', onRequest);
  try {
    await selectOnly('Keller');
    const clicked = Date.now();
    await panelButton('PC hochfahren').click();
    await card('Keller').getByTestId('wake-mark').waitFor();
    await until(async () => kellerWakes === 2, 'the second wake request', 40000);
    const second = (Date.now() - clicked) / 1000;
    assert.ok(second >= 19 && second < 30, `second wake after ${second.toFixed(1)} s`);
    await booting;
    await until(async () => (await cardStatus('Keller').innerText()) === 'Online', 'Keller Online', 30000);
    await until(
      async () => (await toastTexts()).some((text) => /Alle Bildschirme sind hochgefahren\s+'Keller'/.test(text)),
      'the wake notification',
    );
    assert.equal(kellerWakes, 2, 'no third wake once it is up');
  } finally {
    page.off('request', onRequest);
  }
});
