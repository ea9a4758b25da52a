#!/usr/bin/env node
// First load of the web app in the controller's own headless Chromium:
//  - what the first page load fetches: JS and CSS, raw and gzip -9 sizes;
//  - time from navigation start to the main page being interactive (its
//    header menu button is in the document, so its handlers are attached;
//    the splash above it is decoration and not waited for), median of 10
//    loads, each in a fresh browser context with an empty cache;
//  - the floor in the same run, loads interleaved with ours: a blank page
//    whose one tiny module comes from the same controller, timed to its
//    DOMContentLoaded (after the module ran). Our time is printed as a
//    multiple of it, which holds up on a busy machine where times don't.
// Each load is waited for over a bare CDP session (the page's own promise,
// awaited once), so no polling script competes with the page for the CPU.
//   node bench/first_load.mjs [build-dir]
// Runs itself under tests/netns-run when started outside a namespace.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import { inNamespace } from './lib/namespace.mjs';

const buildDir = inNamespace(import.meta.filename);
const { APP_ORIGIN, startSystem } = await import('../tests/e2e/lib/harness.mjs');

const LOADS = 10;

function markInteractive() {
  window.__wvq_interactive = new Promise((resolve) => {
    const seen = () => {
      if (!document.querySelector('header button')) return false;
      resolve(performance.now());
      return true;
    };
    new MutationObserver((_, observer) => seen() && observer.disconnect()).observe(document, {
      childList: true,
      subtree: true,
    });
  });
}

// The smallest module of the built app that imports nothing.
function tinyModule() {
  const dir = path.join(buildDir, 'control/frontend/ui-build');
  const modules = fs
    .readdirSync(dir, { recursive: true })
    .filter((name) => name.endsWith('.js'))
    .map((name) => ({ name, text: fs.readFileSync(path.join(dir, name), 'utf8') }))
    .filter(({ text }) => !/\bimport\b/.test(text))
    .sort((a, b) => a.text.length - b.text.length);
  if (modules.length === 0) throw new Error(`no module without imports in ${dir}`);
  return { url: `${APP_ORIGIN}/${modules[0].name}`, size: modules[0].text.length };
}

// Serves the floor page on a loopback port of its own; its module comes from
// the controller (which allows any origin).
async function startFloorServer(moduleUrl) {
  const html = `<!doctype html><html><head><meta charset="utf-8"><script type="module" src="${moduleUrl}"></script></head><body></body></html>`;
  const server = http.createServer((_, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    response.end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// One load in a fresh context. `interactive` is the page's own promise of
// the moment it became usable, or null to take its DOMContentLoaded end.
async function load(browser, url, { interactive = null, collectAssets = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  try {
    await context.addInitScript(markInteractive);
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    const assets = [];
    if (collectAssets) {
      page.on('response', async (response) => {
        const type = response.request().resourceType();
        if (type !== 'script' && type !== 'stylesheet') return;
        const body = await response.body().catch(() => null);
        if (body) assets.push({ url: response.url(), type, encoding: response.headers()['content-encoding'] ?? '', body });
      });
    }
    await page.goto(url, { waitUntil: 'load' });
    const evaluate = async (expression) => {
      const { result, exceptionDetails } = await cdp.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
      if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.text}`);
      return result.value;
    };
    const interactiveMs = interactive === null ? null : await evaluate(interactive);
    // Responses still being read finish before the context closes.
    if (collectAssets) await page.waitForLoadState('networkidle');
    const timings = await evaluate(`(() => {
      const [navigation] = performance.getEntriesByType('navigation');
      const assets = performance.getEntriesByType('resource').filter((entry) => /\\.(js|css)$/.test(entry.name));
      return {
        responseEnd: navigation.responseEnd,
        domContentLoaded: navigation.domContentLoadedEventEnd,
        lastAsset: Math.max(...assets.map((entry) => entry.responseEnd)),
      };
    })()`);
    return { ...timings, interactiveMs: interactiveMs ?? timings.domContentLoaded, assets };
  } finally {
    await context.close();
  }
}

const system = await startSystem();
const tiny = tinyModule();
const floor = await startFloorServer(tiny.url);
try {
  // Untimed: the sizes of what a first load fetches (reading the bodies costs time).
  const { assets } = await load(system.browser, `${APP_ORIGIN}/`, { interactive: 'window.__wvq_interactive', collectAssets: true });
  const runs = [];
  const floors = [];
  for (let i = 0; i < LOADS; i++) {
    runs.push(await load(system.browser, `${APP_ORIGIN}/`, { interactive: 'window.__wvq_interactive' }));
    floors.push(await load(system.browser, floor.url));
  }

  const sorted = (key, of = runs) => of.map((run) => run[key]).sort((a, b) => a - b);
  const medianOf = (values) => (values[(LOADS - 1) >> 1] + values[LOADS >> 1]) / 2;
  const times = sorted('interactiveMs');
  const median = medianOf(times);
  const floorTimes = sorted('interactiveMs', floors);
  const floorMedian = medianOf(floorTimes);

  const sum = (type, key) =>
    assets.filter((asset) => asset.type === type).reduce((total, asset) => total + asset[key], 0);
  for (const asset of assets) {
    asset.raw = asset.body.length;
    asset.gzip = zlib.gzipSync(asset.body, { level: 9 }).length;
  }
  console.log('first load fetches:');
  for (const asset of assets) {
    const name = asset.url.slice(APP_ORIGIN.length);
    console.log(`  ${asset.type.padEnd(10)} ${String(asset.raw).padStart(7)} B raw ${String(asset.gzip).padStart(6)} B gzip  ${name}${asset.encoding ? ` (served ${asset.encoding})` : ''}`);
  }
  const kb = (bytes) => (bytes / 1024).toFixed(1);
  console.log(`JS : ${assets.filter((a) => a.type === 'script').length} files, ${kb(sum('script', 'raw'))} KiB raw, ${kb(sum('script', 'gzip'))} KiB gzip`);
  console.log(`CSS: ${assets.filter((a) => a.type === 'stylesheet').length} files, ${kb(sum('stylesheet', 'raw'))} KiB raw, ${kb(sum('stylesheet', 'gzip'))} KiB gzip`);
  console.log(
    `medians: boot page received ${medianOf(sorted('responseEnd')).toFixed(1)} ms, ` +
      `DOMContentLoaded ${medianOf(sorted('domContentLoaded')).toFixed(1)} ms, ` +
      `last JS/CSS received ${medianOf(sorted('lastAsset')).toFixed(1)} ms`,
  );
  console.log(`navigation start to interactive: median ${median.toFixed(1)} ms of ${LOADS} loads (min ${times[0].toFixed(1)}, max ${times[LOADS - 1].toFixed(1)})`);
  console.log(
    `floor (blank page, one ${tiny.size} B module from the controller): median ${floorMedian.toFixed(1)} ms ` +
      `(min ${floorTimes[0].toFixed(1)}, max ${floorTimes[LOADS - 1].toFixed(1)}); ours is ${(median / floorMedian).toFixed(2)}× the floor`,
  );
} finally {
  floor.server.close();
  await system.stop();
}
