#!/usr/bin/env node
// Opening hours, measured inside a private network namespace:
//  1. closing latency: from the instant a plan's window closes (on the
//     controller's clock, moved by WVQ_TEST_CLOCK_OFFSET_SECONDS) to the
//     shutdown request arriving at a stand-in agent, WVQ_BENCH_RUNS times
//     (default 5); beside it, the floor: one PATCH from here to the same agent;
//  2. the idle service: CPU time and memory of `--service` with 200 displays
//     in 20 planned groups (all closed, nothing to do) over WVQ_BENCH_MINUTES
//     (default 10), against the same controller with the same displays and
//     no plans, run right after it for the same time;
//  3. many plans: 300 plans, 100 open around the clock, 100 with exceptions,
//     100 plain office weeks: GET /api/schedule against GET /api/info of the
//     same controller, and the idle service's CPU over WVQ_BENCH_MINUTES.
//   node bench/schedule_bench.mjs [build-dir]   (WVQ_BENCH_ONLY=latency|idle|plans for one part)

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { inNamespace } from './lib/namespace.mjs';

inNamespace(import.meta.filename);
const { makeTempDir, startController } = await import('../tests/blackbox/lib/controller.mjs');

const RUNS = Number(process.env.WVQ_BENCH_RUNS ?? 5);
const MINUTES = Number(process.env.WVQ_BENCH_MINUTES ?? 10);
const ZONE = 'Europe/Berlin';
const CLOCK_TICKS = 100; // USER_HZ on Linux
const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function homeWith(document) {
  const home = path.join(makeTempDir('wvq-bench-'), 'home');
  const dataDir = path.join(home, '.local/share/wvq-vexora/control');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'storage.json'), JSON.stringify(document));
  return home;
}

function plan(group_id) {
  const week = { mon: [['08:00', '18:00']], tue: [['08:00', '18:00']], wed: [['08:00', '18:00']], thu: [['08:00', '18:00']], fri: [['08:00', '18:00']], sat: [], sun: [] };
  return { group_id, enabled: true, week, exceptions: [], wake_lead_minutes: 15, closing_action: 'shutdown' };
}

function document(groupCount, perGroup, firstAddress, withPlans) {
  const groups = Array.from({ length: groupCount }, (_, index) => ({ id: `g${index}`, position: index }));
  const displays = [];
  for (let g = 0; g < groupCount; ++g)
    for (let d = 0; d < perGroup; ++d) {
      const n = g * perGroup + d;
      displays.push({ id: `d${n}`, name: `Display ${n}`, ip: firstAddress(n), mac: `02:00:00:00:${(n >> 8).toString(16).padStart(2, '0')}:${(n & 255).toString(16).padStart(2, '0')}`, group_id: `g${g}`, position: d });
    }
  return {
    registry: { version: 1, groups, displays },
    schedules: { version: 1, plans: withPlans ? groups.map((group) => plan(group.id)) : [], overrides: [] },
  };
}

function offsetFor(localIso) {
  return Math.round((Date.parse(localIso) - Date.now()) / 1000);
}

// A stand-in agent on 127.0.0.2:1323 that notes when each request arrives.
async function standInAgent() {
  const arrivals = [];
  const server = http.createServer((req, res) => {
    arrivals.push({ at: Date.now(), path: req.url });
    req.resume();
    req.on('end', () => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"stdout":"","stderr":"","exitCode":0}');
    });
  });
  await new Promise((resolve) => server.listen(1323, '127.0.0.2', resolve));
  return { server, arrivals };
}

function patchOnce() {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const req = http.request({ method: 'PATCH', host: '127.0.0.2', port: 1323, path: '/api/shellCommand', headers: { 'Content-Type': 'application/json' }, agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve(Number(process.hrtime.bigint() - started) / 1e6));
    });
    req.on('error', reject);
    req.end('{"command":"true"}');
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function closingLatency() {
  const agent = await standInAgent();
  const latencies = [];
  for (let run = 0; run < RUNS; ++run) {
    agent.arrivals.length = 0;
    const home = homeWith(document(1, 1, () => '127.0.0.2', true));
    // The window closes 3 s after the start, on the controller's clock.
    const offset = offsetFor('2026-12-14T17:59:57+01:00');
    const closesAt = Date.parse('2026-12-14T18:00:00+01:00') - offset * 1000;
    const controller = await startController({ home, args: ['--service'], env: { TZ: ZONE, WVQ_TEST_CLOCK_OFFSET_SECONDS: String(offset) } });
    const deadline = Date.now() + 15000;
    while (!agent.arrivals.some((a) => a.path.startsWith('/api/shellCommand')) && Date.now() < deadline) await settle(5);
    const arrival = agent.arrivals.find((a) => a.path.startsWith('/api/shellCommand'));
    if (arrival) latencies.push(arrival.at - closesAt);
    await controller.stop();
  }
  const floors = [];
  for (let i = 0; i < 20; ++i) floors.push(await patchOnce());
  agent.server.close();
  console.log(`closing minute to shutdown request at the agent: median ${median(latencies)} ms, max ${Math.max(...latencies)} ms (runs: ${latencies.join(', ')} ms)`);
  console.log(`floor, one PATCH from here to the same agent: median ${median(floors).toFixed(2)} ms`);
}

function processFigures(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const cpuSeconds = (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const rssKb = Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
  const threads = Number(/Threads:\s+(\d+)/.exec(status)[1]);
  return { cpuSeconds, rssKb, threads };
}

async function idleService(withPlans) {
  // 200 displays on addresses that never answer; all groups closed (late evening).
  const home = homeWith(document(20, 10, (n) => `127.0.0.${128 + (n % 120)}`, withPlans));
  const controller = await startController({ home, args: ['--service'], env: { TZ: ZONE, WVQ_TEST_CLOCK_OFFSET_SECONDS: String(offsetFor('2026-12-14T21:00:00+01:00')) } });
  await settle(2000);
  const first = processFigures(controller.child.pid);
  await settle(MINUTES * 60_000);
  const last = processFigures(controller.child.pid);
  await controller.stop();
  const cpu = last.cpuSeconds - first.cpuSeconds;
  console.log(
    `${withPlans ? '200 displays in 20 plans' : 'same displays, no plans '}: CPU ${cpu.toFixed(2)} s in ${MINUTES} min (${((cpu / (MINUTES * 60)) * 100).toFixed(3)} %), RSS ${first.rssKb} -> ${last.rssKb} KB, threads ${first.threads} -> ${last.threads}`,
  );
}

function manyPlans() {
  const hours = (from, to) => ({ mon: [[from, to]], tue: [[from, to]], wed: [[from, to]], thu: [[from, to]], fri: [[from, to]], sat: [[from, to]], sun: [[from, to]] });
  const groups = Array.from({ length: 300 }, (_, index) => ({ id: `g${index}`, position: index }));
  const exceptions = [
    { from: '2026-12-24', to: '2026-12-26', hours: [], label: 'Weihnachten' },
    { from: '2027-03-02', to: '2027-03-02', hours: [['10:00', '12:00']], label: 'Inventur' },
    { from: '2027-07-01', to: '2027-07-14', hours: [], label: 'Betriebsferien' },
  ];
  const plans = groups.map((group, index) => ({
    group_id: group.id,
    enabled: true,
    week: index < 100 ? hours('00:00', '24:00') : hours('08:45', '18:15'),
    exceptions: index >= 100 && index < 200 ? exceptions : [],
    wake_lead_minutes: 10,
    closing_action: 'shutdown',
  }));
  return { registry: { version: 1, groups, displays: [] }, schedules: { version: 1, plans, overrides: [] } };
}

async function timedGet(urlPath) {
  const started = process.hrtime.bigint();
  await new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: 8080, path: urlPath, headers: { Host: '127.0.0.1:8080', Origin: 'http://localhost:8080' }, agent: false }, (res) => {
      res.resume();
      res.on('end', resolve);
    });
    req.on('error', reject);
    req.end();
  });
  return Number(process.hrtime.bigint() - started) / 1e6;
}

async function manyPlansService() {
  const home = homeWith(manyPlans());
  const controller = await startController({ home, args: ['--service'], env: { TZ: ZONE, WVQ_TEST_CLOCK_OFFSET_SECONDS: String(offsetFor('2026-12-14T21:00:00+01:00')) } });
  await settle(3000);
  const schedule = [];
  const info = [];
  for (let i = 0; i < 20; ++i) {
    schedule.push(await timedGet('/api/schedule'));
    info.push(await timedGet('/api/info'));
  }
  console.log(`300 plans: GET /api/schedule median ${median(schedule).toFixed(2)} ms, max ${Math.max(...schedule).toFixed(2)} ms; floor GET /api/info median ${median(info).toFixed(2)} ms`);
  const first = processFigures(controller.child.pid);
  await settle(MINUTES * 60_000);
  const last = processFigures(controller.child.pid);
  await controller.stop();
  const cpu = last.cpuSeconds - first.cpuSeconds;
  console.log(`300 plans, idle service: CPU ${cpu.toFixed(2)} s in ${MINUTES} min (${((cpu / (MINUTES * 60)) * 100).toFixed(3)} %), RSS ${first.rssKb} -> ${last.rssKb} KB`);
}

const ONLY = process.env.WVQ_BENCH_ONLY; // "latency", "idle" or "plans" for one part
if (!ONLY || ONLY === 'latency') await closingLatency();
if (!ONLY || ONLY === 'idle') {
  await idleService(true);
  await idleService(false);
}
if (!ONLY || ONLY === 'plans') await manyPlansService();
