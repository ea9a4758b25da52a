#!/usr/bin/env node
// The controller under a connection flood, inside a private network namespace:
// 2,000 idle connections (connected, silent) and 2,000 slow ones (a request
// head dribbled one byte every 2 s). Reports the controller's memory and
// threads, the latency of a normal request (GET /api/storage on a fresh
// connection) before, during and after the flood, and how long until the
// controller has closed every flood connection. Bounded: 4,000 connections,
// at most 120 s of flood.
//   node bench/connection_flood.mjs [build-dir]
// Runs itself under tests/netns-run when started outside a namespace.

import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { inNamespace } from './lib/namespace.mjs';

const buildDir = inNamespace(import.meta.filename);
const { startController } = await import('../tests/blackbox/lib/controller.mjs');

const IDLE = 2000;
const SLOW = 2000;
const FLOOD_LIMIT_MS = 120000;
const HEAD = 'GET /api/storage HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Slow: ';

function processStatus(pid) {
  const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)[1]);
  return { rssMb: field('VmRSS') / 1024, threads: field('Threads') };
}

function openDescriptors(pid) {
  return fs.readdirSync(`/proc/${pid}/fd`).length;
}

function timedRequest() {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const req = http.request({ host: '127.0.0.1', port: 8080, path: '/api/storage', agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, ms: Number(process.hrtime.bigint() - started) / 1e6 }));
    });
    req.setTimeout(10000, () => req.destroy(new Error('no answer within 10 s')));
    req.on('error', reject);
    req.end();
  });
}

async function latency(count = 30) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const { status, ms } = await timedRequest();
    if (status !== 200) throw new Error(`status ${status}`);
    times.push(ms);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], max: times.at(-1) };
}

const f = (ms) => `${ms.toFixed(2)} ms`;

const controller = await startController();
const pid = controller.child.pid;
try {
  await latency(10); // warm up
  const before = { ...processStatus(pid), fds: openDescriptors(pid), ...(await latency()) };

  const started = Date.now();
  const closedAt = [];
  const sockets = [];
  const open = (slow) => {
    const socket = net.connect(8080, '127.0.0.1');
    socket.on('error', () => {});
    socket.once('close', () => closedAt.push(Date.now() - started));
    if (slow) socket.once('connect', () => socket.write(HEAD));
    sockets.push({ socket, slow });
  };
  for (let i = 0; i < IDLE + SLOW; i++) open(i % 2 === 1);
  const dribble = setInterval(() => {
    for (const { socket, slow } of sockets) if (slow && socket.writable) socket.write('x');
  }, 2000);

  let peak = { rssMb: 0, threads: 0 };
  const sampler = setInterval(() => {
    try {
      const now = processStatus(pid);
      peak = { rssMb: Math.max(peak.rssMb, now.rssMb), threads: Math.max(peak.threads, now.threads) };
    } catch {
      // The controller is gone; the next request reports it.
    }
  }, 100);

  await sleep(1000);
  const during = { ...processStatus(pid), ...(await latency()) };
  while (closedAt.length < IDLE + SLOW && Date.now() - started < FLOOD_LIMIT_MS) await sleep(100);
  clearInterval(dribble);
  clearInterval(sampler);
  const allGone = closedAt.length === IDLE + SLOW;
  const after = { ...processStatus(pid), fds: openDescriptors(pid), ...(await latency()) };
  for (const { socket } of sockets) socket.destroy();

  closedAt.sort((a, b) => a - b);
  const closedWithin = (ms) => closedAt.filter((t) => t <= ms).length;
  console.log(`connection flood: ${IDLE} idle + ${SLOW} slow connections`);
  console.log(`  before: RSS ${before.rssMb.toFixed(1)} MB, ${before.threads} threads, ${before.fds} descriptors`);
  console.log(`          GET /api/storage median ${f(before.median)}, max ${f(before.max)}`);
  console.log(`  during: RSS ${during.rssMb.toFixed(1)} MB, ${during.threads} threads (peak ${peak.rssMb.toFixed(1)} MB, ${peak.threads} threads)`);
  console.log(`          GET /api/storage median ${f(during.median)}, max ${f(during.max)} (${(during.median / before.median).toFixed(2)}x the median before)`);
  console.log(`  closed by the controller: ${closedWithin(2000)} within 2 s (room made for newer ones), ` +
    `${closedAt.length} in all, the last after ${allGone ? f(closedAt.at(-1)) : 'never (bench limit reached)'}`);
  console.log(`  after:  RSS ${after.rssMb.toFixed(1)} MB, ${after.threads} threads, ${after.fds} descriptors`);
  console.log(`          GET /api/storage median ${f(after.median)}, max ${f(after.max)}`);
  if (!allGone) process.exitCode = 1;
} finally {
  await controller.stop();
}
