// Faults of a real fleet, in the controller's real window: a display that
// vanishes while its card still says Online, a shell command that never
// ends or prints megabytes, a PC slow to go down after a shutdown, and a
// wake of a hundred displays.
//   Foyer    127.0.0.2    simulator                                  → "Online"
//   Weg      127.0.0.7    stand-in that can stop answering (vanish)  → "Online"
//   Langsam  127.0.0.8    stand-in that answers the halt, stays up   → "Online"
// The tests build on each other in order.

import assert from 'node:assert/strict';
import http from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { APP_ORIGIN, registerDisplays, startSystem, waitFor } from './lib/harness.mjs';

// A small agent on ADDRESS:1323: answers every /api request with 200 (a
// shell reply for /shellCommand) and records the key inputs it received.
// `vanish()` makes it hold every request without an answer, like a PC
// whose network went away; `back()` drops those connections and answers
// again.
function startStandIn(address) {
  const held = new Set();
  const agent = { keys: [], vanished: false, shellCommands: [] };
  const server = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      if (agent.vanished) {
        held.add(request.socket);
        return;
      }
      response.setHeader('Access-Control-Allow-Origin', APP_ORIGIN);
      response.setHeader('Access-Control-Allow-Methods', 'GET,PATCH,POST,DELETE');
      response.setHeader('Access-Control-Allow-Headers', 'content-type');
      if (request.method === 'OPTIONS') return response.writeHead(204).end();
      const path = request.url.split('?')[0];
      if (path === '/api/keyboardInput') agent.keys.push(...JSON.parse(body).inputs.map((i) => `${i.action} ${i.key}`));
      if (path === '/api/shellCommand') {
        agent.shellCommands.push(JSON.parse(body).command);
        response.setHeader('content-type', 'application/json');
        return response.end('{"stdout":"","stderr":"","exitCode":0}');
      }
      response.writeHead(200).end();
    });
  });
  agent.vanish = () => (agent.vanished = true);
  agent.back = () => {
    agent.vanished = false;
    for (const socket of held) socket.destroy();
    held.clear();
  };
  agent.stop = () =>
    new Promise((resolve) => {
      agent.back();
      server.closeAllConnections();
      server.close(resolve);
    });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(1323, address, () => resolve(agent));
  });
}

let system;
let page;
let foyer;
let weg;
let langsam;

before(async () => {
  system = await startSystem({ displays: [{ address: '127.0.0.2', name: 'Foyer' }] });
  [foyer] = system.sims;
  weg = await startStandIn('127.0.0.7');
  langsam = await startStandIn('127.0.0.8');
  page = system.page;
  page.setDefaultTimeout(20000);
  await page.getByText('Verbundene Bildschirme').waitFor();
  await registerDisplays(page, [
    { name: 'Foyer', ip: '127.0.0.2' },
    { name: 'Weg', ip: '127.0.0.7' },
    { name: 'Langsam', ip: '127.0.0.8' },
  ]);
  for (const name of ['Foyer', 'Weg', 'Langsam']) {
    await until(async () => (await cardStatus(name).innerText()) === 'Online', `${name} Online`, 25000);
  }
});

after(async () => {
  await system?.stop();
  await Promise.all([weg?.stop(), langsam?.stop()]);
});

const until = (probe, describe, timeoutMs = 10000) => waitFor(probe, { timeoutMs, intervalMs: 50, describe: () => describe });
const panel = () => page.getByTestId('control-panel');
const dialog = () => panel().getByRole('dialog');
const panelButton = (label) => panel().getByRole('button', { name: label, exact: true });
const cards = () => page.getByTestId('display-list').getByTestId('display');
const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const cardStatus = (name) => card(name).locator('span.font-bold + span');
const isSelected = async (name) => (await card(name).getAttribute('class')).includes('bg-stone-400');
const toasts = () => page.getByTestId('notification').locator(':scope > div');

async function closeDialog() {
  await dialog().locator('button:has(.lucide-x)').click();
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
}

async function select(...names) {
  for (const name of ['Foyer', 'Weg', 'Langsam']) {
    if ((await isSelected(name)) !== names.includes(name)) await card(name).locator('span.font-bold').click();
  }
}

test('keys typed while a display is gone never reach it later, nor a release without its press', async () => {
  await select('Weg');
  await panelButton('Tastatur-Eingaben durchgeben').click();
  const field = panel().getByRole('textbox');
  await field.click();
  weg.vanish();
  for (const key of ['KeyA', 'KeyB', 'KeyC']) await page.keyboard.press(key);
  // Longer than a key request may take and a key event may wait.
  await sleep(4500);
  weg.back();
  await sleep(1000);
  assert.deepEqual(weg.keys, [], 'old keys arrived after the display came back');

  await page.keyboard.press('KeyD');
  await until(() => weg.keys.length === 2, 'the new key to arrive');
  assert.deepEqual(weg.keys, ['press VK_D', 'release VK_D']);
  await page.keyboard.press('Escape');
  await dialog().getByRole('button', { name: 'Fertig' }).click().catch(() => {});
  await until(async () => (await dialog().count()) === 0, 'the key dialog to close');
});

test('a shell command that never ends can be aborted and frees the display; large coloured output is cut', async () => {
  await select('Foyer');
  await foyer.reset();
  await panelButton('Shell-Befehl ausführen').click();
  const field = dialog().getByLabel('Befehl');
  const result = () => dialog().getByTestId('shell-result');

  // The results have the height of the window, not of the small panel.
  const height = await dialog().getByTestId('shell-results').evaluate((box) => box.getBoundingClientRect().height);
  assert.ok(height > 600, `results ${height} px high`);

  // Six never-ending runs would take every connection the browser has for the display.
  for (let run = 0; run < 7; run++) {
    await field.fill('sleep 600');
    await field.press('Enter');
    await result().getByText('Läuft …').waitFor();
  }
  await dialog().getByRole('button', { name: 'Abbrechen', exact: true }).click();
  await result().getByText('Abgebrochen').waitFor();

  // Closing keeps the last results; the display still takes other requests.
  await closeDialog();
  await panelButton('Blackout').click();
  await until(async () => (await foyer.log()).some((entry) => entry.path === '/api/showHTML'), 'the blackout to arrive');
  await panelButton('Shell-Befehl ausführen').click();
  await result().getByText('Abgebrochen').waitFor();

  // A closed dialog aborts its run.
  await field.fill('sleep 600');
  await field.press('Enter');
  await result().getByText('Läuft …').waitFor();
  await closeDialog();
  await panelButton('Shell-Befehl ausführen').click();
  await result().getByText('Abgebrochen').waitFor();

  const started = Date.now();
  await field.fill("head -c 7000000 /dev/zero | tr '\\0' a; printf '\\n\\033[31mrot\\033[0m\\n'");
  await field.press('Enter');
  await dialog().getByTestId('stdout').waitFor({ timeout: 30000 });
  assert.ok(Date.now() - started < 15000, `${Date.now() - started} ms for 7 MB of output`);
  const stdout = await dialog().getByTestId('stdout').textContent();
  assert.match(stdout, /^… 6\.9\d\d\.\d{3} Bytes davor ausgelassen …\n/);
  assert.ok(stdout.endsWith('a\nrot\n'), JSON.stringify(stdout.slice(-20)));
  assert.ok(stdout.length < 70 * 1024);
  await closeDialog();
});

test('a PC slow to go down after a shutdown neither comes back Online nor raises a drop, a reload of the page included', async () => {
  await select('Langsam');
  await panelButton('PC herunterfahren').click();
  await dialog().getByRole('button', { name: 'Herunterfahren' }).click();
  await until(() => langsam.shellCommands.some((command) => command.includes('--halt')), 'the halt to arrive');
  await until(async () => (await cardStatus('Langsam').innerText()) !== 'Online', 'the card to leave Online');
  // The page starts again: the controller's history tells it which PC is on its way down.
  await page.reload();
  await page.getByText('Verbundene Bildschirme').waitFor();
  await until(() => page.evaluate(() => getComputedStyle(document.querySelector('.splash')).visibility === 'hidden'), 'the splash to end', 15000);
  // It goes on answering for a whole pass and more.
  await sleep(22000);
  assert.notEqual(await cardStatus('Langsam').innerText(), 'Online');
  assert.equal(await toasts().filter({ hasText: 'nicht mehr erreichbar' }).count(), 0);
  assert.equal(await card('Langsam').getByTestId('drop-mark').count(), 0);
});

test('waking a hundred displays keeps at most six probes on their way', async () => {
  // Counts the page's probes in flight from here on.
  await page.addInitScript(() => {
    const original = window.fetch;
    window.__probes = { now: 0, most: 0 };
    window.fetch = async (...args) => {
      const probe = String(args[0]).includes('/api/ping');
      if (probe) window.__probes.most = Math.max(window.__probes.most, ++window.__probes.now);
      try {
        return await original(...args);
      } finally {
        if (probe) window.__probes.now--;
      }
    };
  });
  const many = Array.from({ length: 100 }, (_, i) => ({
    name: `Aus ${i}`,
    ip: `127.0.0.${130 + i}`,
    mac: `d4:81:a6:c4:c0:${(i + 16).toString(16)}`,
  }));
  await registerDisplays(page, many);
  await card('Aus 99').waitFor();
  await page.getByRole('button', { name: 'Alle auswählen' }).click();
  await panelButton('PC hochfahren').click();
  await sleep(12000); // the first pass and three rounds of follow-ups
  const probes = await page.evaluate(() => window.__probes);
  assert.ok(probes.most > 0, 'no probe was counted');
  assert.ok(probes.most <= 6, `${probes.most} probes on their way at once`);
});
