#!/usr/bin/env node
// The display list with 50 registered displays, each answered by its own
// simulator on 127.0.0.2 ... 127.0.0.51, in the controller's own Chromium:
//  1. memory while the page polls: every 30 s the live object URLs (created
//     minus revoked, counted by a wrapper installed before the app loads),
//     the JS heap after a forced GC, the DOM node count and the memory (PSS)
//     of the Chromium processes by type. Meanwhile every 3 s one display
//     shows new content and its card preview is clicked (pin), so its preview
//     loop replaces screenshots: the churn that would leak URLs if replaced
//     ones were not released.
//  2. the cost of one redraw after a status change: a display's status is
//     written into the page's database (by a second Dexie, whose changes the
//     app's live queries see as their own), then the time until the card
//     shows it, the main-thread time spent (CDP Performance metrics) and
//     which cards' DOM changed.
//   node bench/display_list_bench.mjs [build-dir]
// Environment: WVQ_BENCH_MINUTES (memory run, default 5), WVQ_BENCH_DISPLAYS
// (default 50), WVQ_BENCH_PIN (0: no pinning in the churn). Runs itself
// under tests/netns-run when started outside one.

import { setTimeout as sleep } from 'node:timers/promises';
import { chromiumPssKb } from './lib/browser_memory.mjs';
import { inNamespace } from './lib/namespace.mjs';
import { openPageDatabase, registerDisplays } from './lib/page_database.mjs';

inNamespace(import.meta.filename);
const { startSystem, waitFor } = await import('../tests/e2e/lib/harness.mjs');

// The namespace's loopback holds 127.0.0.0/25 only.
const DISPLAYS = Math.min(Number(process.env.WVQ_BENCH_DISPLAYS ?? 50), 120);
const MINUTES = Math.min(Number(process.env.WVQ_BENCH_MINUTES ?? 5), 30);
// 0: the churn leaves the pin alone, so only card previews change.
const PIN = process.env.WVQ_BENCH_PIN !== '0';
const SAMPLE_MS = 30_000;
const CHURN_MS = 3_000;
const REDRAWS = 20;
const addresses = Array.from({ length: DISPLAYS }, (_, i) => `127.0.0.${i + 2}`);

// Counts object URLs; installed before the app's own scripts run.
function countObjectUrls() {
  const live = new Set();
  let created = 0;
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (object) => {
    const url = create(object);
    created += 1;
    live.add(url);
    return url;
  };
  URL.revokeObjectURL = (url) => {
    live.delete(url);
    revoke(url);
  };
  window.__wvq_urls = () => ({ created, live: live.size });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mb = (bytes) => (bytes / 1024 / 1024).toFixed(1);

const system = await startSystem({ displays: addresses.map((address) => ({ address })), timeoutMs: 60000 });
try {
  const { page } = system;
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.addInitScript(countObjectUrls);
  await page.reload();
  await page.getByText('Verbundene Bildschirme').waitFor();
  await openPageDatabase(page);
  await sleep(2000);
  const empty = chromiumPssKb(system.tmp);

  // Register the displays in one group, then start afresh as the operator would.
  await registerDisplays(page, addresses);
  await page.reload();
  await page.getByText('Verbundene Bildschirme').waitFor();
  await openPageDatabase(page);
  const started = Date.now();
  await waitFor(
    async () => (await page.getByTestId('display').locator('img[alt="preview"]').count()) === DISPLAYS,
    { timeoutMs: 120000, intervalMs: 500, describe: () => 'every card to show a screenshot' },
  );
  console.log(`${DISPLAYS} displays online with previews after ${((Date.now() - started) / 1000).toFixed(1)} s`);

  async function sample(label) {
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const { metrics } = await cdp.send('Performance.getMetrics');
    const urls = await page.evaluate(() => window.__wvq_urls());
    const nodes = metrics.find(({ name }) => name === 'Nodes').value;
    const pss = Object.fromEntries(Object.entries(chromiumPssKb(system.tmp)).map(([type, kb]) => [type, Math.round(kb / 1024)]));
    const row = { label, urls_created: urls.created, urls_live: urls.live, heap_mb: mb(heap.usedSize), dom_nodes: nodes, pss_mb: pss };
    console.log(JSON.stringify(row));
    return row;
  }

  // 1. Memory under polling and preview churn.
  console.log(`memory run: ${MINUTES} min, a sample every ${SAMPLE_MS / 1000} s, one new screen every ${CHURN_MS / 1000} s`);
  const samples = [await sample('0 s')];
  const end = Date.now() + MINUTES * 60_000;
  let nextSample = Date.now() + SAMPLE_MS;
  for (let turn = 0; Date.now() < end; turn++) {
    const i = turn % DISPLAYS;
    await fetch(`http://${addresses[i]}:1323/api/showHTML`, {
      method: 'PATCH',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ html: `<h1>Runde ${turn}</h1>` }),
      signal: AbortSignal.timeout(5000),
    });
    // A click on the preview pins the display and refreshes its preview.
    if (PIN) await page.getByTestId('display').nth(i).locator('button').first().click();
    await sleep(CHURN_MS);
    if (Date.now() >= nextSample) {
      samples.push(await sample(`${Math.round((Date.now() - started) / 1000)} s`));
      nextSample += SAMPLE_MS;
    }
  }
  // Let the last preview loops end (5 unchanged screenshots, 2 s apart).
  await sleep(14000);
  samples.push(await sample('settled'));
  // What of that the renderer gives back when the system runs short of
  // memory: caches (of decoded pictures, among others) rather than leaks.
  await cdp.send('Memory.simulatePressureNotification', { level: 'critical' });
  await sleep(3000);
  const relieved = (await sample('after a memory pressure signal')).pss_mb;

  const settled = samples.at(-1).pss_mb;
  const renderer = (pss) => (pss.renderer ?? 0);
  const perDisplay = (pss) => ((renderer(pss) - renderer(empty) / 1024) / DISPLAYS).toFixed(2);
  console.log(
    `renderer: ${Math.round(renderer(empty) / 1024)} MB with an empty list, ${renderer(samples[0].pss_mb)} MB once ${DISPLAYS} previews are shown` +
      ` (${perDisplay(samples[0].pss_mb)} MB per display), ${renderer(settled)} MB after the churn (${perDisplay(settled)} MB per display),` +
      ` ${renderer(relieved)} MB after a memory pressure signal (${perDisplay(relieved)} MB per display)`,
  );
  const widths = await page.evaluate(() => ({
    cards: [...new Set([...document.querySelectorAll('[data-testid="display"] img[alt="preview"]')].map((image) => image.naturalWidth))],
    pinned: document.querySelector('[data-testid="pinned-display"] img[alt="preview"]')?.naturalWidth ?? null,
  }));
  console.log(`picture widths: cards ${widths.cards.join(', ')} px, pinned display ${widths.pinned ?? 'none'} px`);

  // 2. One status change, redrawn.
  await page.evaluate(() => {
    const list = document.querySelector('[data-testid="display-list"]');
    window.__wvq_changed = new Set();
    window.__wvq_mutations = 0;
    new MutationObserver((records) => {
      for (const record of records) {
        window.__wvq_mutations += 1;
        const target = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
        window.__wvq_changed.add(target?.closest('[data-testid="display"]')?.querySelector('span.font-bold')?.textContent ?? 'outside a card');
      }
    }).observe(list, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const metric = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const value = (name) => metrics.find((m) => m.name === name).value * 1000;
    return { script: value('ScriptDuration'), task: value('TaskDuration'), layout: value('LayoutDuration') + value('RecalcStyleDuration') };
  };
  // The same frames without a write, to tell the redraw from what every
  // frame costs anyway (the previews are painted each time).
  const idle = [];
  for (let n = 0; n < REDRAWS; n++) {
    const before = await metric();
    await page.evaluate(async () => {
      for (let f = 0; f < 5; f++) await new Promise((resolve) => requestAnimationFrame(resolve));
    });
    const after = await metric();
    idle.push(after.task - before.task);
  }
  const redraws = [];
  for (let n = 0; n < REDRAWS; n++) {
    // Half of the displays go to "app_offline", then come back online.
    const i = ((n % (REDRAWS / 2)) * 5) % DISPLAYS;
    const status = n < REDRAWS / 2 ? 'app_offline' : 'app_online';
    const text = status === 'app_online' ? 'Online' : 'Lädt';
    const before = await metric();
    const result = await page.evaluate(
      async ({ id, status, text, name }) => {
        window.__wvq_changed.clear();
        window.__wvq_mutations = 0;
        const label = [...document.querySelectorAll('[data-testid="display"]')]
          .find((card) => card.querySelector('span.font-bold').textContent === name)
          .querySelector('span.font-bold + span');
        const start = performance.now();
        await window.__wvq_db.displays.update(id, { status });
        while (label.textContent !== text) await new Promise((resolve) => setTimeout(resolve, 0));
        const shown = performance.now() - start;
        // Whatever else the write sets off (the group list query) lands within a few frames.
        for (let f = 0; f < 5; f++) await new Promise((resolve) => requestAnimationFrame(resolve));
        return { shown, changed: [...window.__wvq_changed], mutations: window.__wvq_mutations };
      },
      { id: `bench-${String(i).padStart(3, '0')}`, status, text, name: `Display ${i + 1}` },
    );
    const after = await metric();
    redraws.push({ ...result, script: after.script - before.script, task: after.task - before.task, layout: after.layout - before.layout });
  }
  const others = redraws.filter(({ changed }) => changed.length !== 1 || changed[0] === 'outside a card');
  console.log(
    `redraw after a status change (${REDRAWS} changes): shown after median ${median(redraws.map((r) => r.shown)).toFixed(1)} ms` +
      ` (max ${Math.max(...redraws.map((r) => r.shown)).toFixed(1)}); main thread median ${median(redraws.map((r) => r.task)).toFixed(1)} ms` +
      ` against ${median(idle).toFixed(1)} ms for the same frames without a change` +
      ` (script ${median(redraws.map((r) => r.script)).toFixed(1)}, style+layout ${median(redraws.map((r) => r.layout)).toFixed(1)});` +
      ` DOM mutations median ${median(redraws.map((r) => r.mutations))}; changes touching another card or the list: ${others.length}`,
  );
  if (others.length > 0) console.log('other changes:', JSON.stringify(others.map(({ changed }) => changed)));
} finally {
  await system.stop();
}
