// The "Text anzeigen" dialog of the control panel in the controller's real
// window: composing a formatted message and showing it on simulated displays.
//
// One system serves the whole file; the tests run in order on the same
// selection:
//   Foyer   127.0.0.2    a simulator answers        → "Online"
//   Saal    127.0.0.3    a simulator answers        → "Online"
//   Keller  127.0.0.200  nobody (private namespace) → "Offline", never sent to

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { registerDisplays, startSystem, waitFor } from './lib/harness.mjs';

const DEFAULT_STYLE = '<style>:root {--background-color: #1c1917 !important;}</style>';

let system;
let page;

const dialog = () => page.getByRole('dialog');
const panelButton = () => page.getByTestId('control-panel').getByRole('button', { name: 'Text anzeigen', exact: true }).first();
const surface = () => dialog().locator('.tiptap');
const sendButton = () => dialog().getByRole('button', { name: 'Text anzeigen', exact: true });
const tool = (title) => dialog().getByRole('button', { name: title, exact: true });
const swatch = (title) => dialog().locator(`button[aria-label="Color"][title="${title}"]`);
const pickers = () => dialog().locator('input[type="color"]');
const card = (name) =>
  page.getByTestId('display-list').getByTestId('display').filter({ has: page.locator('span.font-bold', { hasText: name }) });
const previewSource = (name) => card(name).locator('img[alt="preview"]').getAttribute('src').catch(() => null);

async function until(probe, describe, timeoutMs = 15000) {
  return waitFor(probe, { timeoutMs, intervalMs: 50, describe: () => describe });
}

async function openEditor() {
  await panelButton().click();
  await until(() => surface().evaluate((element) => element === document.activeElement).catch(() => false), 'a focused editor');
}

async function closeEditor() {
  await dialog().locator('button:has(.lucide-x)').click();
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
}

// A colour chosen in the picker: the browser fires input events as it moves.
async function pickColour(index, value) {
  await pickers().nth(index).evaluate((input, colour) => {
    input.value = colour;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
}

const pressed = async (title) => (await tool(title).getAttribute('aria-pressed')) === 'true';

// The HTML each simulator was sent with showHTML since its last reset.
async function sentHtml() {
  return Promise.all(
    system.sims.map(async (sim) => (await sim.log()).filter((entry) => entry.path === '/api/showHTML').map((entry) => entry.body.html)),
  );
}

async function sendAndExpect(html) {
  await Promise.all(system.sims.map((sim) => sim.reset()));
  await sendButton().click();
  const expected = system.sims.map(() => [html]);
  await until(async () => JSON.stringify(await sentHtml()) === JSON.stringify(expected), `every online display to get ${html}`);
  // Sending closes the editor.
  await until(async () => (await dialog().count()) === 0, 'the dialog to close on sending');
}

before(async () => {
  system = await startSystem({ displays: [{ address: '127.0.0.2' }, { address: '127.0.0.3' }] });
  page = system.page;
  page.setDefaultTimeout(20000);
  await registerDisplays(page, [
    { name: 'Foyer', ip: '127.0.0.2' },
    { name: 'Saal', ip: '127.0.0.3' },
    { name: 'Keller', ip: '127.0.0.200' },
  ]);
  for (const [name, text] of [['Foyer', 'Online'], ['Saal', 'Online'], ['Keller', 'Offline']]) {
    await until(async () => (await card(name).innerText()).includes(text), `${name} ${text}`, 20000);
  }
  await page.getByRole('button', { name: 'Alle auswählen' }).click();
});

after(async () => {
  await system?.stop();
});

test('the editor loads on the way to the dialog, opens focused, and a fresh dialog sends an empty page in the default background', async () => {
  const scripts = () => page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => name.endsWith('.js')));
  const holdsEditor = (urls) =>
    page.evaluate(async (list) => {
      const texts = await Promise.all(list.map(async (url) => (await fetch(url)).text()));
      return texts.some((text) => text.includes('ProseMirror'));
    }, urls);
  const before = await scripts();
  assert.equal(await holdsEditor(before), false, 'the editor library is not part of the first load');

  // The pointer on the button starts the fetch, ahead of the click.
  await panelButton().hover();
  const fetched = async () => (await scripts()).filter((url) => !before.includes(url));
  await until(async () => (await fetched()).length > 0, 'the editor library to be fetched on hover');
  await openEditor();
  assert.equal(await holdsEditor(await fetched()), true, 'the code fetched for the dialog holds the editor library');

  // Empty, with the placeholder drawn from the paragraph's attribute.
  const placeholder = surface().locator('p.is-editor-empty');
  assert.equal(await placeholder.getAttribute('data-placeholder'), 'Text hier eingeben ...');
  const drawn = await placeholder.evaluate((p) => {
    const style = getComputedStyle(p, '::before');
    return [style.content, style.color, style.opacity, style.pointerEvents, style.height];
  });
  assert.deepEqual(drawn, ['"Text hier eingeben ..."', 'rgb(87, 83, 77)', '0.7', 'none', '0px']);
  assert.deepEqual(await pickers().evaluateAll((inputs) => inputs.map((input) => [input.value, input.className])), [
    ['#b91c1c', 'hidden'],
    ['#0c4a6e', 'hidden'],
    ['#1c1917', 'hidden'],
  ]);
  assert.equal(await tool('QR-Code anfügen').isDisabled(), true);

  await sendAndExpect(`<p></p>${DEFAULT_STYLE}`);
  // The panel's buttons are reachable at once.
  await page.getByTestId('control-panel').getByRole('button', { name: 'Blackout', exact: true }).click({ trial: true, timeout: 2000 });
  for (const sim of system.sims) assert.equal((await sim.control('GET', 'state')).shown.html, `<p></p>${DEFAULT_STYLE}`);
});

test('Hallo made bold arrives bold at every online display, and their previews change', async () => {
  const previews = [await previewSource('Foyer'), await previewSource('Saal')];
  await openEditor();

  await surface().click();
  await page.keyboard.type('Hallo');
  await page.keyboard.press('Control+A');
  assert.equal(await pressed('Fett (Strg+B)'), false);
  await tool('Fett (Strg+B)').click();
  assert.equal(await pressed('Fett (Strg+B)'), true);
  assert.equal(await surface().innerHTML(), '<p><strong>Hallo</strong></p>');
  // The state follows the cursor: inside the word bold, italic not.
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.equal(await pressed('Fett (Strg+B)'), true);
  assert.equal(await pressed('Kursiv (Strg+I)'), false);

  await sendAndExpect(`<p><strong>Hallo</strong></p>${DEFAULT_STYLE}`);
  await until(
    async () => {
      const now = [await previewSource('Foyer'), await previewSource('Saal')];
      return now.every((source, index) => source !== null && source !== previews[index]);
    },
    'both previews to change',
  );
});

test('a new text colour changes the swatch at once and the text only through "Textfarbe"', async () => {
  // The editor opens again with the message sent last.
  await openEditor();
  assert.equal(await surface().innerHTML(), '<p><strong>Hallo</strong></p>');
  await surface().click();
  await page.keyboard.press('Control+A');
  await pickColour(0, '#00ff00');
  const bar = swatch('Textfarbe').locator('span');
  await until(async () => (await bar.evaluate((span) => getComputedStyle(span).backgroundColor)) === 'rgb(0, 255, 0)', 'the swatch to turn green');
  assert.equal(await surface().locator('span[style]').count(), 0, 'no text coloured yet');
  assert.equal(await pressed('Textfarbe'), false);

  await tool('Textfarbe').click();
  assert.equal(await surface().locator('span[style*="color"]').innerText(), 'Hallo');
  assert.equal(await pressed('Textfarbe'), true);
  // A second click keeps the colour; another colour in the picker unselects the tool.
  await tool('Textfarbe').click();
  assert.equal(await surface().locator('span[style*="color"]').count(), 1);
  await pickColour(0, '#0000ff');
  await until(async () => !(await pressed('Textfarbe')), 'the tool to unselect');
});

test('"Markierungsfarbe" clicked twice on the same selection removes the highlight again', async () => {
  await page.keyboard.press('Control+A');
  await tool('Markierungsfarbe').click();
  assert.equal(await surface().locator('mark[data-color="#0c4a6e"]').innerText(), 'Hallo');
  assert.equal(await pressed('Markierungsfarbe'), true);
  await tool('Markierungsfarbe').click();
  assert.equal(await surface().locator('mark').count(), 0);
  assert.equal(await pressed('Markierungsfarbe'), false);
});

test('a new background recolours the editor area at once and goes with the next message', async () => {
  await surface().click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await pickColour(2, '#ffffff');
  const area = dialog().getByTestId('message-area');
  await until(async () => (await area.evaluate((div) => getComputedStyle(div).backgroundColor)) === 'rgb(255, 255, 255)', 'a white editor area');
  await sendAndExpect('<p></p><style>:root {--background-color: #ffffff !important;}</style>');
});

test('the send button is disabled while nothing is selected', async () => {
  await openEditor();
  await page.getByRole('button', { name: 'Alle abwählen' }).click();
  await until(() => sendButton().isDisabled(), 'a disabled send button');
  await page.getByRole('button', { name: 'Alle auswählen' }).click();
  await until(() => sendButton().isEnabled(), 'an enabled send button');
});

test('closing without sending drops the changes: reopening shows the message sent last, in its colours', async () => {
  await surface().click();
  await page.keyboard.type('Rest');
  await pickColour(2, '#00ff00');
  if (process.env.WVQ_E2E_SCREENSHOT) await page.screenshot({ path: path.resolve(process.env.WVQ_E2E_SCREENSHOT) });
  await closeEditor();
  await openEditor();
  // The last message sent was an empty page on white.
  assert.equal((await surface().innerText()).trim(), '');
  await surface().locator('p.is-editor-empty').waitFor();
  assert.deepEqual(await pickers().evaluateAll((inputs) => inputs.map((input) => input.value)), ['#0000ff', '#0c4a6e', '#ffffff']);
  const area = dialog().getByTestId('message-area');
  assert.equal(await area.evaluate((div) => getComputedStyle(div).backgroundColor), 'rgb(255, 255, 255)');
  for (const title of ['Fett (Strg+B)', 'Textfarbe', 'Markierungsfarbe']) assert.equal(await pressed(title), false, title);
});
