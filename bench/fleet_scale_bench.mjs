#!/usr/bin/env node
// A fleet of 1,000 displays on one controller, in its own Chromium: 500 that
// answer (5 simulators and stand-in agents on the other addresses) and 500
// that never answer, on more /25 blocks of loopback added to the private
// namespace (127.0.N.0/25 answer, 127.0.N.128 and up stay silent). Figures,
// each beside its floor from the same run:
//  1. one batch probe of all 1,000 addresses against one single probe of a
//     silent host (the slowest probe there is);
//  2. importing the 1,000 as a CSV file: from the click on "Importieren" to
//     the last card drawn, against the 5 s goal;
//  3. over the run, the age of every display's state (time since a batch
//     answer carrying it reached the page), sampled every second: the oldest
//     after the first minute, against the 25 s goal (one pass is 20 s);
//  4. the page's frame times while the list is scrolled from top to bottom
//     and back (p99, against 20 ms and the idle page's frames);
//  5. the browser's memory (PSS) for the page, against 400 MB.
//   node bench/fleet_scale_bench.mjs [build-dir]
// Environment: WVQ_BENCH_MINUTES (polling run, default 2, at most 10),
// WVQ_BENCH_PROFILE=1 (the page's functions by self time over 20 s of
// polling after the run).
// Runs itself under tests/netns-run when started outside one.

import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { chromiumPssKb } from './lib/browser_memory.mjs';
import { profileWhile } from './lib/cpu_profile.mjs';
import { inNamespace } from './lib/namespace.mjs';

inNamespace(import.meta.filename);
const { startSystem } = await import('../tests/e2e/lib/harness.mjs');
const { png } = await import('../tests/e2e/lib/sample-files.mjs');

const MINUTES = Math.min(Number(process.env.WVQ_BENCH_MINUTES ?? 2), 10);
const SIMULATORS = 5;
const BLOCKS = 4; // 127.0.0.x (already there) and three more
for (let block = 1; block < BLOCKS; block++) execFileSync('ip', ['addr', 'add', `127.0.${block}.0/25`, 'dev', 'lo']);
const answering = [];
const silent = [];
for (let block = 0; block < BLOCKS; block++) {
  for (let host = 2; host <= 126; host++) answering.push(`127.0.${block}.${host}`);
  for (let host = 128; host <= 254; host++) silent.push(`127.0.${block}.${host}`);
}
answering.length = 500;
silent.length = 500;
// Switched-off screens lie among the others.
const fleet = answering.flatMap((address, i) => [address, silent[i]]);

// Stand-in agents: accept the probe's connection and answer a listing with
// nothing and a screenshot with a small picture, for the page's origin.
function startStandIns(addresses) {
  const picture = png(160, 90, () => [40, 90, 160]);
  const cors = {
    'access-control-allow-origin': 'http://localhost:8080',
    'access-control-allow-methods': 'GET, POST, PATCH, OPTIONS',
    'access-control-allow-headers': 'content-type',
  };
  const handler = (request, response) => {
    request.resume();
    request.on('end', () => {
      if (request.method === 'OPTIONS') response.writeHead(204, cors).end();
      else if (request.url.startsWith('/api/takeScreenshot'))
        response.writeHead(200, { ...cors, 'content-type': 'image/png' }).end(picture);
      else if (request.url.startsWith('/api/shellCommand'))
        response.writeHead(200, { ...cors, 'content-type': 'application/json' }).end('{"stdout":"","stderr":"","exitCode":0}');
      else response.writeHead(404, { ...cors, 'content-type': 'application/json' }).end('{"description":"stand-in"}');
    });
  };
  return Promise.all(
    addresses.map(
      (address) =>
        new Promise((resolve, reject) => {
          const server = http.createServer(handler);
          server.once('error', reject);
          server.listen(1323, address, () => resolve(server));
        }),
    ),
  );
}

function post(path, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host: '127.0.0.1', port: 8080, path, method: path.includes('?') ? 'GET' : 'POST', headers: { 'content-type': 'application/json' } },
      (response) => {
        let text = '';
        response.on('data', (chunk) => (text += chunk));
        response.on('end', () => resolve(text));
      },
    );
    request.on('error', reject);
    request.end(body);
  });
}

async function timed(run) {
  const started = performance.now();
  const result = await run();
  return [performance.now() - started, result];
}

function recordFrames() {
  window.__wvq_frames = [];
  const start = performance.now();
  let last = start;
  const frame = (now) => {
    window.__wvq_frames.push([now - start, now - last]);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
};
const ms = (value) => `${Math.round(value)} ms`;

const standIns = await startStandIns(answering.slice(SIMULATORS));
const system = await startSystem({ displays: answering.slice(0, SIMULATORS).map((address) => ({ address })), timeoutMs: 60000 });
try {
  const { page } = system;
  page.setDefaultTimeout(60000);
  await page.getByText('Verbundene Bildschirme').waitFor();
  console.log(`${fleet.length} displays (${answering.length} answering, ${silent.length} never)`);

  // 1. The batch against the slowest single probe.
  const [single] = await timed(() => post(`/api/ping?ip=${silent[0]}`));
  const [batch, answer] = await timed(() => post('/api/ping', JSON.stringify({ ips: fleet })));
  const counts = {};
  for (const { status } of Object.values(JSON.parse(answer).results)) counts[status] = (counts[status] ?? 0) + 1;
  console.log(
    `batch probe of ${fleet.length} (${silent.length} silent): ${ms(batch)}; one probe of a silent host: ${ms(single)}` +
      ` (${(batch / single).toFixed(1)}×; one by one would take about ${Math.round((silent.length * single) / 1000)} s); ${JSON.stringify(counts)}`,
  );

  // 2. Import.
  const csv = ['name;ip;mac;group;wake_address', ...fleet.map((ip, i) => `Anzeige ${i + 1};${ip};;Etage ${1 + Math.floor(i / 100)};`)].join('\n');
  await page.getByTitle('Gruppen und Zeitpläne').click();
  await page.getByRole('button', { name: 'Bildschirme importieren', exact: true }).click();
  await page.getByRole('dialog').getByLabel('CSV-Datei').setInputFiles({ name: 'fleet.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.getByTestId('import-summary').waitFor();
  const [imported] = await timed(async () => {
    await page.getByRole('dialog').getByRole('button', { name: 'Importieren', exact: true }).click();
    await page.waitForFunction(
      (count) => document.querySelectorAll('[data-testid="display-list"] [data-testid="display"]').length === count,
      fleet.length,
      { polling: 'raf', timeout: 60000 },
    );
  });
  console.log(`import of ${fleet.length} rows, "Importieren" to the last card drawn: ${ms(imported)} (goal 5000 ms)`);

  // 3. State ages, from the batch answers the page receives.
  const answered = new Map();
  page.on('requestfinished', async (request) => {
    if (request.method() !== 'POST' || !request.url().endsWith('/api/ping')) return;
    const at = Date.now();
    try {
      const results = (await (await request.response()).json()).results ?? {};
      for (const ip of Object.keys(results)) answered.set(ip, at);
    } catch {
      // A reply that could not be read carries no states.
    }
  });
  await page.reload();
  const started = Date.now();
  await page.getByText('Verbundene Bildschirme').waitFor();
  await page.evaluate(recordFrames);
  const samples = [];
  while (Date.now() < started + MINUTES * 60_000) {
    await sleep(1000);
    const now = Date.now();
    samples.push(Math.max(...fleet.map((ip) => now - (answered.get(ip) ?? started))));
  }
  const steady = samples.slice(60);
  console.log(
    `oldest state after the first minute: ${(Math.max(...steady) / 1000).toFixed(1)} s (goal 25 s; a pass every 20 s);` +
      ` in the first minute ${(Math.max(...samples.slice(0, 60)) / 1000).toFixed(1)} s`,
  );

  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map(({ name, value }) => [name, value]));
  const before = await metrics();
  if (process.env.WVQ_BENCH_PROFILE === '1') await profileWhile(cdp, '20 s of polling', () => sleep(20_000));
  else await sleep(20_000);
  const after = await metrics();
  const delta = (name) => after[name] - before[name];
  console.log(
    `over 20 s of polling: script ${delta('ScriptDuration').toFixed(1)} s, layout ${delta('LayoutDuration').toFixed(1)} s (${delta('LayoutCount')} layouts),` +
      ` style ${delta('RecalcStyleDuration').toFixed(1)} s (${delta('RecalcStyleCount')}), task ${delta('TaskDuration').toFixed(1)} s;` +
      ` ${after.Nodes} DOM nodes, JS heap ${(after.JSHeapUsedSize / 1048576).toFixed(0)} MB`,
  );

  // 4. Frames while scrolling, against the idle page's.
  const idleFrames = await page.evaluate(() => {
    const frames = window.__wvq_frames.slice(-120).map(([, interval]) => interval);
    window.__wvq_frames.length = 0;
    return frames;
  });
  await page.evaluate(async () => {
    const list = document.querySelector('[data-list-scroll]');
    const step = (direction) =>
      new Promise((resolve) => {
        const frame = () => {
          const before = list.scrollTop;
          list.scrollTop += direction * 60;
          if (list.scrollTop === before) resolve();
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
    await step(1);
    await step(-1);
  });
  const scrollFrames = await page.evaluate(() => window.__wvq_frames.map(([, interval]) => interval));
  console.log(
    `frame times while scrolling the list top to bottom and back (${scrollFrames.length} frames): median ${percentile(scrollFrames, 50).toFixed(1)} ms,` +
      ` 99th ${percentile(scrollFrames, 99).toFixed(1)} ms (goal 20 ms); idle page's 99th ${percentile(idleFrames, 99).toFixed(1)} ms`,
  );

  // 5. Memory of the page's renderer.
  const pss = chromiumPssKb(system.tmp);
  const states = {};
  for (const status of await page.locator('[data-testid="display"] span.font-bold + span').allTextContents())
    states[status] = (states[status] ?? 0) + 1;
  console.log(
    `memory (PSS): renderer ${Math.round((pss.renderer ?? 0) / 1024)} MB (goal 400 MB), whole browser ${Math.round(
      Object.values(pss).reduce((a, b) => a + b, 0) / 1024,
    )} MB; card states at the end: ${JSON.stringify(states)}`,
  );
} finally {
  await system.stop();
  for (const server of standIns) server.close();
}
