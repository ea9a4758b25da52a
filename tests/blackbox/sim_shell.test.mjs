// The simulator's shell endpoint: commands run with bash in the file area,
// the web app's listing tools work, and the logout stand-in powers it off.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { isListening, startSimulator } from '../../sim/testing/agent_sim.mjs';

if (process.env.WVQ_IN_NETNS !== '1') throw new Error('run inside tests/netns-run');

describe('shellCommand', () => {
  let sim;
  before(async () => {
    sim = await startSimulator({ address: '127.0.0.2' });
    fs.mkdirSync(path.join(sim.root, 'Fotos'));
    fs.writeFileSync(path.join(sim.root, 'Fotos', 'a b.txt'), 'hello\n');
  });
  after(() => sim.stop());

  test('answers stdout, stderr and the exit code with bash semantics', async () => {
    const cases = [
      { command: 'echo hi', reply: { stdout: 'hi\n', stderr: '', exitCode: 0 } },
      { command: 'echo oops >&2; exit 3', reply: { stdout: '', stderr: 'oops\n', exitCode: 3 } },
      { command: 'printf "b\\na\\n" | sort | tr a-z A-Z', reply: { stdout: 'A\nB\n', stderr: '', exitCode: 0 } },
      { command: 'pwd', reply: { stdout: `${sim.root}\n`, stderr: '', exitCode: 0 } },
      { command: 'false && echo no || echo yes', reply: { stdout: 'yes\n', stderr: '', exitCode: 0 } },
      { command: 'x=( 1 2 3 ); echo ${#x[@]}', reply: { stdout: '3\n', stderr: '', exitCode: 0 } },
    ];
    for (const { command, reply } of cases) {
      const response = await sim.patchJson('/api/shellCommand', { command });
      assert.equal(response.status, 200, command);
      assert.match(response.headers['content-type'], /application\/json/);
      assert.deepEqual(response.json(), reply, command);
    }
  });

  // The background child keeps the output pipes open for a minute; the
  // answer comes when the command itself has ended.
  test('a command that leaves a child running in the background is answered when it ends', async () => {
    const started = performance.now();
    const reply = await sim.shell('echo started; sleep 60 & echo done >&2');
    assert.ok(performance.now() - started < 3000, `took ${performance.now() - started} ms`);
    assert.deepEqual(reply, { stdout: 'started\n', stderr: 'done\n', exitCode: 0 });
  });

  test("a missing folder leaves bash's own cd message, which the web app recognises", async () => {
    const reply = await sim.shell("cd './Nirgends/' && ls");
    assert.equal(reply.exitCode, 1);
    assert.match(reply.stderr, /bash: line \d+: cd: .+: No such file or directory/);
  });

  test('the listing tools of the web app run against the file area', async () => {
    const script =
      "cd './Fotos/' && find . -mindepth 1 -maxdepth 1 -print0 | while IFS= read -r -d '' f; do " +
      'jq -n -c --arg name "$f" --arg type "$(file -b --mime-type "$f")" --arg size "$(stat -c %s "$f")" ' +
      "'{name: $name, type: $type, size: $size}'; done";
    const reply = await sim.shell(script);
    assert.equal(reply.exitCode, 0, reply.stderr);
    assert.deepEqual(JSON.parse(reply.stdout), { name: './a b.txt', type: 'text/plain', size: '6' });

    const tree = await sim.shell("cd './' && tree -J -s");
    assert.equal(tree.exitCode, 0, tree.stderr);
    assert.equal(JSON.parse(tree.stdout)[0].contents[0].name, 'Fotos');
  });

  test('refuses bodies not declared as JSON and bodies without a command', async () => {
    const body = JSON.stringify({ command: 'touch pwned' });
    for (const type of ['text/plain', 'application/x-www-form-urlencoded', 'multipart/form-data', undefined]) {
      const headers = type ? { 'content-type': type } : {};
      const response = await sim.request('PATCH', '/api/shellCommand', { headers, body });
      assert.equal(response.status, 415, String(type));
      assert.equal(typeof response.json().description, 'string');
    }
    assert.equal(fs.existsSync(path.join(sim.root, 'pwned')), false);

    const withCharset = await sim.request('PATCH', '/api/shellCommand', {
      headers: { 'content-type': 'Application/JSON; charset=utf-8' },
      body: JSON.stringify({ command: 'echo ok' }),
    });
    assert.equal(withCharset.status, 200);

    for (const value of [{}, { command: 42 }, ['echo']]) {
      const response = await sim.patchJson('/api/shellCommand', value);
      assert.equal(response.status, 400, JSON.stringify(value));
    }
    const broken = await sim.request('PATCH', '/api/shellCommand', {
      headers: { 'content-type': 'application/json' },
      body: '{"command": ',
    });
    assert.equal(broken.status, 400);
  });

  test('only PATCH runs a command', async () => {
    const response = await sim.request('GET', '/api/shellCommand');
    assert.equal(response.status, 405);
  });
});

describe('shutdown by xfce4-session-logout', () => {
  test('the stand-in on the PATH answers, then the simulator stops like a PC that powered off', async () => {
    const sim = await startSimulator({ address: '127.0.0.3' });
    try {
      const which = await sim.shell('command -v xfce4-session-logout');
      assert.notEqual(which.stdout.trim(), '');
      assert.ok(!which.stdout.startsWith('/usr/'), which.stdout);
      // Without an action it ends nothing.
      assert.equal((await sim.shell('xfce4-session-logout')).exitCode, 0);
      assert.equal((await sim.state()).halted, false);

      const reply = await sim.patchJson('/api/shellCommand', { command: 'xfce4-session-logout --halt' });
      assert.equal(reply.status, 200);
      assert.deepEqual(reply.json(), { stdout: '', stderr: '', exitCode: 0 });
      const { code } = await sim.exited;
      assert.equal(code, 0);
      assert.equal(await isListening(sim.address, sim.port), false);
      assert.match(sim.stderr, /halted/);
    } finally {
      await sim.stop();
    }
  });
});
