// The simulator against clients that misbehave or are not its own: bodies
// nested too deep for its request log, paths too deep for its file area, and
// other local users, who must not run commands or touch files through it.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import net from 'node:net';
import { after, before, test } from 'node:test';

import { startSimulator } from '../../sim/testing/agent_sim.mjs';

if (process.env.WVQ_IN_NETNS !== '1') throw new Error('run inside tests/netns-run');

const NOBODY = 65534;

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
  // 64 pieces still work.
  const fine = `/api/file/${'d/'.repeat(63)}ok.txt`;
  const stored = await sim.request('POST', fine, { headers: { 'content-type': 'text/plain' }, body: 'ok' });
  assert.equal(stored.status, 200, stored.text);
  assert.equal((await sim.request('GET', fine)).text, 'ok');
});

// One request made by a node process running as another user.
function requestAs(uid, method, urlPath, body) {
  const script = `
    const http = require('node:http');
    const req = http.request({ host: '${sim.address}', port: ${sim.port}, method: '${method}', path: process.argv[1],
      headers: { 'content-type': 'application/json' } }, (res) => {
      let text = ''; res.on('data', (c) => (text += c)); res.on('end', () => console.log(JSON.stringify({ status: res.statusCode, text })));
    });
    req.on('error', (e) => console.log(JSON.stringify({ error: String(e) })));
    if (process.argv[2]) req.write(process.argv[2]);
    req.end();`;
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', script, urlPath, body ?? ''], { uid, gid: uid, cwd: '/' }, (error, stdout) =>
      error ? reject(error) : resolve(JSON.parse(stdout)),
    );
  });
}

test('another local user may not run commands or touch files; the same user may', async () => {
  fs.writeFileSync(path.join(sim.root, 'secret.txt'), 'mine');
  const rows = [
    ['PATCH', '/api/shellCommand', JSON.stringify({ command: 'touch pwned' })],
    ['GET', '/api/file/secret.txt'],
    ['POST', '/api/file/dropped.txt', 'x'],
    ['PATCH', '/api/file/secret.txt', '{}'],
    ['GET', '/api/file/preview/secret.txt'],
  ];
  for (const [method, urlPath, body] of rows) {
    const reply = await requestAs(NOBODY, method, urlPath, body);
    assert.equal(reply.status, 403, `${method} ${urlPath}: ${JSON.stringify(reply)}`);
    assert.equal(JSON.parse(reply.text).description, 'request from another user');
  }
  for (const name of ['pwned', 'dropped.txt']) assert.equal(fs.existsSync(path.join(sim.root, name)), false, name);
  // What shows on the screen is not theirs to refuse.
  assert.equal((await requestAs(NOBODY, 'PATCH', '/api/takeScreenshot', '{}')).status, 200);
  assert.equal((await sim.request('GET', '/api/file/secret.txt')).text, 'mine');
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
  let reply;
  for (let attempt = 0; attempt < 50 && reply?.status !== 200; attempt++) {
    reply = await limited.request('GET', '/_sim/state').catch(() => undefined);
    if (reply?.status !== 200) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(reply?.status, 200);
  assert.equal(limited.child.exitCode, null);
});
