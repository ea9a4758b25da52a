#!/usr/bin/env node
// How long the first click on "Text anzeigen" takes to give a focused
// editor, when the editor's code is fetched only then. Each of 10 loads is a
// fresh browser context (empty cache, empty database): one display is added
// and selected through the UI, then, timed inside the page from the click
// event:
//  - the dialog frame drawn (the floor: nothing to fetch),
//  - the editor focused, first opening (its code fetched and run),
//  - the editor focused, second opening in the same page (code cached);
// once for a click straight away and once after the pointer rested on the
// button (the panel starts fetching the editor then).
//   node bench/message_editor_open.mjs [build-dir] [screenshot.png]
// Runs itself under tests/netns-run when started outside a namespace.

import path from 'node:path';
import { inNamespace } from './lib/namespace.mjs';

const screenshot = process.argv[3] ? path.resolve(process.argv[3]) : null;
const buildDir = inNamespace(import.meta.filename);
const { APP_ORIGIN, startSystem, waitFor } = await import('../tests/e2e/lib/harness.mjs');

const LOADS = 10;
// A pointer usually rests a moment on a button before it clicks; the
// editor's code is fetched from the moment it arrives.
const HOVER_MS = 300;
// Unreachable inside the namespace: the button needs a selection, not an answer.
const DISPLAY = '127.0.0.200';

// Stamps, in page time: the click on a "Text anzeigen" button, the dialog
// frame appearing and the editor taking the focus.
function watchOpening() {
  window.__wvq_open = null;
  window.addEventListener(
    'click',
    (event) => {
      if (event.target.closest?.('[data-testid="control-panel"] button')?.textContent.includes('Text anzeigen')) {
        window.__wvq_open = { click: performance.now() };
      }
    },
    true,
  );
  new MutationObserver(() => {
    const open = window.__wvq_open;
    if (open && open.frame === undefined && document.querySelector('[role="dialog"][aria-label="Text anzeigen"]')) {
      open.frame = performance.now();
    }
    if (open && open.editor === undefined && document.querySelector('[role="dialog"] .tiptap')) open.editor = performance.now();
  }).observe(document, { childList: true, subtree: true });
  document.addEventListener(
    'focusin',
    (event) => {
      const open = window.__wvq_open;
      if (open && open.focused === undefined && event.target.classList?.contains('tiptap')) open.focused = performance.now();
    },
    true,
  );
}

async function open(page, hoverMs = 0) {
  await page.evaluate(() => (window.__wvq_open = null));
  const button = page.getByTestId('control-panel').getByRole('button', { name: 'Text anzeigen' });
  if (hoverMs > 0) {
    await button.hover();
    await page.waitForTimeout(hoverMs);
  }
  await button.click();
  const stamps = await waitFor(() => page.evaluate(() => window.__wvq_open?.focused !== undefined && window.__wvq_open), {
    timeoutMs: 20000,
    intervalMs: 10,
    describe: () => 'a focused editor',
  });
  return {
    frame: stamps.frame - stamps.click,
    editor: stamps.editor - stamps.click,
    focused: stamps.focused - stamps.click,
  };
}

async function load(browser, index, hoverMs) {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  try {
    await context.addInitScript(watchOpening);
    const page = await context.newPage();
    page.setDefaultTimeout(20000);
    await page.goto(`${APP_ORIGIN}/`, { waitUntil: 'load' });
    await page.locator('header button').first().click();
    await page.getByRole('button', { name: 'Neuen Bildschirm hinzufügen', exact: true }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Anzeigename').fill('Foyer');
    await dialog.getByLabel('IP-Adresse').fill(DISPLAY);
    const submit = dialog.getByRole('button', { name: 'Bildschirm hinzufügen' });
    await waitFor(() => submit.isEnabled(), { describe: () => 'the add button' });
    await submit.click();
    await page.getByRole('button', { name: 'Alle auswählen' }).click();
    await waitFor(() => page.getByTestId('control-panel').getByRole('button', { name: 'Text anzeigen' }).isEnabled(), {
      describe: () => 'an enabled "Text anzeigen"',
    });

    const first = await open(page, hoverMs);
    if (screenshot && index === 0 && hoverMs === 0) {
      await page.keyboard.type('Willkommen im Foyer');
      await page.screenshot({ path: screenshot });
    }
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    const second = await open(page);
    return { frame: first.frame, editor: first.editor, first: first.focused, second: second.focused };
  } finally {
    await context.close();
  }
}

const system = await startSystem();
try {
  for (const hoverMs of [0, HOVER_MS]) {
    const runs = [];
    for (let i = 0; i < LOADS; i++) runs.push(await load(system.browser, i, hoverMs));
    report(runs, hoverMs);
  }
} finally {
  await system.stop();
}

function report(runs, hoverMs) {
  const median = (key) => {
    const values = runs.map((run) => run[key]).sort((a, b) => a - b);
    return { median: (values[(LOADS - 1) >> 1] + values[LOADS >> 1]) / 2, min: values[0], max: values[LOADS - 1] };
  };
  const line = (label, key) => {
    const { median: m, min, max } = median(key);
    console.log(`${label.padEnd(44)} median ${m.toFixed(1).padStart(6)} ms (min ${min.toFixed(1)}, max ${max.toFixed(1)})`);
  };
  const way = hoverMs ? `after the pointer rested ${hoverMs} ms on it` : 'with no rest on it before';
  console.log(`click on "Text anzeigen" ${way}, to ..., ${LOADS} fresh loads:`);
  line('dialog frame drawn (floor)', 'frame');
  line('editor drawn, first opening', 'editor');
  line('focused editor, first opening', 'first');
  line('focused editor, second opening (code cached)', 'second');
}
