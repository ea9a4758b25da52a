// The simulator's command line: it listens on loopback addresses only,
// needs an existing file area, and cleans up after itself when stopped.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { isListening, makeTempDir, runSimulator, startSimulator } from '../../sim/testing/agent_sim.mjs';

if (process.env.WVQ_IN_NETNS !== '1') throw new Error('run inside tests/netns-run');

test('addresses outside loopback are refused before anything is bound', async () => {
  const root = makeTempDir();
  try {
    for (const address of ['192.0.2.1', '0.0.0.0', '::', 'localhost', '::ffff:127.0.0.1']) {
      const run = runSimulator(['--listen', address, '--port', '1330', '--root', root]);
      // 192.0.2.1 is a documentation address, refused before anything is sent.
      // 0.0.0.0 and :: could be bound here: make sure nothing answers on loopback meanwhile.
      const listening = await isListening('127.0.0.1', 1330);
      const { code, stderr, stdout } = await run;
      assert.equal(code, 2, address);
      assert.match(stderr, /loopback/, address);
      assert.ok(stderr.includes(address), stderr);
      assert.equal(stdout, '');
      assert.equal(listening, false, address);
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a missing file area or missing options end with status 2 and the usage', async () => {
  const missing = await runSimulator(['--listen', '127.0.0.2', '--root', '/nonexistent/area']);
  assert.equal(missing.code, 2);
  assert.match(missing.stderr, /\/nonexistent\/area/);

  const file = path.join(makeTempDir(), 'plain-file');
  fs.writeFileSync(file, '');
  const notDir = await runSimulator(['--listen', '127.0.0.2', '--root', file]);
  assert.equal(notDir.code, 2);
  assert.match(notDir.stderr, /not a directory/);
  fs.rmSync(path.dirname(file), { recursive: true, force: true });

  for (const args of [[], ['--listen', '127.0.0.2'], ['--listen', '127.0.0.2', '--root', '/tmp', '--bogus']]) {
    const run = await runSimulator(args);
    assert.equal(run.code, 2, args.join(' '));
    assert.match(run.stderr, /usage: wvq-vexora-agent-sim --listen ADDR/);
  }
});

test('several simulators share a port on different loopback addresses; SIGTERM ends one cleanly', async () => {
  const tmp = makeTempDir();
  const env = { TMPDIR: tmp };
  const first = await startSimulator({ address: '127.0.0.2', env, name: 'Foyer' });
  const second = await startSimulator({ address: '127.0.0.3', env });
  try {
    assert.match(first.stdout, /Foyer listening on http:\/\/127\.0\.0\.2:1323/);
    assert.equal((await first.shell('pwd')).stdout, `${first.root}\n`);
    assert.equal((await second.shell('pwd')).stdout, `${second.root}\n`);
    // Each keeps a private helper directory while it runs.
    assert.equal(fs.readdirSync(tmp).length, 2);

    const { code } = await first.stop();
    assert.equal(code, 0);
    assert.equal(await isListening('127.0.0.2', 1323), false);
    assert.equal((await second.shell('echo still here')).stdout, 'still here\n');
    assert.equal(fs.readdirSync(tmp).length, 1);
  } finally {
    await first.stop();
    await second.stop();
    assert.deepEqual(fs.readdirSync(tmp), []);
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('::1 is a loopback address too, and port 0 picks a free port', async () => {
  const sim = await startSimulator({ address: '::1', port: 0 });
  try {
    assert.notEqual(sim.port, 0);
    assert.equal((await sim.shell('echo v6')).stdout, 'v6\n');
  } finally {
    await sim.stop();
  }
});
