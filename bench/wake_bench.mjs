#!/usr/bin/env node
// "PC hochfahren" for 50 selected displays, in the controller's own
// Chromium: from the click to the last magic packet, with the packets
// counted as they arrive (a UDP listener on ports 7 and 9 of this private
// namespace, which has loopback only, so the controller sends through the
// route). The floor is the staggering itself: 49 gaps of half a second.
// None of the displays answers (127.0.0.128 and up never do here).
//   node bench/wake_bench.mjs [build-dir]
// Environment: WVQ_BENCH_DISPLAYS (default 50).
// Runs itself under tests/netns-run when started outside one.

import dgram from 'node:dgram';
import { setTimeout as sleep } from 'node:timers/promises';
import { inNamespace } from './lib/namespace.mjs';

inNamespace(import.meta.filename);
const { registerDisplays, startSystem, waitFor } = await import('../tests/e2e/lib/harness.mjs');

const DISPLAYS = Math.min(Number(process.env.WVQ_BENCH_DISPLAYS ?? 50), 100);
const STAGGER_MS = 500;
const mac = (i) => `d4:81:a6:c4:${String(Math.floor(i / 100)).padStart(2, '0')}:${String(i % 100).padStart(2, '0')}`;
const displays = Array.from({ length: DISPLAYS }, (_, i) => ({ name: `Bildschirm ${i + 1}`, ip: `127.0.0.${130 + i}`, mac: mac(i) }));

// Packets per port, and the time of the last one per MAC.
const packets = { 7: [], 9: [] };
const sockets = await Promise.all(
  [7, 9].map(
    (port) =>
      new Promise((resolve) => {
        const socket = dgram.createSocket({ type: 'udp4', reuseAddr: true });
        socket.on('message', (message) => packets[port].push([message.subarray(6, 12).toString('hex'), Date.now()]));
        socket.bind(port, '0.0.0.0', () => resolve(socket));
      }),
  ),
);

const system = await startSystem({ timeoutMs: 60000 });
try {
  const { page } = system;
  page.setDefaultTimeout(60000);
  await page.getByText('Verbundene Bildschirme').waitFor();
  await registerDisplays(page, displays);
  const cards = page.getByTestId('display-list').getByTestId('display');
  await waitFor(async () => (await cards.count()) === DISPLAYS, { timeoutMs: 60000, describe: () => `${DISPLAYS} cards` });
  await page.getByRole('button', { name: 'Alle auswählen' }).click();
  const wake = page.getByTestId('control-panel').getByRole('button', { name: 'PC hochfahren', exact: true });
  await waitFor(async () => wake.isEnabled(), { timeoutMs: 60000, describe: () => 'the wake button' });

  const requests = [];
  page.on('request', (request) => {
    if (request.url().includes('/api/wakeOnLan')) requests.push(Date.now());
  });
  const clicked = Date.now();
  await wake.click();
  const all = () => [...packets[7], ...packets[9]].sort((a, b) => a[1] - b[1]);
  const firstPackets = () => new Set(all().map(([hex]) => hex)).size;
  await waitFor(async () => firstPackets() === DISPLAYS, {
    timeoutMs: 120000,
    describe: () => `a packet for each of ${DISPLAYS} displays (${firstPackets()} so far)`,
  });
  const firstTimes = new Map();
  for (const [hex, time] of all()) if (!firstTimes.has(hex)) firstTimes.set(hex, time);
  const last = Math.max(...firstTimes.values());
  // The controller repeats each request in the background: wait for those.
  await sleep(3000);
  const perRequest = (packets[7].length + packets[9].length) / requests.length;

  console.log(`${DISPLAYS} displays selected, "PC hochfahren" clicked`);
  console.log(`  wake requests from the page: ${requests.length}`);
  console.log(`  click to the last display's first packet: ${((last - clicked) / 1000).toFixed(2)} s`);
  console.log(`  floor (the staggering alone, ${DISPLAYS - 1} × ${STAGGER_MS} ms): ${(((DISPLAYS - 1) * STAGGER_MS) / 1000).toFixed(2)} s`);
  console.log(`  packets per request within 3 s (ports 7 and 9, this namespace's one route): ${perRequest.toFixed(1)}`);
} finally {
  await system.stop();
  for (const socket of sockets) socket.close();
}
