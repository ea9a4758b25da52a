#!/usr/bin/env node
// The file explorer with a folder of 5,000 files on each of three displays,
// in the controller's own Chromium against three simulators:
//  1. open: from the click on the folder's open button to its rows drawn
//     (the cache holds the folder; the displays are asked afterwards), the
//     first time in the page (read from the browser's database) and again;
//  2. back: from the click on the folder's crumb, in a subfolder, to its
//     rows drawn;
//  3. scroll: frame times while the list is scrolled through by script,
//     against the frame times of the same page left idle.
// Each is compared with the same step on a folder of 10 files.
//
// Listing 5,000 files runs `file`, `stat` and `jq` per entry on the display,
// minutes on a busy machine and no part of what is measured here: the
// simulators are sent `cat` of the prepared listing and tree output in
// place of those scripts (the page's request is rewritten on its way), so
// the page crawls, merges and compares exactly as with real displays.
//   node bench/file_explorer_bench.mjs [build-dir]
// Environment: WVQ_BENCH_FILES (default 5000), WVQ_BENCH_RUNS (default 5),
// WVQ_BENCH_PROFILE=1 (the page's functions by self time while the big
// folder opens and while it scrolls).
// Runs itself under tests/netns-run when started outside one.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { profileWhile } from './lib/cpu_profile.mjs';
import { inNamespace } from './lib/namespace.mjs';
import { openPageDatabase, registerDisplays } from './lib/page_database.mjs';
import { png } from '../tests/e2e/lib/sample-files.mjs';

const buildDir = inNamespace(import.meta.filename);
const { startSystem, waitFor } = await import('../tests/e2e/lib/harness.mjs');

const FILES = Math.min(Number(process.env.WVQ_BENCH_FILES ?? 5000), 20000);
const RUNS = Math.min(Number(process.env.WVQ_BENCH_RUNS ?? 5), 20);
const SMALL = 10;
const addresses = ['127.0.0.2', '127.0.0.3', '127.0.0.4'];

// Prepared output of the listing and tree scripts for every folder:
//   /            Gross/, Klein/
//   /Gross/      FILES files and the folder Unter/
//   /Klein/      SMALL files and the folder Unter/
//   /*/Unter/    empty
const outputDir = fs.mkdtempSync(path.join(os.tmpdir(), 'wvq-explorer-bench-'));
const created = '2024-05-01 12:00:00.000000000 +0000';
const fileName = (i) => `Datei ${String(i).padStart(5, '0')}.png`;
const listed = (name, type, size) => JSON.stringify({ name: `./${name}`, type, size: String(size), created });
const folders = { Gross: FILES, Klein: SMALL };
const outputs = new Map();
function prepare(key, text) {
  const file = path.join(outputDir, key.replace(/\W/g, '_'));
  fs.writeFileSync(file, text);
  outputs.set(key, file);
}
const treeFolder = (name, count) => ({
  type: 'directory',
  name,
  size: 4096,
  contents: [
    { type: 'directory', name: 'Unter', size: 4096, contents: [] },
    ...Array.from({ length: count }, (_, i) => ({ type: 'file', name: fileName(i), size: 1000 + i })),
  ],
});
prepare('list /', Object.keys(folders).map((name) => listed(name, 'inode/directory', 4096)).join('\n') + '\n');
prepare('tree /', JSON.stringify([{ type: 'directory', name: '.', contents: Object.entries(folders).map(([n, c]) => treeFolder(n, c)) }]));
for (const [name, count] of Object.entries(folders)) {
  const lines = [listed('Unter', 'inode/directory', 4096)];
  for (let i = 0; i < count; i++) lines.push(listed(fileName(i), 'text/plain', 1000 + i));
  prepare(`list /${name}/`, lines.join('\n') + '\n');
  prepare(`tree /${name}/`, JSON.stringify([treeFolder('.', count)]));
  prepare(`list /${name}/Unter/`, '');
  prepare(`tree /${name}/Unter/`, JSON.stringify([{ type: 'directory', name: '.', contents: [] }]));
}

// The folder a script enters first, as the page quotes it: cd './a/b/' ...
function substitute(command) {
  const folder = /^(?:set -o pipefail; )?cd '\.([^']*)'/.exec(command)?.[1];
  if (folder === undefined) return null;
  const kind = command.includes('tree -J') ? 'tree' : command.includes('find . -mindepth 1') ? 'list' : null;
  return kind && outputs.get(`${kind} ${folder}`);
}

// The displays hold no such files: every preview is answered here with a
// 96 × 54 picture, as a folder of photos would give (a failed preview would
// put a toast on screen per file, and the toasts' animations would be
// measured instead of the list).
const preview = png(96, 54, (x, y) => [x * 2, y * 4, 128]);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const ms = (value) => `${value.toFixed(1)} ms`;

const system = await startSystem({ displays: addresses.map((address) => ({ address })), timeoutMs: 60000 });
try {
  const { page } = system;
  page.setDefaultTimeout(120000);
  // Main-thread busy time (CDP's TaskDuration, seconds): on a machine shared
  // with other work the wall time waits for the CPU as well; this does less.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  async function profiled(label, run) {
    return process.env.WVQ_BENCH_PROFILE === '1' ? profileWhile(cdp, label, run) : run();
  }
  const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  await page.route(/:1323\/api\/shellCommand/, async (route) => {
    const request = route.request();
    if (request.method() !== 'PATCH') return route.continue();
    const file = substitute(JSON.parse(request.postData() ?? '{}').command ?? '');
    if (!file) return route.continue();
    return route.continue({ postData: JSON.stringify({ command: `cat '${file}'` }) });
  });

  await page.route(/:1323\/api\/file\/preview\//, (route) =>
    route.fulfill({ status: 200, contentType: 'image/png', headers: { 'access-control-allow-origin': '*' }, body: preview }),
  );
  const toasts = () => page.evaluate(() => [...document.querySelectorAll('[role="alert"], [role="status"]')].filter((toast) => toast.innerText.trim() !== '').map((toast) => toast.innerText));

  await page.getByText('Verbundene Bildschirme').waitFor();
  // Three displays in one group, written the way the app's registry does.
  await openPageDatabase(page);
  await registerDisplays(page, addresses);
  await page.reload();
  const cards = page.getByTestId('display-list').getByTestId('display');
  await waitFor(async () => (await cards.count()) === 3, { timeoutMs: 30000, describe: () => 'three cards' });

  // Every display comes online and crawls its file area into the cache.
  const crawlStart = Date.now();
  // The records of a store in the page's database, or those with a preview.
  await openPageDatabase(page);
  const countRecords = (store, withPreview = false) =>
    page.evaluate(
      ([store, withPreview]) => {
        const table = window.__wvq_db[store];
        return withPreview ? table.filter((record) => Boolean(record.thumbnail)).count() : table.count();
      },
      [store, withPreview],
    );
  const expected = 3 * (2 + FILES + 1 + SMALL + 1);
  await waitFor(async () => (await countRecords('files_on_display')) === expected, {
    timeoutMs: 600000,
    intervalMs: 1000,
    describe: () => `${expected} presence records`,
  });
  console.log(`crawl of 3 × ${FILES + SMALL + 4} entries into the cache: ${((Date.now() - crawlStart) / 1000).toFixed(1)} s`);
  // The previews follow the listings; what is measured is a folder whose
  // previews are stored, not their fetching.
  await waitFor(async () => (await countRecords('files', true)) === FILES + SMALL, {
    timeoutMs: 600000,
    intervalMs: 2000,
    describe: () => `${FILES + SMALL} previews`,
  });
  console.log(`previews stored: ${((Date.now() - crawlStart) / 1000).toFixed(1)} s after the crawl began`);
  for (let i = 0; i < 3; i++) await cards.nth(i).locator('span.font-bold').click();
  await page.getByTestId('file-row').filter({ hasText: 'Gross' }).waitFor();

  // In the page: run `act`, then wait frame by frame until the list shows
  // `first` as its first file row and one more frame has been painted.
  let lastBusy = 0;
  async function timeUntilDrawn(act, first) {
    const busyBefore = await busy();
    const wall = await page.evaluate(
      async ([actSource, firstName]) => {
        const act = new Function(`return (${actSource})`)();
        const names = () =>
          [...document.querySelectorAll('[data-testid="file-list"] [data-testid="file-row"] span[title]')].map((span) =>
            span.getAttribute('title'),
          );
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        await frame();
        const start = performance.now();
        act();
        for (let i = 0; i < 2000; i++) {
          await frame();
          if (names().includes(firstName)) break;
        }
        await frame();
        return performance.now() - start;
      },
      [act.toString(), first],
    );
    lastBusy = (await busy()) - busyBefore;
    return wall;
  }
  const clickOpen = (name) => `() => [...document.querySelectorAll('[data-testid="file-row"]')]
      .find((row) => row.querySelector('span[title]')?.getAttribute('title') === ${JSON.stringify(name)})
      .querySelector('button').click()`;
  const clickCrumb = (name) => `() => [...document.querySelectorAll('[data-testid="path-bar"] button')]
      .find((button) => button.parentElement.getAttribute('title') === ${JSON.stringify(name)}).click()`;
  const home = `() => document.querySelector('[data-testid="path-bar"] button').click()`;

  // Run 0 is the folder's first opening in this page, read from the
  // browser's database; the runs after it open it again.
  const results = {};
  for (const folder of ['Klein', 'Gross']) {
    const open = [];
    const back = [];
    const openBusy = [];
    const backBusy = [];
    for (let run = 0; run <= RUNS; run++) {
      const label = run === 0 && folder === 'Gross' ? 'first opening of the big folder' : null;
      const opening = () => timeUntilDrawn(new Function(`return ${clickOpen(folder)}`)(), 'Unter');
      open.push(await (label ? profiled(label, opening) : opening()));
      openBusy.push(lastBusy);
      await page.evaluate(new Function(`return ${clickOpen('Unter')}`)());
      await page.getByText('Es existieren keine Dateien').waitFor();
      back.push(await timeUntilDrawn(new Function(`return ${clickCrumb(folder)}`)(), 'Unter'));
      backBusy.push(lastBusy);
      await timeUntilDrawn(new Function(`return ${home}`)(), folder);
      // Let the navigation's tree comparisons finish before the next run.
      await page.waitForTimeout(1500);
    }
    results[folder] = {
      first: open[0],
      firstBusy: openBusy[0],
      open: median(open.slice(1)),
      back: median(back.slice(1)),
      openBusy: median(openBusy.slice(1)),
      backBusy: median(backBusy.slice(1)),
    };
    const runs = (values) => values.map((v) => v.toFixed(0)).join(', ');
    console.log(
      `${folder === 'Gross' ? FILES : SMALL} files: first opening ${ms(open[0])} (busy ${ms(openBusy[0])}); ` +
        `again ${ms(median(open.slice(1)))} (runs ${runs(open.slice(1))}; busy ${ms(median(openBusy.slice(1)))}), ` +
        `back by crumb ${ms(median(back.slice(1)))} (runs ${runs(back.slice(1))}; busy ${ms(median(backBusy.slice(1)))})`,
    );
  }
  const ratio = (key) => (results.Gross[key] / results.Klein[key]).toFixed(2);
  console.log(
    `ratio ${FILES} : ${SMALL} files, wall (busy): first opening ${ratio('first')} (${ratio('firstBusy')}), ` +
      `again ${ratio('open')} (${ratio('openBusy')}), back ${ratio('back')} (${ratio('backBusy')})`,
  );

  // Scroll through the big folder: frame times while scrolling, and idle.
  await profiled('opening the big folder again', () => timeUntilDrawn(new Function(`return ${clickOpen('Gross')}`)(), 'Unter'));
  await page.waitForTimeout(1500);
  // Nothing else may be drawing while frames are counted.
  const shown = await toasts();
  if (shown.length > 0) throw new Error(`toasts on screen: ${shown.join(' | ')}`);
  const frames = await profiled('idle, then scrolling', () => page.evaluate(async () => {
    const list = document.querySelector('[data-testid="file-list"]');
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    async function record(seconds, step) {
      const times = [];
      let last = await frame();
      const end = last + seconds * 1000;
      while (last < end) {
        step?.();
        const now = await frame();
        times.push(now - last);
        last = now;
      }
      return times;
    }
    const idle = await record(2);
    // 40 px per frame, about 2,400 px a second at 60 frames: a brisk wheel.
    const scrolling = await record(4, () => (list.scrollTop += 40));
    return { idle, scrolling, reached: list.scrollTop, drawn: list.querySelectorAll('[data-testid="file-row"]').length };
  }));
  const describe = (times) =>
    `median ${ms(median(times))}, 95th ${ms(percentile(times, 0.95))}, max ${ms(Math.max(...times))}, frames missed (over 20 ms): ${times.filter((t) => t > 20).length}, over 50 ms: ${times.filter((t) => t > 50).length}, of ${times.length}`;
  console.log(`idle frames:      ${describe(frames.idle)}`);
  console.log(`scrolling frames: ${describe(frames.scrolling)}`);
  console.log(`scrolled to ${frames.reached} px with ${frames.drawn} rows in the page; median frame ratio scrolling : idle ${(median(frames.scrolling) / median(frames.idle)).toFixed(2)}`);
} finally {
  await system.stop();
  fs.rmSync(outputDir, { recursive: true, force: true });
}
