#!/usr/bin/env node
// First load of the web app in the controller's own headless Chromium:
//  - what the first page load fetches: JS and CSS, raw and gzip -9 sizes;
//  - time from navigation start to the main page being interactive (its
//    header menu button is in the document, so its handlers are attached;
//    the splash above it is decoration and not waited for), median of 10
//    loads, each in a fresh browser context with an empty cache.
//   node bench/first_load.mjs [build-dir]
// Runs itself under tests/netns-run when started outside a namespace.

import { spawnSync } from 'node:child_process';
import path from 'node:path';
import zlib from 'node:zlib';

const root = path.resolve(import.meta.dirname, '..');
const buildDir = path.resolve(process.argv[2] ?? process.env.WVQ_BUILD_DIR ?? path.join(root, 'build'));
if (process.env.WVQ_IN_NETNS !== '1') {
  const run = spawnSync(path.join(root, 'tests/netns-run'), [process.execPath, import.meta.filename, buildDir], {
    stdio: 'inherit',
  });
  process.exit(run.status ?? 1);
}
process.env.WVQ_BUILD_DIR = buildDir;
const { APP_ORIGIN, startSystem } = await import('../tests/e2e/lib/harness.mjs');

const LOADS = 10;

function markInteractive() {
  const seen = () => {
    if (!document.querySelector('header button')) return false;
    window.__wvq_interactive_at = performance.now();
    return true;
  };
  new MutationObserver((_, observer) => seen() && observer.disconnect()).observe(document, {
    childList: true,
    subtree: true,
  });
}

async function load(browser) {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  try {
    await context.addInitScript(markInteractive);
    const page = await context.newPage();
    const assets = [];
    page.on('response', async (response) => {
      const type = response.request().resourceType();
      if (type !== 'script' && type !== 'stylesheet') return;
      const body = await response.body().catch(() => null);
      if (body) assets.push({ url: response.url(), type, encoding: response.headers()['content-encoding'] ?? '', body });
    });
    await page.goto(`${APP_ORIGIN}/`, { waitUntil: 'load' });
    await page.waitForFunction(() => window.__wvq_interactive_at !== undefined, null, { timeout: 10000, polling: 10 });
    // Responses still being read finish before the context closes.
    await page.waitForLoadState('networkidle');
    const { interactiveMs, responseEnd, domContentLoaded, lastAsset } = await page.evaluate(() => {
      const [navigation] = performance.getEntriesByType('navigation');
      const assets = performance.getEntriesByType('resource').filter((entry) => /\.(js|css)$/.test(entry.name));
      return {
        interactiveMs: window.__wvq_interactive_at,
        responseEnd: navigation.responseEnd,
        domContentLoaded: navigation.domContentLoadedEventEnd,
        lastAsset: Math.max(...assets.map((entry) => entry.responseEnd)),
      };
    });
    return { interactiveMs, responseEnd, domContentLoaded, lastAsset, assets };
  } finally {
    await context.close();
  }
}

const system = await startSystem();
try {
  const runs = [];
  for (let i = 0; i < LOADS; i++) runs.push(await load(system.browser));

  const sorted = (key) => runs.map((run) => run[key]).sort((a, b) => a - b);
  const medianOf = (values) => (values[(LOADS - 1) >> 1] + values[LOADS >> 1]) / 2;
  const times = sorted('interactiveMs');
  const median = medianOf(times);

  const sum = (type, key) =>
    runs[0].assets.filter((asset) => asset.type === type).reduce((total, asset) => total + asset[key], 0);
  for (const asset of runs[0].assets) {
    asset.raw = asset.body.length;
    asset.gzip = zlib.gzipSync(asset.body, { level: 9 }).length;
  }
  console.log('first load fetches:');
  for (const asset of runs[0].assets) {
    const name = asset.url.slice(APP_ORIGIN.length);
    console.log(`  ${asset.type.padEnd(10)} ${String(asset.raw).padStart(7)} B raw ${String(asset.gzip).padStart(6)} B gzip  ${name}${asset.encoding ? ` (served ${asset.encoding})` : ''}`);
  }
  const kb = (bytes) => (bytes / 1024).toFixed(1);
  console.log(`JS : ${runs[0].assets.filter((a) => a.type === 'script').length} files, ${kb(sum('script', 'raw'))} KiB raw, ${kb(sum('script', 'gzip'))} KiB gzip`);
  console.log(`CSS: ${runs[0].assets.filter((a) => a.type === 'stylesheet').length} files, ${kb(sum('stylesheet', 'raw'))} KiB raw, ${kb(sum('stylesheet', 'gzip'))} KiB gzip`);
  console.log(
    `medians: boot page received ${medianOf(sorted('responseEnd')).toFixed(1)} ms, ` +
      `DOMContentLoaded ${medianOf(sorted('domContentLoaded')).toFixed(1)} ms, ` +
      `last JS/CSS received ${medianOf(sorted('lastAsset')).toFixed(1)} ms`,
  );
  console.log(`navigation start to interactive: median ${median.toFixed(1)} ms of ${LOADS} loads (min ${times[0].toFixed(1)}, max ${times[LOADS - 1].toFixed(1)})`);
} finally {
  await system.stop();
}
