#!/usr/bin/env node
// Latency of the JSON API on loopback, inside a private network namespace:
//  - GET /api/ping of an online host (127.0.0.1 with a listener on 1323),
//    200 sequential requests: median and p99;
//  - GET and POST /api/storage with a document of about 1 MB.
//   node bench/api_bench.mjs [build-dir]
// Runs itself under tests/netns-run when started outside a namespace.

import http from 'node:http';
import net from 'node:net';
import { inNamespace } from './lib/namespace.mjs';

const buildDir = inNamespace(import.meta.filename);
const { startController } = await import('../tests/blackbox/lib/controller.mjs');

const agent = new http.Agent({ keepAlive: true, maxSockets: 8 });

function send(method, urlPath, body) {
  return new Promise((resolve, reject) => {
    const headers = body === undefined ? {} : { 'Content-Type': 'application/json', 'Content-Length': body.length };
    const started = process.hrtime.bigint();
    const req = http.request({ method, host: '127.0.0.1', port: 8080, path: urlPath, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () =>
        resolve({
          status: res.statusCode,
          body: Buffer.concat(chunks),
          ms: Number(process.hrtime.bigint() - started) / 1e6,
        }),
      );
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const f = (ms) => `${ms.toFixed(2)} ms`;
  return `median ${f(percentile(sorted, 50))}, p99 ${f(percentile(sorted, 99))}, max ${f(sorted.at(-1))}`;
}

// About 1 MB of mixed JSON, compact.
function megabyteDocument() {
  const records = [];
  for (let i = 0; JSON.stringify(records).length < 1_000_000; ++i) {
    records.push({ id: i, name: `display ${i} <hall ${i % 7}>`, ratio: i / 7, tags: ['a', 'b', i % 2 === 0], note: null });
  }
  return JSON.stringify({ version: 1, records });
}

const document = Buffer.from(megabyteDocument());
const controller = await startController();
const listener = net.createServer((socket) => socket.destroy());
await new Promise((resolve) => listener.listen(1323, '127.0.0.1', resolve));
try {
  // Probe of an online host.
  for (let i = 0; i < 10; ++i) await send('GET', '/api/ping?ip=127.0.0.1');
  const probeTimes = [];
  for (let i = 0; i < 200; ++i) {
    const reply = await send('GET', '/api/ping?ip=127.0.0.1');
    if (!reply.body.toString().includes('app_online')) throw new Error(`unexpected probe reply ${reply.body}`);
    probeTimes.push(reply.ms);
  }
  console.log(`GET /api/ping (online, 200 sequential): ${summary(probeTimes)}`);

  // Storage with a 1 MB document (built before the first request: building it
  // takes longer than the controller keeps an idle connection open).
  const postTimes = [];
  for (let i = 0; i < 20; ++i) {
    const reply = await send('POST', '/api/storage', document);
    if (reply.status !== 200) throw new Error(`POST answered ${reply.status}`);
    postTimes.push(reply.ms);
  }
  console.log(`POST /api/storage (${(document.length / 1e6).toFixed(2)} MB, 20 sequential): ${summary(postTimes)}`);

  const getTimes = [];
  const started = process.hrtime.bigint();
  let replyBytes = 0;
  for (let i = 0; i < 100; ++i) {
    const reply = await send('GET', '/api/storage');
    if (reply.status !== 200) throw new Error(`GET answered ${reply.status}`);
    replyBytes = reply.body.length;
    getTimes.push(reply.ms);
  }
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  console.log(
    `GET /api/storage (${(replyBytes / 1e6).toFixed(2)} MB reply, 100 sequential): ` +
      `${(100 / seconds).toFixed(1)} requests/s, ${summary(getTimes)}`,
  );

  const parallelStart = process.hrtime.bigint();
  await Promise.all(Array.from({ length: 4 }, async () => {
    for (let i = 0; i < 25; ++i) await send('GET', '/api/storage');
  }));
  const parallelSeconds = Number(process.hrtime.bigint() - parallelStart) / 1e9;
  console.log(`GET /api/storage (4 connections, 100 in all): ${(100 / parallelSeconds).toFixed(1)} requests/s`);
} finally {
  agent.destroy();
  listener.close();
  controller.closeBrowser(0);
  await controller.stop();
}
