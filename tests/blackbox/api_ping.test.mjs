// GET /api/ping and the batch POST /api/ping against the real controller and
// the real ping, with agents simulated on loopback port 1323. In the test
// namespace 127.0.0.128 to 127.0.0.255 never answer.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeTempDir, request, startController, writeFakeBrowser } from './lib/controller.mjs';

const MISSING_IP = '{"status":"","error":"missing \'ip\' query parameter"}\n';
const reply = (status) => `{"status":"${status}","error":""}\n`;

const ping = (query) => request('GET', `/api/ping${query}`);
const JSON_TYPE = { 'Content-Type': 'application/json' };
const BAD_REQUEST = '{"description":"Request uses invalid JSON syntax or does not follow request schema."}\n';
const batch = (body) =>
  request('POST', '/api/ping', { headers: JSON_TYPE, body: typeof body === 'string' ? body : JSON.stringify(body) });
const silent = (count, from = 128) => Array.from({ length: count }, (_, i) => `127.0.0.${from + i}`);

async function timedBatch(ips) {
  const started = Date.now();
  const response = await batch({ ips });
  return { response, elapsed: Date.now() - started, results: response.status === 200 ? JSON.parse(response.text).results : null };
}

// A simulated agent on port 1323 that records what each connection sent.
async function startAgent(host = '127.0.0.1') {
  const connections = [];
  const server = net.createServer((socket) => {
    const record = { data: Buffer.alloc(0), ended: false };
    connections.push(record);
    socket.on('data', (chunk) => (record.data = Buffer.concat([record.data, chunk])));
    socket.on('end', () => {
      record.ended = true;
      socket.end();
    });
    socket.on('error', () => {});
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(1323, host, resolve);
  });
  return { connections, close: () => new Promise((resolve) => server.close(resolve)) };
}

describe('with ping on PATH', () => {
  let controller;
  before(async () => {
    controller = await startController();
  });
  after(async () => {
    controller.closeBrowser(0);
    await controller.stop();
  });

  test('a missing or empty "ip" is a 400', async () => {
    for (const query of ['', '?ip=', '?ip', '?IP=127.0.0.1', '?foo=127.0.0.1', '?ip=&ip=127.0.0.1']) {
      const response = await ping(query);
      assert.equal(response.status, 400, query);
      assert.equal(response.headers['content-type'], 'application/json');
      assert.equal(response.text, MISSING_IP, query);
    }
  });

  test('a host without an agent is "app_offline", with one "app_online"', async () => {
    assert.equal((await ping('?ip=127.0.0.1')).text, reply('app_offline'));

    const agent = await startAgent();
    try {
      const rows = [
        ['?ip=127.0.0.1', 'app_online'],
        ['?=1718000000000&ip=127.0.0.1', 'app_online'], // the UI's cache-busting parameter
        ['?ip=localhost', 'app_online'], // a name, resolved
        ['?ip=127.0.0.2', 'app_offline'], // answers ping, the agent listens on .1 only
      ];
      for (const [query, status] of rows) {
        const response = await ping(query);
        assert.equal(response.status, 200);
        assert.equal(response.text, reply(status), query);
      }
      // The probe connects, sends nothing and closes at once.
      await new Promise((resolve) => setTimeout(resolve, 100));
      assert.ok(agent.connections.length >= 3);
      for (const connection of agent.connections) {
        assert.equal(connection.data.length, 0);
        assert.equal(connection.ended, true);
      }
    } finally {
      await agent.close();
    }
  });

  test('an IPv6 literal is at best "app_offline", even with an agent on it', async () => {
    const agent = await startAgent('::1');
    try {
      assert.equal((await ping('?ip=::1')).text, reply('app_offline'));
      assert.equal(agent.connections.length, 0);
    } finally {
      await agent.close();
    }
  });

  test('an address beginning with "-" is a destination, not an option', async () => {
    for (const address of ['-1', '-h', '-V']) {
      const response = await ping(`?ip=${encodeURIComponent(address)}`);
      assert.equal(response.status, 200);
      assert.equal(response.text, reply('host_offline'), address);
    }
  });

  test('ping runs with exactly -c 1 -w 1 -- <ip>', async () => {
    const argsFile = path.join(controller.root, 'ping-args');
    fs.writeFileSync(path.join(controller.fakebin, 'ping'), `#!/bin/sh\nprintf '%s\\n' "$@" > ${argsFile}\nexit 1\n`, {
      mode: 0o755,
    });
    try {
      const response = await ping(`?ip=${encodeURIComponent('-c 9 x')}`);
      assert.equal(response.text, reply('host_offline'));
      assert.deepEqual(fs.readFileSync(argsFile, 'utf8').split('\n').slice(0, -1), ['-c', '1', '-w', '1', '--', '-c 9 x']);
    } finally {
      fs.rmSync(path.join(controller.fakebin, 'ping'));
    }
  });

  test('a host that ping reaches but whose port never answers takes about one second', async () => {
    // A listener that never accepts: once its queue is full, handshakes go
    // unanswered, so every connection attempt runs into the time limit.
    const holder = spawn(process.execPath, [
      '-e',
      `const s = require('net').createServer();
       s.listen({ port: 1323, host: '127.0.0.1', backlog: 1 }, () => {
         console.log('ready');
         Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20000);
       });`,
    ]);
    try {
      await new Promise((resolve) => holder.stdout.once('data', resolve));
      const fillers = [];
      for (let i = 0; i < 4; ++i) fillers.push(net.connect(1323, '127.0.0.1').on('error', () => {}));
      await new Promise((resolve) => setTimeout(resolve, 100));

      let start = Date.now();
      assert.equal((await ping('?ip=127.0.0.1')).text, reply('app_offline'));
      let elapsed = Date.now() - start;
      assert.ok(elapsed >= 950 && elapsed < 1800, `one probe took ${elapsed} ms`);

      // Probes run side by side: 50 at once still end after about the same time.
      start = Date.now();
      const replies = await Promise.all(Array.from({ length: 50 }, () => ping('?ip=127.0.0.1')));
      elapsed = Date.now() - start;
      for (const response of replies) assert.equal(response.text, reply('app_offline'));
      assert.ok(elapsed < 2500, `50 probes took ${elapsed} ms`);
      for (const filler of fillers) filler.destroy();
    } finally {
      holder.kill('SIGKILL');
    }
  });

  describe('batch', () => {
    test('a body that is no list of addresses is a 400 naming the first bad entry', async () => {
      const rows = [
        ['', BAD_REQUEST],
        ['[]', BAD_REQUEST],
        ['{}', BAD_REQUEST],
        ['{"ips": "127.0.0.1"}', BAD_REQUEST],
        ['{"ips": ["127.0.0.1", "", 7]}', '{"description":"Invalid IP address","ip":""}\n'],
        ['{"ips": ["127.0.0.1", 7, ""]}', '{"description":"Invalid IP address","ip":7}\n'],
        ['{"ips": [null]}', '{"description":"Invalid IP address","ip":null}\n'],
      ];
      for (const [body, text] of rows) {
        const response = await batch(body);
        assert.equal(response.status, 400, body);
        assert.equal(response.headers['content-type'], 'application/json');
        assert.equal(response.text, text, body);
      }
      const form = await request('POST', '/api/ping', { headers: { 'Content-Type': 'text/plain' }, body: '{"ips":[]}' });
      assert.equal(form.text, BAD_REQUEST);
    });

    test('each address once, in the order first named, with the single probe\'s answers', async () => {
      const agent = await startAgent();
      try {
        const ips = ['127.0.0.1', '127.0.0.2', '127.0.0.1', '-h', '127.0.0.200', '127.0.0.2'];
        const { response, results } = await timedBatch(ips);
        assert.equal(response.status, 200);
        assert.equal(
          response.text,
          '{"results":{"127.0.0.1":{"status":"app_online","error":""},"127.0.0.2":{"status":"app_offline","error":""},' +
            '"-h":{"status":"host_offline","error":""},"127.0.0.200":{"status":"host_offline","error":""}}}\n',
        );
        for (const [ip, { status }] of Object.entries(results)) {
          if (ip === '-h') continue;
          assert.equal((await ping(`?ip=${ip}`)).text, reply(status), ip);
        }
        assert.deepEqual(JSON.parse((await batch({ ips: [] })).text), { results: {} });
      } finally {
        await agent.close();
      }
    });

    test('silent hosts are probed side by side: a batch lasts about its slowest probe, 64 at a time', async () => {
      // Sixty silent hosts and three that answer: one round of a second.
      const one = await timedBatch([...silent(60), '127.0.0.1', '127.0.0.2', '127.0.0.3']);
      assert.equal(Object.keys(one.results).length, 63);
      for (const ip of silent(60)) assert.equal(one.results[ip].status, 'host_offline', ip);
      assert.equal(one.results['127.0.0.3'].status, 'app_offline');
      assert.ok(one.elapsed >= 950 && one.elapsed < 2200, `60 silent hosts took ${one.elapsed} ms`);

      // 128 silent hosts fill the 64 places twice: two seconds, not one.
      const two = await timedBatch(silent(128));
      assert.ok(two.elapsed >= 1900 && two.elapsed < 3500, `128 silent hosts took ${two.elapsed} ms`);
    });

    test('at most 1,024 distinct addresses; repeats do not count', async () => {
      // A ping that fails at once keeps the big batches quick.
      fs.writeFileSync(path.join(controller.fakebin, 'ping'), '#!/bin/sh\nexit 1\n', { mode: 0o755 });
      try {
        // Loopback addresses outside the namespace's /25: none of them could answer.
        const distinct = Array.from({ length: 1024 }, (_, i) => `127.0.${4 + (i >> 8)}.${i & 255}`);
        const full = await timedBatch([...distinct, ...distinct.slice(0, 100)]);
        assert.equal(full.response.status, 200);
        assert.equal(Object.keys(full.results).length, 1024);
        assert.ok(Object.values(full.results).every((result) => result.status === 'host_offline'));

        const over = await batch({ ips: [...distinct, '127.0.8.0'] });
        assert.equal(over.status, 400);
        assert.equal(over.text, '{"description":"Too many IP addresses"}\n');
      } finally {
        fs.rmSync(path.join(controller.fakebin, 'ping'));
      }
    });
  });
});

test('without ping on PATH every probe is "host_offline"', async () => {
  // PATH holds nothing but the fake browser, which uses absolute paths only.
  const bin = path.join(makeTempDir('wvq-no-ping-'), 'bin');
  writeFakeBrowser(bin, 'chromium', 'while [ ! -f "$WVQ_ARGS_FILE.exit" ]; do /bin/sleep 0.05; done; exit 0');
  const controller = await startController({ browser: null, env: { PATH: bin } });
  const agent = await startAgent();
  try {
    for (const address of ['127.0.0.1', 'localhost']) {
      const response = await ping(`?ip=${address}`);
      assert.equal(response.status, 200);
      assert.equal(response.text, reply('host_offline'));
    }
    assert.equal(agent.connections.length, 0);
  } finally {
    await agent.close();
    controller.closeBrowser(0);
    await controller.stop();
  }
});

// Every probe holds its connection for a second or more; when they fill the
// controller's connections, the window must still get its files and its
// storage: probes wait in line, and waiting ones give way.
test('a flood of slow probes leaves files and storage answered', async (t) => {
  // 512 open files: at most 256 connections, probes run 32 at a time.
  const controller = await startController({ fileLimit: 512 });
  t.after(() => controller.stop());
  const probes = [];
  for (let i = 0; i < 400; i++) probes.push(ping('?ip=127.0.0.200').catch((error) => error));
  await new Promise((resolve) => setTimeout(resolve, 500));
  for (const path of ['/', '/api/storage', '/api/info']) {
    const started = performance.now();
    const response = await request('GET', path).catch((error) => error);
    const elapsed = performance.now() - started;
    assert.equal(response.status, 200, `${path}: ${response.message ?? ''}`);
    // Long before the flood has drained (400 probes, 32 at a time, a second each).
    assert.ok(elapsed < 2500, `${path} answered after ${elapsed} ms`);
  }
  const results = await Promise.all(probes);
  // Probes that gave way were closed; every other one got its answer.
  const answered = results.filter((result) => result.status === 200);
  assert.ok(answered.length > 0);
  for (const result of answered) assert.equal(result.text, reply('host_offline'));
});
