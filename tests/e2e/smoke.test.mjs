// The whole system in real Chromium: the controller opens its window, the page
// loads, and the controller lives exactly as long as that browser.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { APP_ORIGIN, simulatorPath, startSystem } from './lib/harness.mjs';
import { png, pictures } from './lib/sample-files.mjs';

test('the controller window shows the web app and closing it ends the controller with status 0', async (t) => {
  const system = await startSystem();
  t.after(() => system.stop());
  const { page } = system;

  assert.equal(page.url(), `${APP_ORIGIN}/`);
  assert.equal(await page.title(), 'WVQ Vexora Control');
  // The app's script ran and drew something (an empty body means it failed).
  assert.notEqual((await page.locator('body').innerText()).trim(), '');
  // The controller gave the browser a fresh profile in our temporary folder,
  // named for the controller.
  const profiles = () => fs.readdirSync(system.tmp).filter((name) => name.startsWith('wvq-vexora-browser-'));
  assert.equal(profiles().length, 1);
  assert.ok(profiles()[0].startsWith(`wvq-vexora-browser-${system.controller.child.pid}-`), profiles()[0]);

  const { code, signal } = await system.close();
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, `controller stderr:\n${system.stderr}`);
  assert.doesNotMatch(system.stderr, /\bERROR\b/);
  // The window closed: its profile (cache, synced files and all) is gone.
  assert.deepEqual(profiles(), []);
});

test(
  'a simulated display serves its seeded files to the controller page',
  { skip: !fs.existsSync(simulatorPath) && 'simulator not built' },
  async (t) => {
    const image = png(16, 8, pictures.checker([255, 255, 255], [0, 0, 0], 4));
    const system = await startSystem({
      displays: [{ address: '127.0.0.2', files: { 'Ordner A/Bild 1.png': image, 'leer/': null } }],
    });
    t.after(() => system.stop());
    const [display] = system.sims;

    // Fetched by the page itself, so the display's CORS answer for the
    // controller's origin is part of what is checked.
    const bytes = await system.page.evaluate(async (url) => {
      const response = await fetch(url);
      return response.ok ? Array.from(new Uint8Array(await response.arrayBuffer())) : response.status;
    }, `${display.url}/api/file/${encodeURIComponent('Ordner A')}/${encodeURIComponent('Bild 1.png')}`);
    assert.deepEqual(Buffer.from(bytes), image);
    assert.ok(fs.statSync(`${display.root}/leer`).isDirectory());

    const log = await display.log();
    assert.deepEqual(
      log.map(({ method, path }) => [method, decodeURI(path)]),
      [['GET', '/api/file/Ordner A/Bild 1.png']],
    );
  },
);
