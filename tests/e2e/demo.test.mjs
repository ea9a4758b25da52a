// The documented demo command, run as a newcomer would, with its window
// attached like the controller's in the other e2e tests.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { simulatorPath, startSystem } from './lib/harness.mjs';

const demoScript = path.resolve(import.meta.dirname, '../../demo/run-demo.sh');
const displays = ['127.0.0.2', '127.0.0.3', '127.0.0.4'];

function listening(address, port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, address);
    const done = (open) => {
      socket.destroy();
      resolve(open);
    };
    socket.once('connect', () => done(true));
    socket.once('error', () => done(false));
  });
}

test(
  'the demo serves three file areas to the controller window and stops the displays when the window closes',
  { skip: !fs.existsSync(simulatorPath) && 'simulator not built', timeout: 180000 },
  async (t) => {
    const system = await startSystem({ launch: { file: demoScript, env: { WVQ_DEMO_NO_BUILD: '1' } }, timeoutMs: 90000 });
    t.after(() => system.stop());
    const [demoDir] = fs.readdirSync(system.tmp).filter((name) => name.startsWith('wvq-vexora-demo.'));
    assert.ok(demoDir, 'the demo made its file areas in TMPDIR');

    // Asked from the controller's page, as the web app will: every display
    // answers, runs commands in its own file area, and serves the samples.
    const listings = await system.page.evaluate(async (addresses) => {
      const run = async (address, command) => {
        const response = await fetch(`http://${address}:1323/api/shellCommand`, {
          method: 'PATCH',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ command }),
        });
        return response.json();
      };
      return Promise.all(addresses.map((address) => run(address, 'find . -type f | LC_ALL=C sort')));
    }, displays);
    const files = listings.map((result) => {
      assert.equal(result.exitCode, 0, result.stderr);
      return result.stdout.trim().split('\n');
    });
    for (const list of files) assert.ok(list.includes('./Willkommen.txt'), list.join(' '));
    assert.ok(files[0].includes('./Bilder/Archiv/2024/Sommerfest.jpg'));
    assert.ok(files[0].includes('./Dokumente/Programm.pdf'));
    assert.ok(files[1].includes("./Präsentation/Zitat 'eins' & \"zwei\".txt"));
    assert.ok(files[2].includes('./Daten/Grosse Datei.bin'));

    const head = await system.page.evaluate(async (url) => {
      const response = await fetch(url);
      return Array.from(new Uint8Array(await response.arrayBuffer()).subarray(0, 12));
    }, 'http://127.0.0.2:1323/api/file/Videos/Intro.mp4');
    assert.equal(Buffer.from(head).subarray(4, 8).toString('latin1'), 'ftyp', 'the sample video is an MP4');

    const { code } = await system.close();
    assert.equal(code, 0, system.stderr);
    for (const address of displays) assert.equal(await listening(address, 1323), false, `${address} still answers`);
    assert.equal(fs.existsSync(path.join(system.tmp, demoDir)), false, 'the temporary file areas are removed');
  },
);
