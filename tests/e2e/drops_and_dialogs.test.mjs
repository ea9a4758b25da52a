// Drops and dialogs under the conditions an operator meets them: a drop made
// while a preview loop keeps writing the display records (kept, and never
// drawn in the old order again), and a dialog whose text selection ends
// beside its window.
//
//   Foyer  127.0.0.2  a simulator whose screen keeps changing, like a video
//   Saal   127.0.0.3  a simulator

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { startSystem, waitFor, readTable as readPageTable } from './lib/harness.mjs';
import { standingStill, startDrag } from './lib/drag.mjs';

let system;
let page;
let foyer;

before(async () => {
  system = await startSystem({ displays: [{ address: '127.0.0.2' }, { address: '127.0.0.3' }] });
  page = system.page;
  page.setDefaultTimeout(20000);
  foyer = system.sims[0];
});

after(async () => {
  await system?.stop();
});

const dialog = () => page.getByRole('dialog');
const cards = () => page.getByTestId('display-list').getByTestId('display');
const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const grip = (name) => card(name).locator('.lucide-grip-horizontal');
// Cards and groups as names, in the order drawn.
const layout = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="display-list"] section:not([role])')].map((group) =>
      [...group.querySelectorAll('[data-testid="display"] span.font-bold')].map((name) => name.textContent),
    ),
  );

// Every layout the list takes from now on, however briefly drawn.
const recordLayouts = () =>
  page.evaluate(() => {
    const list = document.querySelector('[data-testid="display-list"]');
    const layouts = (window.recordedLayouts = []);
    const snap = () =>
      [...list.querySelectorAll('section:not([role])')].map((group) =>
        [...group.querySelectorAll('[data-testid="display"] span.font-bold')].map((name) => name.textContent),
      );
    new MutationObserver(() => layouts.push(snap())).observe(list, { childList: true, subtree: true });
  });
const recordedLayouts = () => page.evaluate(() => window.recordedLayouts);

const readTable = (table) => readPageTable(page, table);

async function until(probe, describe, timeoutMs = 10000) {
  return waitFor(probe, { timeoutMs, intervalMs: 100, describe: () => describe });
}

async function untilLayout(expected, describe, timeoutMs = 5000) {
  let seen;
  await until(async () => JSON.stringify((seen = await layout())) === JSON.stringify(expected), describe, timeoutMs).catch(
    (error) => assert.fail(`${error.message}; the list shows ${JSON.stringify(seen)}`),
  );
}

async function addDisplay(name, address) {
  await page.locator('header button').first().click();
  await page.getByRole('button', { name: 'Neuen Bildschirm hinzufügen', exact: true }).click();
  await dialog().getByLabel('Anzeigename').fill(name);
  await dialog().getByLabel('IP-Adresse').fill(address);
  const submit = dialog().getByRole('button', { name: 'Bildschirm hinzufügen' });
  await until(async () => submit.isEnabled(), `the add button for ${name}`);
  await submit.click();
  await card(name).waitFor();
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
}

// Moves the dragged card over a target until the library has placed it there.
async function dragOnto(x, target, placed) {
  const box = await standingStill(target, 'the drop target to stand still');
  await page.mouse.move(x, box.y + box.height / 2, { steps: 20 });
  await until(placed, 'the placeholder to reach the target');
}

test('a display dragged out of a group of its own keeps its drop while its preview loop writes', async () => {
  await addDisplay('Foyer', '127.0.0.2');
  await addDisplay('Saal', '127.0.0.3');

  // Saal into a new group of its own: two groups of one display each.
  const { x } = await startDrag(page, grip('Saal'));
  const empty = page.getByText('Hier in leere neue Gruppe ablegen');
  await empty.waitFor({ timeout: 10000 });
  await dragOnto(x, empty, async () => (await empty.count()) === 0);
  await page.mouse.up();
  await untilLayout([['Foyer'], ['Saal']], 'Saal in a group of its own');
  await until(async () => (await readTable('display_groups')).length === 2, 'two stored groups');

  // Foyer's screen changes every few hundred ms, like a video: once a pin
  // starts its preview loop, a new screenshot is stored every 2 s.
  let playing = true;
  let dropped;
  const play = (async () => {
    for (let frame = 0; playing && frame < 400; frame++) {
      await fetch(`${foyer.url}/api/showHTML`, {
        method: 'PATCH',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ html: `<h1>Bild ${frame}</h1>` }),
      });
      await sleep(300);
    }
  })();
  try {
    await card('Foyer').locator('button').first().click();
    await page.getByTestId('pinned-display').waitFor();
    const previewUrl = async () => (await readTable('displays')).find(({ name }) => name === 'Foyer').preview.url;
    const first = await until(previewUrl, 'a first preview of Foyer');
    await until(async () => (await previewUrl()) !== first, 'the preview loop to store a new screenshot', 8000);

    // Foyer, the only display of its group, onto Saal; held there while
    // the loop stores at least two more screenshots.
    const { x: foyerX } = await startDrag(page, grip('Foyer'));
    assert.equal((await layout()).length, 2, 'no new group for the only display of a group');
    const withSaal = async () => (await layout()).find((group) => group.includes('Saal') && group.includes('Foyer'));
    await dragOnto(foyerX, card('Saal'), withSaal);
    dropped = await withSaal();
    for (const what of ['a screenshot', 'a second screenshot']) {
      const before = await previewUrl();
      await until(async () => (await previewUrl()) !== before, `${what} stored during the drag`, 8000);
    }
    // Without the shield the list was refreshed from the database by now.
    assert.deepEqual(await withSaal(), dropped, 'the dragged card stays where it is held');
    await recordLayouts();
  } finally {
    await page.mouse.up();
    playing = false;
    await play;
  }

  await untilLayout([dropped], 'Foyer dropped into the group of Saal');
  // Drawn apart for a moment, the cards jump back and animate over again.
  const apart = (await recordedLayouts()).filter((groups) => !groups.some((group) => group.includes('Foyer') && group.includes('Saal')));
  assert.deepEqual(apart, [], 'the list never shows the old order after the drop');
  await until(async () => (await readTable('display_groups')).length === 1, 'the emptied group to be deleted');
  const stored = await readTable('displays');
  assert.deepEqual(
    dropped.map((name) => stored.find((display) => display.name === name).position),
    [0, 1],
  );
  assert.equal(new Set(stored.map(({ group_id }) => group_id)).size, 1);
});

test('a text selection that ends beside the dialog keeps it open; a click beside it closes it', async () => {
  await page.locator('header button').first().click();
  await page.getByRole('button', { name: 'Neuen Bildschirm hinzufügen', exact: true }).click();
  const name = dialog().getByLabel('Anzeigename');
  await name.fill('Bühne links vorne');

  // Press in the text, select to its start and on, out of the window, and
  // let go over the backdrop.
  const field = await name.boundingBox();
  const window = await dialog().boundingBox();
  await page.mouse.move(field.x + field.width / 2, field.y + field.height / 2);
  await page.mouse.down();
  await page.mouse.move(window.x - 60, field.y + field.height / 2, { steps: 10 });
  await page.mouse.up();
  await sleep(300);
  assert.equal(await dialog().count(), 1, 'the dialog stays open');
  assert.equal(await name.inputValue(), 'Bühne links vorne');

  // A press beside the window released inside it closes nothing either.
  await page.mouse.move(window.x - 60, window.y + 20);
  await page.mouse.down();
  await page.mouse.move(window.x + 40, window.y + window.height / 2, { steps: 5 });
  await page.mouse.up();
  await sleep(300);
  assert.equal(await dialog().count(), 1, 'the dialog stays open');

  // A whole click beside the window still closes it.
  await page.mouse.click(window.x - 60, window.y + 20);
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
});

test('F1 opens the help, Esc closes it; "Weitere Einstellungen" names the version', async () => {
  await page.keyboard.press('F1');
  const help = dialog().getByTestId('help');
  await help.waitFor();
  assert.match(await help.innerText(), /Strg\+Klick/);
  await page.keyboard.press('Escape');
  await until(async () => (await dialog().count()) === 0, 'the help to close');
  await page.locator('header button').first().click();
  await page.getByRole('button', { name: 'Weitere Einstellungen', exact: true }).click();
  assert.match(await dialog().getByTestId('version').innerText(), /^WVQ Vexora Control v\d+\.\d+\.\d+$/);
  await page.keyboard.press('Escape');
  await until(async () => (await dialog().count()) === 0, 'the settings to close');
});

test('toasts keep clear of an open dialog, and their close button takes the click', async () => {
  const toasts = () => page.getByTestId('notification').locator(':scope > div');
  // Is every button of the dialog the topmost element at its centre?
  const buttonsUncovered = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('[role="dialog"] button')].every((button) => {
        const { x, y, width, height } = button.getBoundingClientRect();
        if (width === 0 || height === 0) return true; // not drawn
        return button.contains(document.elementFromPoint(x + width / 2, y + height / 2));
      }),
    );
  // Toast boxes as far as they show: the column clips what it can't fit.
  const clearOfDialog = async () => {
    const window = await dialog().boundingBox();
    const column = await page.getByTestId('notification').boundingBox();
    for (const toast of await toasts().all()) {
      const box = await toast.boundingBox();
      const top = Math.max(box.y, column.y);
      const bottom = Math.min(box.y + box.height, column.y + column.height);
      if (bottom <= top) continue;
      const apart = box.x + box.width <= window.x || box.x >= window.x + window.width || bottom <= window.y || top >= window.y + window.height;
      if (!apart) return false;
    }
    return true;
  };
  const removeAllToasts = () =>
    page.evaluate(() => {
      let list = [];
      window.wvq_notifications.subscribe((records) => (list = records))();
      for (const { id } of list) window.wvq_notifications.remove(id);
    });

  for (const size of [{ width: 1920, height: 1080 }, { width: 1000, height: 700 }]) {
    await page.setViewportSize(size);
    await page.locator('header button').first().click();
    await page.getByRole('button', { name: 'Neuen Bildschirm hinzufügen', exact: true }).click();
    await dialog().waitFor();
    await page.evaluate(() => {
      for (let i = 1; i <= 4; i++) window.wvq_notifications.push('error', `Fehler ${i}`, 'Eine lange Erklärung, '.repeat(12));
    });
    await until(async () => (await toasts().count()) === 4, 'four toasts');
    await sleep(300);
    assert.equal(await buttonsUncovered(), true, `the dialog's buttons are free at ${size.width} px`);
    assert.equal(await clearOfDialog(), true, `no toast over the dialog at ${size.width} px`);

    await toasts().first().getByRole('button').click();
    await until(async () => (await toasts().count()) === 3, 'the closed toast to go');
    assert.equal(await dialog().count(), 1, 'closing a toast leaves the dialog open');
    await removeAllToasts();
    await until(async () => (await toasts().count()) === 0, 'the toasts to go');
    await page.keyboard.press('Escape');
    await until(async () => (await dialog().count()) === 0, 'the dialog to close');
  }
  await page.setViewportSize({ width: 1920, height: 1080 });
});
