#!/usr/bin/env node
// Latency of captured key events, from the key event in the capture field of
// the controller's own Chromium to its request arriving at each of 10
// simulated displays, in two phases of the same run:
//  A. all displays answer at once;
//  B. display 1 answers every request late (the simulator's fault control),
//     so its per-display queue backs up; the other nine must not notice.
// Each display's simulator listens on port 1324 behind a small TCP relay on
// its agent port 1323 that notes when each keyboard request's head arrives:
// that moment is "arriving at the display". Events and arrivals are matched
// by their order per display, which the queue keeps.
//   node bench/key_latency_bench.mjs [build-dir]
// Environment: WVQ_BENCH_ROUNDS (A and B blocks, alternating, default 6),
// WVQ_BENCH_EVENTS (per block, even, default 20), WVQ_BENCH_GAP_MS (between
// events, default 250: two keys a second, pressed and released),
// WVQ_BENCH_SLOW_MS (display 1's delay, default 250). Every request waits for
// the one before it to the same display, so a pace faster than a display's
// round trip (preflight, request and the page's database read) builds a
// backlog on every display alike. Runs itself under tests/netns-run when
// started outside one.

import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { inNamespace } from './lib/namespace.mjs';

const buildDir = inNamespace(import.meta.filename);
const { registerDisplays, startSystem, waitFor } = await import('../tests/e2e/lib/harness.mjs');

const DISPLAYS = 10;
const ROUNDS = Math.min(Number(process.env.WVQ_BENCH_ROUNDS ?? 6), 20);
// Even, so that every block releases the keys it pressed.
const EVENTS = 2 * Math.ceil(Math.min(Number(process.env.WVQ_BENCH_EVENTS ?? 20), 500) / 2);
const GAP_MS = Math.max(Number(process.env.WVQ_BENCH_GAP_MS ?? 250), 5);
const SLOW_MS = Math.min(Number(process.env.WVQ_BENCH_SLOW_MS ?? 250), 2000);
const SIM_PORT = 1324;
const addresses = Array.from({ length: DISPLAYS }, (_, i) => `127.0.0.${10 + i}`);
const now = () => performance.timeOrigin + performance.now();

// Relays address:1323 to the simulator on address:1324 and notes the arrival
// time of every keyboard request head.
function startRelay(address, arrivals) {
  const server = net.createServer((client) => {
    const upstream = net.connect(SIM_PORT, address);
    client.on('data', (chunk) => {
      const at = now();
      const text = chunk.toString('latin1');
      for (let i = text.indexOf('PATCH /api/keyboardInput'); i !== -1; i = text.indexOf('PATCH /api/keyboardInput', i + 1)) {
        arrivals.push(at);
      }
      upstream.write(chunk);
    });
    upstream.pipe(client);
    const close = () => {
      client.destroy();
      upstream.destroy();
    };
    client.on('error', close);
    upstream.on('error', close);
    client.on('close', close);
    upstream.on('close', close);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(1323, address, () => resolve(server));
  });
}

function quantile(sorted, q) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: quantile(sorted, 0.5), p99: quantile(sorted, 0.99), max: sorted.at(-1), n: sorted.length };
}

const format = (s) => `median ${s.median.toFixed(1)} ms, p99 ${s.p99.toFixed(1)} ms, max ${s.max.toFixed(1)} ms (n=${s.n})`;

const system = await startSystem({ displays: addresses.map((address) => ({ address, port: SIM_PORT })) });
const arrivals = addresses.map(() => []);
const relays = [];
try {
  for (const [i, address] of addresses.entries()) relays.push(await startRelay(address, arrivals[i]));
  const page = system.page;
  page.setDefaultTimeout(30000);
  // A key event the page failed to send shows here rather than as a time-out.
  page.on('console', (message) => {
    if (message.type() === 'error') console.error(`page: ${message.text()}`);
  });
  await page.getByText('Verbundene Bildschirme').waitFor();
  await registerDisplays(
    page,
    addresses.map((ip, i) => ({ name: `Display ${i + 1}`, ip })),
  );
  await waitFor(async () => (await page.getByText('Online', { exact: true }).count()) === DISPLAYS, {
    timeoutMs: 60000,
    describe: () => 'all displays online',
  });
  await page.getByRole('button', { name: 'Alle auswählen' }).click();
  const panel = page.getByTestId('control-panel');
  await panel.getByRole('button', { name: 'Tastatur-Eingaben durchgeben' }).click();
  const field = panel.getByRole('textbox');
  await field.click();
  await panel.getByText('Erfassung aktiv').waitFor();
  // Going online and being selected list every display's files into the
  // page's database and start preview loops; typing starts once that work is
  // done, seen as the database answering promptly again.
  await page.evaluate(() => {
    window.__database_idle = new Promise((resolve) => {
      const open = indexedDB.open('FileDatabase');
      open.onsuccess = () => {
        let prompt = 0;
        const timer = setInterval(() => {
          const asked = performance.now();
          const read = open.result.transaction('displays').objectStore('displays').count();
          read.onsuccess = () => {
            prompt = performance.now() - asked < 30 ? prompt + 1 : 0;
            if (prompt < 20) return;
            clearInterval(timer);
            open.result.close();
            resolve();
          };
        }, 100);
      };
    });
  });
  await page.waitForFunction(() => window.__database_idle.then(() => true), null, { timeout: 180000 });
  // The moment each key event was made, as the page's clock saw it.
  await page.evaluate(() => {
    window.__key_times = [];
    const note = () => window.__key_times.push(performance.timeOrigin + performance.now());
    window.addEventListener('keydown', note, true);
    window.addEventListener('keyup', note, true);
  });

  // Presses and releases letters at a steady pace: a fast typist's rate.
  async function typeEvents(count) {
    const start = now();
    for (let k = 0; k < count; k++) {
      const code = `Key${String.fromCharCode(65 + ((k >> 1) % 26))}`;
      if (k % 2 === 0) await page.keyboard.down(code);
      else await page.keyboard.up(code);
      const wait = start + (k + 1) * GAP_MS - now();
      if (wait > 0) await sleep(wait);
    }
  }

  // One block of events; resolves with each display's latencies.
  async function block(name) {
    const from = arrivals[0].length;
    await typeEvents(EVENTS);
    const total = from + EVENTS;
    await waitFor(() => arrivals.every((list) => list.length >= total), {
      timeoutMs: 60000 + EVENTS * SLOW_MS,
      describe: () => `${name}: ${total} requests at every display (have ${arrivals.map((list) => list.length)})`,
    });
    const events = await page.evaluate(() => window.__key_times);
    if (events.length !== total) throw new Error(`${name}: ${events.length} key events, expected ${total}`);
    return arrivals.map((list) => list.slice(from, total).map((at, k) => at - events[from + k]));
  }

  // Blocks alternate, so that the shared machine's changing load hits both
  // phases alike.
  const a = addresses.map(() => []);
  const b = addresses.map(() => []);
  for (let round = 0; round < ROUNDS; round++) {
    (await block(`A${round + 1}`)).forEach((list, i) => a[i].push(...list));
    await system.sims[0].fault({ delay_ms: SLOW_MS });
    (await block(`B${round + 1}`)).forEach((list, i) => b[i].push(...list));
    await system.sims[0].fault();
  }
  for (const [i, list] of arrivals.entries()) {
    if (list.length !== 2 * ROUNDS * EVENTS) {
      throw new Error(`display ${i + 1} got ${list.length} keyboard requests, expected ${2 * ROUNDS * EVENTS}`);
    }
  }

  const fastA = summary(a.slice(1).flat());
  const fastB = summary(b.slice(1).flat());
  console.log(`${DISPLAYS} displays, ${ROUNDS} rounds of ${EVENTS} key events per phase, one every ${GAP_MS} ms`);
  console.log(`A  all displays prompt        9 displays: ${format(fastA)}`);
  console.log(`A                             display 1:  ${format(summary(a[0]))}`);
  console.log(`B  display 1 slowed ${SLOW_MS} ms  9 displays: ${format(fastB)}`);
  console.log(`B                             display 1:  ${format(summary(b[0]))}`);
  console.log(`B/A for the 9 prompt displays: median ×${(fastB.median / fastA.median).toFixed(2)}, p99 ×${(fastB.p99 / fastA.p99).toFixed(2)}`);
  for (const [i, list] of b.entries()) console.log(`  B display ${i + 1}: ${format(summary(list))}`);
  // The shared machine's load moves all displays alike; per event, how far the
  // nine prompt displays lie apart shows whether display 1 drags any of them.
  const spread = (phase) =>
    summary(phase[1].map((_, k) => {
      const fast = phase.slice(1).map((list) => list[k]);
      return Math.max(...fast) - Math.min(...fast);
    }));
  console.log(`per-event spread among the 9 prompt displays  A: ${format(spread(a))}`);
  console.log(`                                              B: ${format(spread(b))}`);
  const lag = summary(b[0].map((latency, k) => latency - Math.max(...b.slice(1).map((list) => list[k]))));
  console.log(`B: display 1 behind the slowest prompt display: ${format(lag)}`);
} finally {
  for (const relay of relays) relay.close();
  await system.stop();
}
process.exit(0);
