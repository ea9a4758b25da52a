#!/usr/bin/env node
// Status polling of a large fleet in the controller's own Chromium: 200
// registered displays, of which 100 never answer (127.0.0.128 and up, which
// the private namespace leaves unreachable, so each costs the probe's whole
// ping deadline) and 100 answer (5 simulators, and a stand-in agent on the
// other addresses that accepts the probe's TCP connect and answers the few
// requests a display coming online gets). Over the run:
//  - the age of every display's state: the time since its last probe answer
//    reached the page (CDP network events of /api/ping), sampled every
//    second; the oldest age at any moment is the figure;
//  - the page's frame times (requestAnimationFrame intervals), in the first
//    minute (the first pass, with every answering display coming online at
//    once) and afterwards (passes alone);
//  - the probes' round trips as the page sees them, answering and not.
//   node bench/fleet_poll_bench.mjs [build-dir]
// Environment: WVQ_BENCH_MINUTES (default 3, at most 10). Runs itself under
// tests/netns-run when started outside one.

import http from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { inNamespace } from './lib/namespace.mjs';
import { openPageDatabase, registerDisplays } from './lib/page_database.mjs';

inNamespace(import.meta.filename);
const { startSystem } = await import('../tests/e2e/lib/harness.mjs');
const { png } = await import('../tests/e2e/lib/sample-files.mjs');

const MINUTES = Math.min(Number(process.env.WVQ_BENCH_MINUTES ?? 3), 10);
const SIMULATORS = 5;
const live = Array.from({ length: 100 }, (_, i) => `127.0.0.${i + 2}`);
const dead = Array.from({ length: 100 }, (_, i) => `127.0.0.${i + 128}`);
// Live and dead alternate, as switched-off screens would lie among the others.
const fleet = live.flatMap((address, i) => [address, dead[i]]);

// The stand-in agent: accepts connections on every live address that has no
// simulator, and answers a listing with nothing and a screenshot with a small
// picture, for the page's own origin.
function startStandIn(addresses) {
  const picture = png(16, 9, () => [40, 90, 160]);
  const cors = {
    'access-control-allow-origin': 'http://localhost:8080',
    'access-control-allow-methods': 'GET, POST, PATCH, OPTIONS',
    'access-control-allow-headers': 'content-type',
  };
  const handler = (request, response) => {
    request.resume();
    request.on('end', () => {
      if (request.method === 'OPTIONS') {
        response.writeHead(204, cors).end();
      } else if (request.url.startsWith('/api/takeScreenshot')) {
        response.writeHead(200, { ...cors, 'content-type': 'image/png' }).end(picture);
      } else if (request.url.startsWith('/api/shellCommand')) {
        response.writeHead(200, { ...cors, 'content-type': 'application/json' }).end('{"stdout":"","stderr":"","exitCode":0}');
      } else {
        response.writeHead(404, { ...cors, 'content-type': 'application/json' }).end('{"description":"stand-in"}');
      }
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

// Frame intervals of the page, kept in the page until they are collected.
// Each frame as [time since recording began, interval], both in ms.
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

const standIn = await startStandIn(live.slice(SIMULATORS));
const system = await startSystem({ displays: live.slice(0, SIMULATORS).map((address) => ({ address })), timeoutMs: 60000 });
try {
  const { page } = system;
  await page.getByText('Verbundene Bildschirme').waitFor();
  await openPageDatabase(page);
  await registerDisplays(page, fleet, 'fleet');

  // Every probe answer, by address, as the page receives it.
  const answered = new Map();
  const pingTimes = new Map();
  const onPing = (request) => {
    const ip = /\/api\/ping\?ip=([0-9.]+)/.exec(request.url())?.[1];
    if (!ip) return;
    answered.set(ip, Date.now());
    const { responseEnd } = request.timing(); // ms after the request started
    if (responseEnd > 0) pingTimes.set(ip, [...(pingTimes.get(ip) ?? []), responseEnd]);
  };
  page.on('requestfinished', onPing);
  page.on('requestfailed', onPing);

  // Start afresh, as the operator would, with all 200 registered.
  answered.clear();
  pingTimes.clear();
  await page.reload();
  const started = Date.now();
  await page.getByText('Verbundene Bildschirme').waitFor();
  await page.evaluate(recordFrames);
  await openPageDatabase(page);

  console.log(`${fleet.length} displays (${live.length} answering, ${dead.length} never), ${MINUTES} min`);
  const end = started + MINUTES * 60_000;
  let oldest = { age: 0, ip: null, at: 0 };
  const samples = [];
  while (Date.now() < end) {
    await sleep(1000);
    const now = Date.now();
    let worst = { age: 0, ip: null };
    for (const ip of fleet) {
      const age = now - (answered.get(ip) ?? started);
      if (age > worst.age) worst = { age, ip };
    }
    samples.push(worst.age);
    if (worst.age > oldest.age) oldest = { ...worst, at: now - started };
    if (samples.length % 30 === 0) {
      console.log(`  ${Math.round((now - started) / 1000)} s: oldest state ${(worst.age / 1000).toFixed(1)} s (${worst.ip})`);
    }
  }
  const steady = samples.slice(60);
  console.log(
    `oldest state at any moment: ${(oldest.age / 1000).toFixed(1)} s (${oldest.ip}, ${Math.round(oldest.at / 1000)} s into the run);` +
      ` after the first minute ${(Math.max(...steady) / 1000).toFixed(1)} s`,
  );
  // The first minute holds the first pass, during which every answering
  // display comes online at once (file listing and preview for each).
  const frames = await page.evaluate(() => window.__wvq_frames);
  const frameStats = (label, intervals) =>
    console.log(
      `frame times ${label} (${intervals.length} frames): median ${percentile(intervals, 50).toFixed(1)} ms,` +
        ` 95th ${percentile(intervals, 95).toFixed(1)} ms, 99th ${percentile(intervals, 99).toFixed(1)} ms,` +
        ` max ${Math.max(...intervals).toFixed(1)} ms; longer than 50 ms: ${intervals.filter((f) => f > 50).length}`,
    );
  frameStats('in the first minute', frames.filter(([at]) => at < 60_000).map(([, interval]) => interval));
  frameStats('afterwards', frames.filter(([at]) => at >= 60_000).map(([, interval]) => interval));
  const durations = (ips) => ips.flatMap((ip) => pingTimes.get(ip) ?? []);
  for (const [label, ips] of [['answering', live], ['never answering', dead]]) {
    const times = durations(ips);
    console.log(`probe round trips of ${label} displays: ${times.length}, median ${percentile(times, 50).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms`);
  }
  const statuses = await page.evaluate(async () => {
    const counts = {};
    for (const display of await window.__wvq_db.displays.toArray()) counts[display.status] = (counts[display.status] ?? 0) + 1;
    return counts;
  });
  console.log(`states at the end: ${JSON.stringify(statuses)}`);
} finally {
  await system.stop();
  for (const server of standIn) server.close();
}
