// Displays dropping out and coming back, in the controller's real window:
// a display whose agent stops answering is reported and marked on its card
// until it is back; one shut down from this page is not reported; a woken
// display is watched every few seconds, so it turns "Online" without waiting
// for the next 20 s pass, and the operator hears which displays came up.
//
// One system serves the file; the tests build on each other in order.
//   Foyer   127.0.0.2   simulator, stopped and started again
//   Saal    127.0.0.3   simulator with a MAC address, shut down and woken

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { registerDisplays, startSimulator, startSystem, waitFor } from './lib/harness.mjs';

let system;
let page;
const started = [];

before(async () => {
  system = await startSystem({ displays: [{ address: '127.0.0.2' }, { address: '127.0.0.3' }] });
  page = system.page;
  page.setDefaultTimeout(20000);
  await page.getByText('Verbundene Bildschirme').waitFor();
  await registerDisplays(page, [
    { name: 'Foyer', ip: '127.0.0.2' },
    { name: 'Saal', ip: '127.0.0.3', mac: 'd4:81:a6:c4:bf:02' },
  ]);
  for (const name of ['Foyer', 'Saal']) await until(async () => (await cardStatus(name).innerText()) === 'Online', `${name} Online`);
});

after(async () => {
  await Promise.all(started.map((sim) => sim.stop()));
  await system?.stop();
});

// A pass every 20 s, with room for a busy machine.
async function until(probe, describe, timeoutMs = 45000) {
  return waitFor(probe, { timeoutMs, intervalMs: 200, describe: () => describe });
}

const cards = () => page.getByTestId('display-list').getByTestId('display');
const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const cardStatus = (name) => card(name).locator('span.font-bold + span');
const toastTexts = () => page.getByTestId('notification').locator(':scope > div').allInnerTexts();
const panel = () => page.getByTestId('control-panel');
const panelButton = (label) => panel().getByRole('button', { name: label, exact: true });

async function restart(address) {
  const sim = await startSimulator({ address }, { parentDir: system.root });
  started.push(sim);
  return sim;
}

test('a display whose agent stops is reported once and marked with the time until it is back', async () => {
  const [foyer] = system.sims;
  await foyer.stop();
  await until(async () => (await cardStatus('Foyer').innerText()) === 'Lädt', 'Foyer to drop out');
  await until(
    async () => (await toastTexts()).some((text) => text.startsWith('Foyer: Der Bildschirm ist nicht mehr erreichbar.')),
    'the drop notification',
    10000,
  );
  const mark = card('Foyer').getByTestId('drop-mark');
  assert.match(await mark.innerText(), /^\d\d:\d\d:\d\d$/);
  assert.equal(await card('Saal').getByTestId('drop-mark').count(), 0);

  await restart('127.0.0.2');
  await until(async () => (await cardStatus('Foyer').innerText()) === 'Online', 'Foyer back online');
  await until(async () => (await mark.count()) === 0, 'the mark to go');
  // (The toast may have run out by now; it must not have come twice.)
  assert.ok((await toastTexts()).filter((text) => text.includes('nicht mehr erreichbar')).length <= 1);
});

test('a display shut down from here is not reported; woken, it turns Online within seconds and the operator is told', async () => {
  const [, saal] = system.sims;
  await card('Saal').locator('span.font-bold').click();
  await panelButton('PC herunterfahren').click();
  await panel().getByRole('dialog').getByRole('button', { name: 'Herunterfahren' }).click();
  await until(async () => !saal.running(), 'Saal to halt');
  await until(async () => (await cardStatus('Saal').innerText()) === 'Lädt', 'Saal Lädt');

  await panelButton('PC hochfahren').click();
  await card('Saal').getByTestId('wake-mark').waitFor();
  // The PC takes a few seconds to boot its agent.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const booted = Date.now();
  await restart('127.0.0.3');
  await until(async () => (await cardStatus('Saal').innerText()) === 'Online', 'Saal online', 15000);
  const seconds = (Date.now() - booted) / 1000;
  await until(
    async () => (await toastTexts()).some((text) => /Alle Bildschirme sind hochgefahren\s+'Saal'/.test(text)),
    'the wake notification',
    10000,
  );
  assert.equal(await card('Saal').getByTestId('wake-mark').count(), 0);
  // Neither the shutdown nor the wake counts as a drop.
  assert.equal(await card('Saal').getByTestId('drop-mark').count(), 0);
  assert.ok(!(await toastTexts()).some((text) => text.startsWith('Saal: Der Bildschirm ist nicht mehr erreichbar')));
  console.log(`Saal online ${seconds.toFixed(1)} s after its agent started`);
});
