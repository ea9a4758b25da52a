// The simulator against clients that misbehave or are not its own: bodies
// nested too deep for its request log, paths too deep for its file area, and
// other local users, who must not run commands or touch files through it.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import net from 'node:net';
import { after, before, test } from 'node:test';

import { startSimulator } from '../../sim/testing/agent_sim.mjs';
import { flood } from './lib/flood.mjs';
import { NOBODY, rawRequest, requestAs, sendAndCloseAs } from './lib/other_user.mjs';

if (process.env.WVQ_IN_NETNS !== '1') throw new Error('run inside tests/netns-run');

let sim;
before(async () => {
  sim = await startSimulator({ address: '127.0.0.5' });
  fs.chmodSync(sim.root, 0o755);
});
after(() => sim.stop());

test('deeply nested bodies are logged without bringing the simulator down', async () => {
  await sim.request('POST', '/_sim/reset');
  const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
  for (const depth of [30000, 1000000]) {
    const sent = await sim.request('PATCH', '/api/showHTML', {
      headers: { 'content-type': 'application/json' },
      body: nested(depth),
    });
    assert.equal(sent.status, 400, `depth ${depth}`);
  }
  const log = await sim.request('GET', '/_sim/log');
  assert.equal(log.status, 200);
  const entries = JSON.parse(log.text);
  assert.equal(entries.length, 2);
  // Short enough to keep: parsed again for the log; too long: null.
  assert.ok(Array.isArray(entries[0].body));
  assert.equal(entries[1].body, null);
  assert.equal((await sim.shell('echo alive')).stdout, 'alive\n');
});

test('paths deeper than 64 pieces or longer than 4,096 bytes are refused at once', async () => {
  const deep = `/api/file/${'a/'.repeat(1000)}x.txt`;
  const long = `/api/file/${'b'.repeat(5000)}`;
  for (const [method, urlPath] of [
    ['GET', deep],
    ['POST', deep],
    ['PATCH', deep],
    ['GET', long],
    ['GET', `/api/file/preview/${'a/'.repeat(100)}x.png`],
  ]) {
    const started = performance.now();
    const reply = await sim.request(method, urlPath, {
      headers: { 'content-type': 'application/octet-stream' },
      body: method === 'POST' ? 'data' : undefined,
    });
    assert.equal(reply.status, 414, `${method} ${urlPath.slice(0, 40)}`);
    assert.ok(performance.now() - started < 2000);
  }
  assert.deepEqual(fs.readdirSync(sim.root), []);
  // No file system takes a name longer than 255 bytes: 414 on every method.
  const longName = `/api/file/${'n'.repeat(256)}.txt`;
  for (const method of ['GET', 'HEAD', 'POST', 'PATCH']) {
    const reply = await sim.request(method, longName, {
      headers: { 'content-type': 'application/octet-stream' },
      body: method === 'POST' ? 'data' : undefined,
    });
    assert.equal(reply.status, 414, `${method} long name`);
  }
  assert.equal((await sim.request('GET', `/api/file/preview/${'n'.repeat(256)}.png`)).status, 414);
  assert.deepEqual(fs.readdirSync(sim.root), []);
  // 64 pieces still work.
  const fine = `/api/file/${'d/'.repeat(63)}ok.txt`;
  const stored = await sim.request('POST', fine, { headers: { 'content-type': 'text/plain' }, body: 'ok' });
  assert.equal(stored.status, 200, stored.text);
  assert.equal((await sim.request('GET', fine)).text, 'ok');
});

const asNobody = (method, urlPath, body) =>
  requestAs(NOBODY, {
    host: sim.address,
    port: sim.port,
    method,
    path: urlPath,
    headers: { 'content-type': 'application/json' },
    body,
  });

const rssKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

test('an endless chunk extension or trailer gets 413 at once and takes no memory', async () => {
  const chunked = (path) =>
    `POST ${path} HTTP/1.1\r\nHost: ${sim.address}\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`;
  const before = rssKb(sim.child.pid);
  for (const [name, head] of [
    ['extension', `${chunked('/api/showHTML')}2;ext=`],
    ['trailer', `${chunked('/api/showHTML')}2\r\n{}\r\n0\r\nX-Trailer: `],
    ['upload extension', `${chunked('/api/file/big.bin')}2;ext=`],
  ]) {
    const { reply, sentMb } = await flood(head, 'a', 200, { port: sim.port, host: sim.address });
    assert.match(reply, /^HTTP\/1\.1 413 /, name);
    assert.ok(sentMb < 100, `${name}: ${sentMb} MB taken`);
  }
  assert.ok(rssKb(sim.child.pid) - before < 20 * 1024, 'memory grew');
  assert.equal(fs.readdirSync(sim.root).filter((name) => name.startsWith('.wvq-sim-upload-')).length, 0);
});

test('an upload to a path that cannot be written is refused before its body is taken', async () => {
  fs.mkdirSync(path.join(sim.root, 'ordner'), { recursive: true });
  for (const [urlPath, status] of [
    ['/api/file/..%2Fescape.bin', 403],
    ['/api/file/ordner', 409],
    [`/api/file/${'n'.repeat(256)}`, 414],
  ]) {
    const head =
      `POST ${urlPath} HTTP/1.1\r\nHost: ${sim.address}\r\nContent-Type: application/octet-stream\r\n` +
      `Content-Length: ${200 * 1048576}\r\n\r\n`;
    const { reply, sentMb } = await flood(head, 'u', 200, { port: sim.port, host: sim.address });
    assert.match(reply, new RegExp(`^HTTP/1\\.1 ${status} `), urlPath);
    assert.ok(sentMb < 100, `${urlPath}: ${sentMb} MB taken`);
  }
  assert.deepEqual(fs.readdirSync(sim.root).filter((name) => name.startsWith('.wvq-sim-upload-')), []);
  fs.rmSync(path.join(sim.root, 'ordner'), { recursive: true });
});

test('a start removes the staging files that uploads of an earlier run left behind', async (t) => {
  const root = fs.mkdtempSync(path.join(sim.root, '..', 'wvq-sim-leftovers-'));
  fs.writeFileSync(path.join(root, '.wvq-sim-upload-0123456789abcdef-7'), 'half an upload');
  fs.writeFileSync(path.join(root, 'kept.txt'), 'kept');
  const other = await startSimulator({ address: '127.0.0.7', root });
  t.after(() => other.stop());
  assert.deepEqual(fs.readdirSync(root), ['kept.txt']);
});

// Every route, the test controls included: what shows on the screen, the
// request log and the simulated faults are this user's too.
const ROUTES = [
  ['PATCH', '/api/shellCommand', JSON.stringify({ command: 'touch pwned' })],
  ['GET', '/api/file/secret.txt'],
  ['POST', '/api/file/dropped.txt', 'x'],
  ['PATCH', '/api/file/secret.txt', '{}'],
  ['GET', '/api/file/preview/secret.txt'],
  ['PATCH', '/api/takeScreenshot', '{}'],
  ['PATCH', '/api/showHTML', JSON.stringify({ html: '<p>theirs</p>' })],
  ['OPTIONS', '/api/showHTML'],
  ['GET', '/_sim/log'],
  ['GET', '/_sim/state'],
  ['POST', '/_sim/fault', JSON.stringify({ delay_ms: 0, status: 500 })],
];

test('another local user is refused on every route; the same user is served', async () => {
  fs.writeFileSync(path.join(sim.root, 'secret.txt'), 'mine');
  await sim.request('POST', '/_sim/reset');
  for (const [method, urlPath, body] of ROUTES) {
    const reply = await asNobody(method, urlPath, body);
    assert.equal(reply.status, 403, `${method} ${urlPath}: ${JSON.stringify(reply)}`);
    assert.equal(JSON.parse(reply.text).description, 'request from another user');
  }
  for (const name of ['pwned', 'dropped.txt']) assert.equal(fs.existsSync(path.join(sim.root, name)), false, name);
  assert.deepEqual(JSON.parse((await sim.request('GET', '/_sim/log')).text), []);
  assert.equal((await sim.request('GET', '/api/file/secret.txt')).text, 'mine');
  assert.equal((await sim.request('PATCH', '/api/takeScreenshot', { body: '{}' })).status, 200);
});

// A client that sends and closes at once leaves a socket the kernel reports
// as root's; a delayed check (a fault delay, a busy lock) made that race easy
// to win. Whatever the delay, such a request never runs.
test('a request sent and closed at once by another user runs nowhere, even with every request delayed', async () => {
  await sim.request('POST', '/_sim/fault', { body: JSON.stringify({ delay_ms: 300, status: 0 }) });
  await sim.request('POST', '/_sim/reset');
  try {
    for (const [method, urlPath, body] of ROUTES) {
      const text = rawRequest(method, urlPath, {
        host: sim.address,
        headers: { 'Content-Type': 'application/json' },
        body,
      });
      for (let round = 0; round < 3; round++) await sendAndCloseAs(NOBODY, { host: sim.address, port: sim.port, text });
    }
    await new Promise((resolve) => setTimeout(resolve, 800));
    for (const name of ['pwned', 'dropped.txt']) assert.equal(fs.existsSync(path.join(sim.root, name)), false, name);
    assert.deepEqual(JSON.parse((await sim.request('GET', '/_sim/log')).text), []);
    assert.equal(JSON.parse((await sim.request('GET', '/_sim/state')).text).shown, null);
  } finally {
    await sim.request('POST', '/_sim/fault', { body: JSON.stringify({ delay_ms: 0, status: 0 }) });
  }
  // The fault it tried to set did not take: requests still succeed.
  assert.equal((await sim.request('PATCH', '/api/takeScreenshot', { body: '{}' })).status, 200);
});

test('when the system has no thread to spare, the connection is closed and the simulator goes on', async (t) => {
  const root = fs.mkdtempSync(path.join(sim.root, '..', 'wvq-sim-threads-'));
  fs.chmodSync(root, 0o777);
  // Threads count as processes of the user: a dozen in all for this one.
  const limited = await startSimulator({
    address: '127.0.0.6',
    root,
    wrap: ['setpriv', `--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', 'prlimit', '--nproc=12', '--'],
  });
  t.after(() => limited.stop());
  const held = [];
  for (let i = 0; i < 30; i++) {
    const socket = net.connect(limited.port, limited.address);
    socket.on('error', () => {});
    held.push(new Promise((resolve) => socket.once('connect', () => resolve(socket))));
  }
  const sockets = await Promise.all(held);
  // Some of them found no thread and were closed at once.
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.ok(sockets.some((socket) => socket.destroyed || socket.readableEnded), 'no connection was refused');
  for (const socket of sockets) socket.destroy();
  // It runs as nobody, and serves nobody else.
  let reply;
  for (let attempt = 0; attempt < 50 && reply?.status !== 200; attempt++) {
    reply = await requestAs(NOBODY, { host: limited.address, port: limited.port, path: '/_sim/state' }).catch(
      () => undefined,
    );
    if (reply?.status !== 200) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(reply?.status, 200);
  assert.equal(limited.child.exitCode, null);
});
