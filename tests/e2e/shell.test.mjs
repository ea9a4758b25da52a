// The page shell in the controller's real window: title and icon, the splash
// that swallows clicks while it plays, toasts, the error page and the header
// menu. One system serves all tests; each test that needs a fresh page
// reloads it.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { APP_ORIGIN, startSystem, waitFor } from './lib/harness.mjs';

let system;
let page;

before(async () => {
  system = await startSystem();
  page = system.page;
});

after(() => system?.stop());

// Milliseconds into the splash's timeline: its fade-out animation starts with
// it and carries the clock.
const splashTime = () =>
  page.evaluate(() => {
    const [animation] = document.querySelector('.splash')?.getAnimations() ?? [];
    return animation ? animation.currentTime : null;
  });

const splashHidden = () =>
  page.evaluate(() => getComputedStyle(document.querySelector('.splash')).visibility === 'hidden');

const menuButton = () => page.locator('header button').first();

async function freshPage() {
  await page.goto(`${APP_ORIGIN}/`);
  await menuButton().waitFor();
}

async function freshPageWithoutSplash() {
  await freshPage();
  await waitFor(splashHidden, { timeoutMs: 8000, describe: () => 'the splash to end' });
}

const menuEntry = (name) => page.getByRole('button', { name, exact: true });

test('the window is titled and carries the product icon', async () => {
  await freshPage();
  assert.equal(await page.title(), 'WVQ Vexora Control');
  const icon = await page.evaluate(async () => {
    const boot = await (await fetch('./')).text();
    const response = await fetch('./favicon.svg');
    return { boot, type: response.headers.get('content-type'), text: await response.text() };
  });
  // Relative, like every reference of the boot page.
  assert.match(icon.boot, /<link rel="icon" href="\.\/favicon\.svg"/);
  assert.match(icon.type, /^image\/svg\+xml/);
  assert.match(icon.text, /viewBox="0 0 950 550"/);
});

test('the splash takes every click while it plays and lets them through once it has faded', async () => {
  await freshPage();
  const button = await menuButton().boundingBox();
  const x = button.x + button.width / 2;
  const y = button.y + button.height / 2;

  const clickedAt = await splashTime();
  assert.ok(clickedAt !== null && clickedAt < 3500, `splash at ${clickedAt} ms when the test clicked`);
  assert.equal(await page.evaluate(([px, py]) => !!document.elementFromPoint(px, py)?.closest('.splash'), [x, y]), true);
  await page.mouse.click(x, y);
  assert.equal(await menuEntry('Weitere Einstellungen').count(), 0, 'the click reached the menu button');
  assert.ok((await splashTime()) < 4500, 'the click came too late to prove anything');

  await waitFor(async () => (await splashTime()) >= 4500, { timeoutMs: 8000, describe: () => 'the splash to reach 4.5 s' });
  assert.equal(await splashHidden(), true);
  await page.mouse.click(x, y);
  await menuEntry('Weitere Einstellungen').waitFor({ timeout: 2000 });
  // Still in the document, only hidden.
  assert.equal(await page.locator('.splash').count(), 1);
});

test('an error toast lives 16 s unless its close button removes it at once', async () => {
  await freshPageWithoutSplash();
  const toasts = page.getByTestId('notification').locator(':scope > div');

  const pushedAt = await page.evaluate(() => {
    window.wvq_notifications.push('error', 'Fehler 500 bei API-Anfrage', 'erste Zeile\nzweite Zeile');
    return performance.now();
  });
  await page.evaluate(() => window.wvq_notifications.push('error', 'Fehler 404 bei API-Anfrage'));
  assert.equal(await toasts.count(), 2);

  // Newest at the bottom right on a wide window.
  const [older, newer] = [await toasts.nth(0).boundingBox(), await toasts.nth(1).boundingBox()];
  const viewport = await page.evaluate(() => ({ width: innerWidth, height: innerHeight, rem: parseFloat(getComputedStyle(document.documentElement).fontSize) }));
  assert.ok(newer.y > older.y, 'the newer toast is below the older one');
  assert.ok(Math.abs(viewport.width - (newer.x + newer.width) - 0.5 * viewport.rem) < 1);
  assert.ok(Math.abs(viewport.height - (newer.y + newer.height) - 0.5 * viewport.rem) < 1);
  assert.ok(Math.abs(newer.width - 25 * viewport.rem) < 1);
  assert.equal(await toasts.nth(0).locator('div.whitespace-pre-wrap').innerText(), 'erste Zeile\nzweite Zeile');

  // The close button: gone right away (fade of 200 ms), the other one stays.
  const closedAt = Date.now();
  await toasts.nth(1).locator('button').click();
  await waitFor(async () => (await toasts.count()) === 1, { timeoutMs: 2000, describe: () => 'the closed toast to go' });
  assert.ok(Date.now() - closedAt < 1000);
  assert.equal(await toasts.first().locator('span.font-bold').innerText(), 'Fehler 500 bei API-Anfrage');

  // Half way, the progress bar is about half full.
  await page.waitForFunction((t) => performance.now() - t >= 8000, pushedAt, { timeout: 12000, polling: 100 });
  const fraction = await toasts.first().evaluate((toast) => {
    const bar = toast.querySelector('.progress');
    return bar.getBoundingClientRect().width / bar.parentElement.getBoundingClientRect().width;
  });
  assert.ok(fraction > 0.4 && fraction < 0.6, `progress ${fraction} at 8 s`);

  await page.waitForFunction((t) => performance.now() - t >= 15500, pushedAt, { timeout: 12000, polling: 100 });
  assert.equal(await toasts.count(), 1, 'the error toast went before 16 s');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="notification"] > div').length === 0, null, {
    timeout: 3000,
    polling: 20,
  });
  const lifetime = await page.evaluate((t) => performance.now() - t, pushedAt);
  // 16 s, then the 200 ms fade-out.
  assert.ok(lifetime >= 16000 && lifetime < 17000, `lifetime ${lifetime} ms`);
});

test('below 48rem the toasts span the window from 41 % of its height', async (t) => {
  await freshPageWithoutSplash();
  // The window's own size, to return to (an attached page has no viewport setting).
  const wide = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
  await page.setViewportSize({ width: 600, height: 800 });
  t.after(() => page.setViewportSize(wide));
  await page.evaluate(() => {
    window.wvq_notifications.push('info', 'erste');
    window.wvq_notifications.push('success', 'zweite');
  });
  const toasts = page.getByTestId('notification').locator(':scope > div');
  const [first, second] = [await toasts.nth(0).boundingBox(), await toasts.nth(1).boundingBox()];
  const rem = await page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
  assert.ok(Math.abs(first.y - 0.41 * 800) < 1, `first toast at ${first.y}`);
  assert.ok(second.y > first.y + first.height, 'the newer toast follows below');
  assert.ok(Math.abs(first.x - 0.5 * rem) < 1 && Math.abs(first.width - (600 - rem)) < 1, JSON.stringify(first));
});

test('any path but the root shows the error page inside the layout', async () => {
  await page.goto(`${APP_ORIGIN}/settings`);
  await page.locator('h1').waitFor();
  assert.equal(await page.locator('h1').innerText(), '404');
  assert.equal(await page.locator('p').innerText(), 'Not Found');
  assert.equal(await page.locator('.splash').count(), 1);
  assert.equal(await page.locator('header').count(), 0);
});

test('the header menu opens and closes by click, pointer movement and its entries', async () => {
  await freshPageWithoutSplash();
  const settings = menuEntry('Weitere Einstellungen');
  const add = menuEntry('Neuen Bildschirm hinzufügen');
  const isOpen = async () => (await settings.count()) === 1;
  const waitClosed = () => waitFor(async () => !(await isOpen()), { timeoutMs: 2000, describe: () => 'the menu to close' });

  // A second click closes.
  await menuButton().click();
  await settings.waitFor();
  const box = await menuButton().boundingBox();
  const entries = [await add.boundingBox(), await settings.boundingBox()];
  assert.ok(entries[0].y > box.y + box.height, 'the menu opens below the button');
  assert.ok(entries[1].y > entries[0].y, 'entries in list order');
  await menuButton().click();
  await waitClosed();

  // Escape leaves it open; the pointer may travel from the button into the
  // menu, but leaving sideways closes it.
  await menuButton().click();
  await settings.waitFor();
  await page.keyboard.press('Escape');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height + 3, { steps: 3 });
  await page.mouse.move(entries[1].x + 20, entries[1].y + entries[1].height / 2, { steps: 10 });
  assert.equal(await isOpen(), true, 'the menu closed on Escape or on the way into it');
  await page.mouse.move(box.x - 600, box.y + box.height / 2, { steps: 5 });
  await waitClosed();

  // "Weitere Einstellungen" closes the menu and tells where the display list is kept.
  const url = page.url();
  await menuButton().click();
  await settings.click();
  await waitClosed();
  assert.equal(page.url(), url);
  const dialog = page.getByRole('dialog');
  await dialog.getByTestId('storage-info').waitFor();
  // The real place, as the controller names it, not a "$HOME/..." pattern.
  const storageFile = path.join(fs.realpathSync(system.home), '.local/share/wvq-vexora/control/storage.json');
  await waitFor(async () => (await dialog.getByTestId('storage-path').innerText()) === storageFile, {
    timeoutMs: 5000,
    describe: () => `the dialog to name ${storageFile}`,
  });
  assert.match(await dialog.innerText(), /Weitere Einstellungen/);
  await dialog.getByRole('button', { name: 'Schließen' }).click();
  await waitFor(async () => (await dialog.count()) === 0, { timeoutMs: 5000, describe: () => 'the dialog to close' });
  assert.equal(await page.getByTestId('notification').locator(':scope > div').count(), 0);
});
