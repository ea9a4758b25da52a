// The controller under clients that misbehave: a head too long, floods of
// idle and dribbling connections, and the open-file limit it starts with.
// The HTTP layer is the simulator's too.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import { after, before, test } from 'node:test';

import { rawExchange, request, startController } from './lib/controller.mjs';
import { flood } from './lib/flood.mjs';

const HOST = '127.0.0.1:8080';
const IDLE_TIMEOUT_MS = 20000;

let controller;
before(async () => {
  controller = await startController({ softFileLimit: 1024 });
});
after(() => controller.stop());

function openFileLimits(pid) {
  const line = fs.readFileSync(`/proc/${pid}/limits`, 'utf8').split('\n').find((l) => l.startsWith('Max open files'));
  const [soft, hard] = line.split(/\s+/).slice(3, 5);
  return { soft, hard };
}

test('the soft open-file limit is raised to the hard limit at start', () => {
  const { soft, hard } = openFileLimits(controller.child.pid);
  assert.equal(soft, hard);
  assert.notEqual(soft, '1024');
});

test('it listens on loopback only: 127.0.0.1 and ::1, not 127.0.0.2', async () => {
  const connects = (host) =>
    new Promise((resolve) => {
      const socket = net.connect(8080, host);
      socket.once('connect', () => resolve(true) || socket.destroy());
      socket.once('error', () => resolve(false));
    });
  assert.equal(await connects('127.0.0.1'), true);
  assert.equal(await connects('::1'), true);
  assert.equal(await connects('127.0.0.2'), false);
  assert.match(controller.stdout, /http server started on 127\.0\.0\.1:8080, \[::1\]:8080\n/);
});

test('a 70 KB header field gets 431 and the controller goes on', async () => {
  const raw = await rawExchange(`GET / HTTP/1.1\r\nHost: ${HOST}\r\nX-Long: ${'a'.repeat(70 * 1024)}\r\n\r\n`);
  assert.match(raw, /^HTTP\/1\.1 431 /);
  assert.equal((await request('GET', '/api/storage')).status, 200);
  assert.equal(controller.child.exitCode, null);
});

test('2,000 idle connections: a request is still answered at once, and they are all closed after the idle time', async (t) => {
  const opened = Date.now();
  const closedAfter = [];
  const sockets = [];
  const all = [];
  for (let i = 0; i < 2000; i++) {
    const socket = net.connect(8080, '127.0.0.1');
    all.push(socket);
    socket.on('error', () => {});
    socket.once('close', () => closedAfter.push(Date.now() - opened));
    sockets.push(new Promise((resolve) => socket.once('connect', resolve)));
  }
  let slow;
  let dribble;
  // A failed check must not leave sockets and the timer holding the run open.
  t.after(() => {
    clearInterval(dribble);
    slow?.destroy();
    for (const socket of all) socket.destroy();
  });
  await Promise.all(sockets);

  // A client that dribbles its head, one byte a second, never finishes it in time.
  slow = net.connect(8080, '127.0.0.1');
  let slowReply = '';
  slow.on('data', (chunk) => (slowReply += chunk.toString('latin1')));
  slow.on('error', () => {});
  const slowClosed = new Promise((resolve) => slow.once('close', () => resolve(Date.now() - opened)));
  slow.write(`GET / HTTP/1.1\r\nHost: ${HOST}\r\n`);
  dribble = setInterval(() => slow.writable && slow.write('X'), 1000);

  const started = performance.now();
  const response = await request('GET', '/api/storage');
  const elapsed = performance.now() - started;
  assert.equal(response.status, 200);
  // "At once" against the 20 s idle time: each of the 2,000 connections has
  // its own thread, which asks the kernel for the client's user, and on a
  // busy two-core machine that alone has taken up to 1.2 s.
  assert.ok(elapsed < 2000, `answered after ${elapsed} ms`);

  // The registry made room by closing the quietest; the rest wait out the idle time.
  const deadline = Date.now() + IDLE_TIMEOUT_MS * 3;
  while (closedAfter.length < 2000 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
  clearInterval(dribble);
  assert.equal(closedAfter.length, 2000);
  const last = Math.max(...closedAfter);
  assert.ok(last >= IDLE_TIMEOUT_MS - 1000, `the last one closed after ${last} ms`);
  assert.ok((await slowClosed) < IDLE_TIMEOUT_MS * 3);
  assert.match(slowReply, /^HTTP\/1\.1 408 /);
  slow.destroy();
  assert.equal((await request('GET', '/api/storage')).status, 200);
});

const rssKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// A chunk-size line whose extension, or a trailer, never ends must not grow
// the connection's buffer without bound.
test('an endless chunk extension or trailer gets 413 at once and takes no memory', async () => {
  const chunked = `POST /api/storage HTTP/1.1\r\nHost: ${HOST}\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`;
  const rows = [
    ['chunk extension', `${chunked}2;ext=`, 'a'],
    ['trailer', `${chunked}2\r\n{}\r\n0\r\nX-Trailer: `, 'b'],
  ];
  const before = rssKb(controller.child.pid);
  for (const [name, head, filler] of rows) {
    const { reply, sentMb } = await flood(head, filler, 200);
    assert.match(reply, /^HTTP\/1\.1 413 /, name);
    assert.ok(sentMb < 100, `${name}: ${sentMb} MB taken before the refusal`);
  }
  assert.ok(rssKb(controller.child.pid) - before < 20 * 1024, 'memory grew');
  assert.equal((await request('GET', '/api/storage')).status, 200);
});

// The largest body a route takes is the storage document's 16 MB: a larger
// one is refused before it is read whole, let alone parsed.
test('a storage body over 16 MB gets 413 on its head, or as soon as its chunks say so', async () => {
  const post = `POST /api/storage HTTP/1.1\r\nHost: ${HOST}\r\nContent-Type: application/json\r\n`;
  const rows = [
    ['Content-Length', `${post}Content-Length: ${16 * 1048576 + 1}\r\n\r\n`],
    ['one large chunk', `${post}Transfer-Encoding: chunked\r\n\r\n${(64 * 1048576).toString(16)}\r\n`],
    ['many small chunks', `${post}Transfer-Encoding: chunked\r\n\r\n`],
  ];
  const before = rssKb(controller.child.pid);
  for (const [name, head] of rows) {
    // Small chunks of blanks: 64 KB each, framed; the others take bare blanks.
    const filler = name === 'many small chunks' ? `fff8\r\n${' '.repeat(0xfff8)}\r\n` : ' ';
    const { reply, sentMb } = await flood(head, filler, 64);
    assert.match(reply, /^HTTP\/1\.1 413 /, name);
    assert.ok(sentMb < (name === 'many small chunks' ? 24 : 8), `${name}: ${sentMb} MB taken before the refusal`);
  }
  assert.ok(rssKb(controller.child.pid) - before < 40 * 1024, 'memory grew');
  assert.equal((await request('GET', '/api/storage')).status, 200);
});

// Who asks is settled on the head: a refused client never gets to send a body.
test('a forbidden Host is refused on the head: no 100 Continue, no body read', async () => {
  const head =
    'POST /api/storage HTTP/1.1\r\nHost: evil.example:8080\r\nContent-Type: application/json\r\n' +
    'Expect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n1000000;x=';
  const before = rssKb(controller.child.pid);
  const { reply, sentMb } = await flood(head, 'c', 200);
  assert.match(reply, /^HTTP\/1\.1 403 /);
  assert.doesNotMatch(reply, /100 Continue/);
  assert.ok(sentMb < 100, `${sentMb} MB taken before the refusal`);
  assert.ok(rssKb(controller.child.pid) - before < 20 * 1024, 'memory grew');
});

test('the replies of the HTTP layer itself forbid sniffing and framing', async () => {
  const rows = [
    ['400', `GET nonsense HTTP/1.1\r\nHost: ${HOST}\r\n\r\n`],
    ['413', `POST /api/storage HTTP/1.1\r\nHost: ${HOST}\r\nContent-Length: 999999999999\r\n\r\n`],
    ['431', `GET / HTTP/1.1\r\nHost: ${HOST}\r\nX-Long: ${'a'.repeat(70 * 1024)}\r\n\r\n`],
  ];
  for (const [status, text] of rows) {
    const raw = await rawExchange(text);
    assert.match(raw, new RegExp(`^HTTP/1\\.1 ${status} `), status);
    const head = raw.slice(0, raw.indexOf('\r\n\r\n'));
    assert.match(head, /\r\nX-Content-Type-Options: nosniff\r\n/i, status);
    assert.match(head, /\r\nX-Frame-Options: DENY\r\n/i, status);
    assert.match(head, /\r\nContent-Security-Policy: frame-ancestors 'none'\r\n/i, status);
  }
});
