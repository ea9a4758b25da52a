// Every text of the rendered page against what is drawn behind it, and the
// control panel's labels at the narrowest width the window is made for.
//   Foyer   127.0.0.2    simulator with files  → "Online"
//   Saal    127.0.0.3    simulator             → "Online"
//   Bühne   127.0.0.5    PC without agent      → "Lädt"
//   Keller  127.0.0.200  nobody                → "Offline"

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { registerDisplays, startSystem, waitFor } from './lib/harness.mjs';

let system;
let page;

before(async () => {
  system = await startSystem({
    displays: [
      { address: '127.0.0.2', name: 'Foyer', files: { 'Plan.txt': 'foyer', 'Bilder/a.txt': 'a', 'Programm.pdf': 'pdf' } },
      { address: '127.0.0.3', name: 'Saal', files: { 'Saal.txt': 'saal' } },
    ],
  });
  page = system.page;
  page.setDefaultTimeout(20000);
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.getByText('Verbundene Bildschirme').waitFor();
  await registerDisplays(page, [
    { name: 'Foyer', ip: '127.0.0.2' },
    { name: 'Saal', ip: '127.0.0.3' },
    { name: 'Bühne', ip: '127.0.0.5' },
    { name: 'Keller', ip: '127.0.0.200' },
  ]);
  for (const [name, text] of [['Foyer', 'Online'], ['Saal', 'Online'], ['Bühne', 'Lädt'], ['Keller', 'Offline']]) {
    await waitFor(async () => (await cardStatus(name).innerText()) === text, { timeoutMs: 20000, describe: () => `${name} ${text}` });
  }
});

after(() => system?.stop());

const cards = () => page.getByTestId('display-list').getByTestId('display');
const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const cardStatus = (name) => card(name).locator('span.font-bold + span');
const isSelected = async (name) => (await card(name).getAttribute('class')).includes('bg-stone-400');

async function select(...names) {
  for (const name of ['Foyer', 'Saal', 'Bühne', 'Keller']) {
    if ((await isSelected(name)) !== names.includes(name)) await card(name).locator('span.font-bold').click();
  }
}

// Runs in the page: every element that holds text of its own and is drawn,
// with its text colour and the colour behind it (the backgrounds of it and
// its ancestors laid over each other, over the browser's white canvas), as
// the contrast ratio of WCAG 2. Colours go through a canvas, which reads
// every CSS colour syntax (the style sheet writes oklch) as sRGB.
function measureContrast() {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const rgba = (css) => {
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = '#000';
    context.fillStyle = css;
    context.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
    return { r, g, b, a: a / 255 };
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a),
    g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a),
    a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const channel = (value) => {
      const c = value / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ratio = (x, y) => {
    const [light, dark] = [luminance(x), luminance(y)].sort((p, q) => q - p);
    return (light + 0.05) / (dark + 0.05);
  };
  const hex = ({ r, g, b }) => '#' + [r, g, b].map((c) => Math.round(c).toString(16).padStart(2, '0')).join('');

  const results = [];
  for (const element of document.body.querySelectorAll('*')) {
    const own = [...element.childNodes]
      .filter((node) => node.nodeType === Node.TEXT_NODE)
      .map((node) => node.textContent)
      .join('')
      .trim();
    // SVG text is painted with fill over shapes, not with color over backgrounds (the splash's drawing).
    if (own === '' || element.closest('svg')) continue;
    const style = getComputedStyle(element);
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0 || style.visibility !== 'visible' || !element.checkVisibility({ opacityProperty: true })) continue;
    if (box.bottom < 0 || box.right < 0 || box.top > innerHeight || box.left > innerWidth) continue;
    // Outermost first: the chain of backgrounds from the page down to the element.
    const chain = [];
    let opacity = 1;
    for (let node = element; node; node = node.parentElement) {
      chain.unshift(node);
      opacity *= Number(getComputedStyle(node).opacity);
    }
    let behind = { r: 255, g: 255, b: 255, a: 1 };
    for (const node of chain) behind = over(rgba(getComputedStyle(node).backgroundColor), behind);
    const colour = rgba(style.color);
    const text = over({ ...colour, a: colour.a * opacity }, behind);
    results.push({
      text: own.slice(0, 40),
      ratio: Math.round(ratio(text, behind) * 100) / 100,
      colour: hex(text),
      background: hex(behind),
      size: style.fontSize,
      disabled: element.closest('button:disabled, [aria-disabled="true"], input:disabled') !== null,
    });
  }
  return results;
}

// Colours are measured where they end: no fade or colour change still running
// (long ones, like a toast's lifetime bar, change no text colour).
async function transitionsDone() {
  await waitFor(
    () =>
      page.evaluate(() =>
        document.getAnimations().every((animation) => animation.playState !== 'running' || animation.effect?.getTiming().iterations === Infinity || Number(animation.effect?.getTiming().duration) > 2000),
      ),
    { describe: () => 'transitions to end' },
  );
}

async function lowContrast(situation) {
  await transitionsDone();
  const measured = await page.evaluate(measureContrast);
  assert.ok(measured.length > 20, `${situation}: texts found (${measured.length})`);
  return measured
    .filter((item) => item.ratio < (item.disabled ? 3 : 4.5))
    .map((item) => `${situation}: "${item.text}" ${item.ratio}:1 (${item.colour} on ${item.background}, ${item.size}${item.disabled ? ', disabled' : ''})`);
}

const fileRows = () => page.getByTestId('file-row');

test('every text reaches 4.5:1 against its background (3:1 on disabled controls), selected or not, with file rows', async () => {
  const failures = [];
  // Nothing selected: every action disabled.
  await select();
  failures.push(...(await lowContrast('nothing selected')));

  // Selected and unselected cards of every state side by side, the file list with rows.
  await select('Foyer', 'Keller');
  await waitFor(async () => (await fileRows().count()) >= 3, { describe: () => 'the file rows' });
  failures.push(...(await lowContrast('Foyer and Keller selected')));
  await select('Saal', 'Bühne');
  await waitFor(async () => (await fileRows().count()) >= 1, { describe: () => "Saal's file row" });
  failures.push(...(await lowContrast('Saal and Bühne selected')));

  // Toasts of every kind.
  await page.evaluate(() => {
    window.wvq_notifications.push('error', 'Foyer: Die Datei konnte nicht angezeigt werden.', 'no such file\nBildschirm-IP: 127.0.0.2');
    window.wvq_notifications.push('info', 'Hinweis', 'Zeile');
    window.wvq_notifications.push('success', 'Alle Bildschirme sind hochgefahren', 'Foyer');
  });
  await page.getByTestId('notification').getByText('Hinweis').waitFor();
  failures.push(...(await lowContrast('with toasts')));

  assert.deepEqual(failures, []);
});

test('the control panel labels fit at 1366 px and wider', async () => {
  for (const width of [1366, 1600, 1920]) {
    await page.setViewportSize({ width, height: 768 });
    const cut = await page.getByTestId('control-panel').evaluate((panel) =>
      [...panel.querySelectorAll('button span')]
        .filter((span) => span.scrollWidth > span.clientWidth + 0.5 || span.getBoundingClientRect().right > span.closest('button').getBoundingClientRect().right)
        .map((span) => span.textContent),
    );
    assert.deepEqual(cut, [], `labels cut off at ${width} px`);
  }
  await page.setViewportSize({ width: 1366, height: 768 });
});
