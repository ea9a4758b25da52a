#!/usr/bin/env node
// A display folder of 5,000 files, for real (no prepared outputs):
//  1. listing it through a simulator's shell route: the page's listing
//     script, the per-entry script it replaced, and a bare `find -printf`
//     of the same folder as the floor, in the same run;
//  2. the first opening of that folder on three displays, listings
//     included: from the page's start with an empty cache, with the
//     operator clicking the cards and the folder as soon as they show, to
//     the folder's first row drawn; the same for a folder of 10 files;
//  3. the writes to the page's database when the folder is listed again
//     and nothing changed.
//   node bench/large_folder_bench.mjs [build-dir]
// Environment: WVQ_BENCH_FILES (default 5000), WVQ_BENCH_OLD (run the
// per-entry script too, default 1; it takes minutes per 5,000 files).
// Runs itself under tests/netns-run when started outside one.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { profileWhile } from './lib/cpu_profile.mjs';
import { inNamespace } from './lib/namespace.mjs';

inNamespace(import.meta.filename);
const { startSystem, registerDisplays, waitFor } = await import('../tests/e2e/lib/harness.mjs');

const FILES = Math.min(Number(process.env.WVQ_BENCH_FILES ?? 5000), 20000);
const RUN_OLD = process.env.WVQ_BENCH_OLD !== '0';
const addresses = ['127.0.0.2', '127.0.0.3', '127.0.0.4'];

// The script the page used before: four or five processes per entry.
const perEntryScript = [
  "set -o pipefail; cd './Gross/' &&",
  "find . -mindepth 1 -maxdepth 1 -print0 | while IFS= read -r -d '' entry; do",
  'type=$(file -b --mime-type "$entry") || exit;',
  'size=$(stat -c %s "$entry") || exit;',
  'created=$(stat -c %w "$entry") || exit;',
  'if [ "$created" = "-" ]; then created=$(stat -c %y "$entry") || exit; fi;',
  'jq -n --arg name "$entry" --arg type "$type" --arg size "$size" --arg created "$created"',
  "'{name: $name, type: $type, size: $size, created: $created}' | tr -d '\\n' || exit;",
  'echo;',
  'done',
].join(' ');
const floorScript = "cd './Gross/' && find . -mindepth 1 -maxdepth 1 -printf '%p %s %T+\\n'";

// A slideshow export: small JPEG and PNG heads, so `file` has types to tell.
const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1]);
const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
function fillArea(root) {
  for (const [folder, count] of [['Gross', FILES], ['Klein', 10]]) {
    fs.mkdirSync(path.join(root, folder));
    for (let i = 0; i < count; i++) {
      const name = `Bild ${String(i).padStart(5, '0')}.${i % 2 ? 'png' : 'jpg'}`;
      fs.writeFileSync(path.join(root, folder, name), i % 2 ? png : jpeg);
    }
  }
}

const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

const system = await startSystem({ displays: addresses.map((address) => ({ address })), timeoutMs: 60000 });
try {
  for (const sim of system.sims) fillArea(sim.root);
  const { page } = system;
  page.setDefaultTimeout(600000);

  // Every write to the page's file cache, counted in the page.
  await page.addInitScript(() => {
    globalThis.__idbWrites = 0;
    for (const method of ['put', 'add', 'delete', 'clear']) {
      const original = IDBObjectStore.prototype[method];
      IDBObjectStore.prototype[method] = function (...args) {
        // the file cache only (states and previews of the cards are written
        // all the time), and no stored preview image: those go on long after
        // a listing, as `put`s of their folder element
        if (this.name === 'files_on_display' || (this.name === 'files' && method !== 'put')) globalThis.__idbWrites++;
        return original.apply(this, args);
      };
    }
  });
  // The page's own listing command, as it sends it; and, for step 3, a tree
  // that claims the folder changed, so that the page lists it again.
  let listingCommand = null;
  let forceListing = false;
  await page.route(/:1323\/api\/shellCommand/, async (route) => {
    const request = route.request();
    if (request.method() !== 'PATCH') return route.continue();
    const { command = '' } = JSON.parse(request.postData() ?? '{}');
    if (command.startsWith("set -o pipefail; cd './Gross/'") && command.includes('find . -mindepth 1')) listingCommand = command;
    if (forceListing && command.includes('tree -J') && command.includes("'./Gross/'")) {
      return route.continue({ postData: JSON.stringify({ command: `echo '[{"type":"directory","name":".","contents":[]}]'` }) });
    }
    return route.continue();
  });

  // Where the time of a first opening goes: each shell command's round trip.
  const timeline = [];
  page.on('requestfinished', (request) => {
    if (!request.url().includes('/api/shellCommand') || request.method() !== 'PATCH') return;
    const { command = '' } = JSON.parse(request.postData() ?? '{}');
    const kind = command.includes('tree -J') ? 'tree' : command.includes('find . -mindepth 1') ? 'list' : null;
    const folder = /^(?:set -o pipefail; )?cd '\.([^']*)'/.exec(command)?.[1];
    const timing = request.timing();
    if (kind && folder) timeline.push({ host: new URL(request.url()).hostname, kind, folder, start: timing.startTime, end: timing.startTime + timing.responseEnd });
  });

  // To see what the previews cost: the displays make none (415).
  if (process.env.WVQ_BENCH_NO_PREVIEWS === '1') {
    await page.route(/:1323\/api\/file\/preview\//, (route) =>
      route.fulfill({ status: 415, contentType: 'application/json', headers: { 'access-control-allow-origin': '*' }, body: '{"description":"no preview"}' }),
    );
  }

  // 2. The first opening, from an empty cache at the page's start.
  const cards = page.getByTestId('display-list').getByTestId('display');
  const rows = page.getByTestId('file-list').getByTestId('file-row');
  const firstOpening = {};
  for (const [folder, firstFile] of [['Klein', 'Bild 00000'], ['Gross', 'Bild 00000']]) {
    const start = Date.now();
    if (folder === 'Klein') await registerDisplays(page, addresses.map((ip, i) => ({ name: `Bildschirm ${i + 1}`, ip })));
    else await page.reload();
    await waitFor(async () => (await cards.count()) === 3, { timeoutMs: 60000, describe: () => 'three cards' });
    for (let i = 0; i < 3; i++) await cards.nth(i).locator('span.font-bold').click();
    const folderRow = rows.filter({ hasText: folder });
    await folderRow.waitFor({ timeout: 600000 });
    const opening = async () => {
      const click = Date.now();
      await folderRow.locator('button').first().click();
      await rows.filter({ hasText: firstFile }).first().waitFor({ timeout: Number(process.env.WVQ_BENCH_WAIT ?? 600000) });
      console.log(`${folder} drawn`);
      firstOpening[folder] = { fromStart: Date.now() - start, fromClick: Date.now() - click };
      return click;
    };
    const click =
      process.env.WVQ_BENCH_PROFILE === '1' && folder === 'Gross'
        ? await profileWhile(await page.context().newCDPSession(page), `first opening of ${folder}`, opening, { intervalUs: 1000, top: 25 })
        : await opening();
    if (process.env.WVQ_BENCH_TIMELINE === '1') {
      for (const entry of timeline.filter((entry) => entry.folder.includes(folder)).sort((a, b) => a.start - b.start)) {
        console.log(`  ${entry.host} ${entry.kind} ${entry.folder}: ${((entry.start - click) / 1000).toFixed(2)} s → ${((entry.end - click) / 1000).toFixed(2)} s after the click`);
      }
    }
    // back to the root for the next round
    await page.getByTestId('path-bar').locator('button').first().click();
  }

  // 3. The folder listed again, unchanged.
  await waitFor(async () => listingCommand !== null, { timeoutMs: 60000, describe: () => "the page's listing command" });
  await rows.filter({ hasText: 'Gross' }).locator('button').first().click();
  await rows.filter({ hasText: 'Bild 00000' }).first().waitFor();
  await page.getByTestId('path-bar').locator('button').first().click();
  // previews of the new entries are written one by one after the listing
  const writes = () => page.evaluate(() => globalThis.__idbWrites);
  let settled = -1;
  for (let i = 0; i < 600 && settled !== (await writes()); i++) {
    settled = await writes();
    await new Promise((resolve) => setTimeout(resolve, 3000));
  }
  const writesBefore = await writes();
  forceListing = true;
  const listingsBefore = (await Promise.all(system.sims.map((sim) => sim.log()))).flat().length;
  await rows.filter({ hasText: 'Gross' }).locator('button').first().click();
  await waitFor(async () => (await Promise.all(system.sims.map((sim) => sim.log()))).flat().length >= listingsBefore + 6, {
    timeoutMs: 120000,
    describe: () => 'a tree and a listing on every display',
  });
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const writesOnRefresh = (await page.evaluate(() => globalThis.__idbWrites)) - writesBefore;
  forceListing = false;

  // 1. The listing scripts through one simulator's shell route.
  const sim = system.sims[0];
  async function timeShell(command) {
    const start = process.hrtime.bigint();
    // node:http, not fetch: the per-entry script takes minutes, longer than
    // fetch waits for a reply's head.
    const reply = await new Promise((resolve, reject) => {
      const body = JSON.stringify({ command });
      const request = http.request(
        `${sim.url}/api/shellCommand`,
        { method: 'PATCH', headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) } },
        (response) => {
          let text = '';
          response.setEncoding('utf8');
          response.on('data', (chunk) => (text += chunk));
          response.on('end', () => resolve(JSON.parse(text)));
        },
      );
      request.on('error', reject);
      request.end(body);
    });
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (reply.exitCode !== 0) throw new Error(`exit ${reply.exitCode}: ${reply.stderr.slice(0, 300)}`);
    return { ms, lines: reply.stdout.split('\n').filter((line) => line !== '').length };
  }
  const floor = await timeShell(floorScript);
  const current = await timeShell(listingCommand);
  const old = RUN_OLD ? await timeShell(perEntryScript) : null;

  console.log(`${FILES} files in one folder, three simulated displays`);
  console.log(`listing through the shell route (one display):`);
  console.log(`  find -printf (floor)   ${seconds(floor.ms)}   ${floor.lines} lines`);
  console.log(`  listing script         ${seconds(current.ms)}   ${current.lines} lines   ${(current.ms / floor.ms).toFixed(1)} × floor`);
  if (old) {
    console.log(`  per-entry script       ${seconds(old.ms)}   ${old.lines} lines   ${(old.ms / floor.ms).toFixed(1)} × floor`);
    console.log(`  per-entry / listing    ${(old.ms / current.ms).toFixed(1)} ×`);
  }
  console.log(`first opening on three displays, empty cache, the folder clicked as soon as it shows; to its first row drawn:`);
  for (const [folder, count] of [['Klein', 10], ['Gross', FILES]]) {
    const { fromStart, fromClick } = firstOpening[folder];
    console.log(`  ${String(count).padStart(5)} files   from the click ${seconds(fromClick)}   from the page's start ${seconds(fromStart)}`);
  }
  if (old) console.log(`  ${FILES} files from the click / one per-entry listing of them: ${(firstOpening.Gross.fromClick / old.ms).toFixed(3)}`);
  console.log(`writes to the browser database when the unchanged ${FILES}-file folder is listed again on three displays: ${writesOnRefresh}`);
} catch (error) {
  await system.page?.screenshot({ path: '/tmp/large-folder-bench-failure.png' }).catch(() => {});
  throw error;
} finally {
  await system.stop();
}
