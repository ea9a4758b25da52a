#!/usr/bin/env node
// Transfers in the controller's own Chromium against two simulated displays:
//  1. upload throughput of one big file (1 GB by default) from the page to a
//     display, against curl streaming the same file (`-X POST -T file`) to
//     the same display in the same run, alternating, with the page's memory (JS heap, renderer PSS)
//     sampled during the page's upload;
//  2. the cost of progress during that upload: database writes per second
//     (every put into files_on_display, counted by a wrapper installed before
//     the app loads) and which file rows the DOM changed in (another row of the
//     same folder must stay as it is);
//  3. synchronising that file from the first display to the second: the
//     page's memory during the copy against its level before, the bytes on
//     both disks, and that no temporary file is left in the origin-private
//     file system.
//   node bench/transfers_bench.mjs [build-dir]
// Environment: WVQ_BENCH_MB (file size, default 1024), WVQ_BENCH_ROUNDS
// (curl/page pairs, default 2). Runs itself under tests/netns-run when
// started outside one. Needs about three times the file size of free disk
// space while it runs; everything is removed at the end.

import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { inNamespace } from './lib/namespace.mjs';

const buildDir = inNamespace(import.meta.filename);
const { startSystem, waitFor, registerDisplays, readTable } = await import('../tests/e2e/lib/harness.mjs');

const SIZE_MB = Math.min(Number(process.env.WVQ_BENCH_MB ?? 1024), 4096);
const ROUNDS = Math.min(Number(process.env.WVQ_BENCH_ROUNDS ?? 2), 5);
const SIZE = SIZE_MB * 1024 * 1024;
const SOURCE = { name: 'Quelle', address: '127.0.0.2' };
const TARGET = { name: 'Ziel', address: '127.0.0.3' };
// A transfer slower than 2 MB/s means something is stuck.
const TRANSFER_TIMEOUT_MS = Math.max(60_000, (SIZE_MB / 2) * 1000);
const SYNC_TITLE = 'Aktuellen Ordner / Ausgewählte Datei(en) zwischen Bildschirmen synchronisieren';

const mb = (bytes) => (bytes / 1024 / 1024).toFixed(1);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Counts writes into files_on_display, with their times; installed before
// the app's own scripts run.
function countPresenceWrites() {
  const writes = [];
  for (const method of ['put', 'add', 'delete']) {
    const original = IDBObjectStore.prototype[method];
    IDBObjectStore.prototype[method] = function (...args) {
      if (this.name === 'files_on_display') writes.push(performance.now());
      return original.apply(this, args);
    };
  }
  window.__wvq_writes = (since) => writes.filter((time) => time >= since).length;
}

// Proportional set size (bytes) of the controller's browser: its renderer
// processes (the page) and all of its processes together (the network and
// storage services that carry the bodies run outside the renderer).
function browserPss(profileParent) {
  const pss = { renderer: 0, all: 0 };
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes(`${profileParent}/wvq-vexora-browser-`)) continue;
      const kb = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (!kb) continue;
      pss.all += Number(kb[1]) * 1024;
      if (cmdline.includes('--type=renderer')) pss.renderer += Number(kb[1]) * 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return pss;
}

function fileDigest(file) {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(8 * 1024 * 1024);
  try {
    for (let read; (read = fs.readSync(fd, buffer, 0, buffer.length, null)) > 0; ) hash.update(buffer.subarray(0, read));
  } finally {
    fs.closeSync(fd);
  }
  return hash.digest('hex');
}

// Random-looking content (not a sparse file), written once in 8 MB blocks.
function writeBigFile(file) {
  const block = crypto.randomBytes(8 * 1024 * 1024);
  const fd = fs.openSync(file, 'w');
  try {
    for (let written = 0; written < SIZE; written += block.length) {
      fs.writeSync(fd, block, 0, Math.min(block.length, SIZE - written));
      block.writeUInt32LE(written >>> 0, 0);
    }
  } finally {
    fs.closeSync(fd);
  }
}

const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'wvq-transfer-bench-'));
const bigFile = path.join(workDir, 'gross.bin');
const system = await startSystem({
  displays: [
    { ...SOURCE, files: { 'klein-a.txt': 'a', 'klein-b.txt': 'b' } },
    { ...TARGET, files: {} },
  ],
  timeoutMs: 60000,
});
try {
  writeBigFile(bigFile);
  const expectedDigest = fileDigest(bigFile);
  console.log(`file: ${SIZE_MB} MB, sha256 ${expectedDigest.slice(0, 16)}…`);
  const [sourceSim, targetSim] = system.sims;
  const { page } = system;
  page.setDefaultTimeout(60000);
  const cdp = await page.context().newCDPSession(page);
  await page.addInitScript(countPresenceWrites);
  await page.reload();
  await registerDisplays(page, [SOURCE, TARGET].map(({ name, address }) => ({ name, ip: address })));
  await page.getByText('Verbundene Bildschirme').waitFor({ timeout: 60000 });
  const card = (name) =>
    page.getByTestId('display').filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
  await waitFor(async () => (await card(TARGET.name).innerText()).includes('Online'), {
    timeoutMs: 60000,
    describe: () => 'both displays online',
  });
  // Let the splash end, then select the source display.
  await sleep(4000);
  await card(SOURCE.name).locator('span.font-bold').click();
  const row = (name) => page.getByTestId('file-row').filter({ has: page.locator(`span[title="${name}"]`) });
  const tool = (title) => page.getByTestId('toolbar').locator(`div[title="${title}"] > button`);
  await row('klein-a.txt').waitFor();

  async function memory() {
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    return { heap: heap.usedSize, ...browserPss(system.tmp) };
  }

  // Samples memory every 250 ms until `done` resolves.
  async function sampleWhile(done) {
    const samples = [];
    let finished = false;
    done.finally(() => (finished = true));
    while (!finished) {
      const heap = await cdp.send('Runtime.getHeapUsage');
      samples.push({ heap: heap.usedSize, ...browserPss(system.tmp) });
      await sleep(250);
    }
    await done;
    return samples;
  }

  async function curlUpload(name) {
    const started = process.hrtime.bigint();
    const run = spawnSync('curl', [
      '-sS', '-o', '/dev/null', '-w', '%{http_code}',
      '-H', 'content-type: application/octet-stream',
      // --data-binary @file would read the whole file into curl's memory
      // first (and gives up on 1 GB); -T streams it from the disk, as the
      // page streams its File.
      '-X', 'POST', '-T', bigFile, '-H', 'expect:',
      `http://${SOURCE.address}:1323/api/file/${name}`,
    ], { encoding: 'utf8' });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    if (run.stdout !== '200') throw new Error(`curl answered ${run.stdout}: ${run.stderr}`);
    fs.rmSync(path.join(sourceSim.root, name));
    return seconds;
  }

  const presenceOf = async (name, displayIndex) =>
    (await readTable(page, 'files_on_display')).find(
      (record) => record.display_id === `registered-${displayIndex}` && JSON.parse(record.file_primary_key)[1] === name,
    );

  // Picks the big file in the panel's hidden file input, as the file
  // dialog would, and waits until the display has it whole.
  async function pageUpload(name, watchRedraws) {
    const input = await cdp.send('DOM.getDocument').then(({ root: document }) =>
      cdp.send('DOM.querySelector', { nodeId: document.nodeId, selector: 'input[type="file"]' }),
    );
    if (watchRedraws) {
      await page.evaluate(() => {
        window.__wvq_rows = new Map();
        new MutationObserver((records) => {
          for (const record of records) {
            const target = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
            const name = target?.closest('[data-testid="file-row"]')?.querySelector('span[title]')?.getAttribute('title') ?? 'outside a row';
            window.__wvq_rows.set(name, (window.__wvq_rows.get(name) ?? 0) + 1);
          }
        }).observe(document.querySelector('[data-testid="file-list"]'), {
          subtree: true, childList: true, attributes: true, characterData: true,
        });
      });
    }
    // Emptied as the upload button does, so the same file picked again is a change.
    await page.evaluate(() => (document.querySelector('[data-testid="upload-input"]').value = ''));
    const writesFrom = await page.evaluate(() => performance.now());
    const started = process.hrtime.bigint();
    await cdp.send('DOM.setFileInputFiles', { files: [bigFile], nodeId: input.nodeId });
    const done = waitFor(
      async () => {
        const record = await presenceOf(name, 0);
        return record !== undefined && record.loading_data === null;
      },
      { timeoutMs: TRANSFER_TIMEOUT_MS, intervalMs: 100, describe: () => 'the page upload to finish' },
    );
    const samples = await sampleWhile(done);
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const writes = await page.evaluate((since) => window.__wvq_writes(since), writesFrom);
    const rows = watchRedraws ? await page.evaluate(() => Object.fromEntries(window.__wvq_rows)) : null;
    return { seconds, samples, writes, rows };
  }

  const base = await memory();
  console.log(`page before the uploads: JS heap ${mb(base.heap)} MB, renderer PSS ${mb(base.renderer)} MB, whole browser PSS ${mb(base.all)} MB`);
  const curlTimes = [];
  const pageTimes = [];
  // The page gives each round's file a free name: gross.bin, gross (1).bin, ...
  let uploaded;
  for (let round = 0; round < ROUNDS; round++) {
    curlTimes.push(await curlUpload('curl.bin'));
    const last = round === ROUNDS - 1;
    const name = round === 0 ? 'gross.bin' : `gross (${round}).bin`;
    const upload = await pageUpload(name, last);
    pageTimes.push(upload.seconds);
    const peak = (field) => Math.max(...upload.samples.map((sample) => sample[field]));
    console.log(
      `round ${round + 1}: curl ${curlTimes.at(-1).toFixed(2)} s (${(SIZE_MB / curlTimes.at(-1)).toFixed(0)} MB/s),` +
        ` page ${upload.seconds.toFixed(2)} s (${(SIZE_MB / upload.seconds).toFixed(0)} MB/s);` +
        ` during the page upload peaks: JS heap ${mb(peak('heap'))} MB, renderer PSS ${mb(peak('renderer'))} MB, browser PSS ${mb(peak('all'))} MB` +
        ` (${upload.samples.length} samples); ${upload.writes} presence writes` +
        ` (${(upload.writes / upload.seconds).toFixed(1)} per s)`,
    );
    if (upload.rows) console.log(`DOM changes by row during the upload: ${JSON.stringify(upload.rows)}`);
    const onDisk = path.join(sourceSim.root, name);
    if (fileDigest(onDisk) !== expectedDigest) throw new Error('uploaded bytes differ');
    if (last) uploaded = name;
    else fs.rmSync(onDisk);
  }
  const ratio = median(curlTimes) / median(pageTimes);
  console.log(
    `upload throughput page/curl: ${ratio.toFixed(2)} (median of ${ROUNDS}: curl ${median(curlTimes).toFixed(2)} s, page ${median(pageTimes).toFixed(2)} s)`,
  );

  // 3. Synchronise the file to the second display.
  await card(TARGET.name).locator('span.font-bold').click();
  await row(uploaded).waitFor();
  await row(uploaded).locator('[role="button"]').first().click();
  const before = await memory();
  const started = process.hrtime.bigint();
  await tool(SYNC_TITLE).click();
  const done = waitFor(
    async () => {
      const [source, target] = [await presenceOf(uploaded, 0), await presenceOf(uploaded, 1)];
      return source?.loading_data === null && target !== undefined && target.loading_data === null;
    },
    { timeoutMs: TRANSFER_TIMEOUT_MS, intervalMs: 100, describe: () => 'the sync to finish' },
  );
  const samples = await sampleWhile(done);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const after = await memory();
  const leftovers = await page.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
    return names;
  });
  const copied = fileDigest(path.join(targetSim.root, uploaded)) === expectedDigest;
  const peak = (field) => Math.max(...samples.map((sample) => sample[field]));
  const grew = (field) => `${mb(peak(field))} MB (${mb(peak(field) - before[field])} over before)`;
  console.log(
    `sync ${SIZE_MB} MB: ${seconds.toFixed(2)} s; before: JS heap ${mb(before.heap)} MB, renderer PSS ${mb(before.renderer)} MB,` +
      ` browser PSS ${mb(before.all)} MB; peaks during: JS heap ${grew('heap')}, renderer PSS ${grew('renderer')},` +
      ` browser PSS ${grew('all')} (${samples.length} samples); after: JS heap ${mb(after.heap)} MB, renderer PSS ${mb(after.renderer)} MB;` +
      ` bytes on the second display equal: ${copied}; temporary files left: ${JSON.stringify(leftovers)}`,
  );
} finally {
  await system.stop();
  fs.rmSync(workDir, { recursive: true, force: true });
}
