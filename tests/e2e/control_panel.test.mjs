// The control panel in the controller's real window, against simulated
// displays whose request logs show what arrived, in order: slide keys,
// blackout, key capture, shell commands, Wake-on-LAN and shutdown.
//
// One system serves the whole file and the tests build on each other in
// order (shutdown and wake come last: they halt a display and change states).
//   Foyer   127.0.0.2    simulator, with a MAC address     → "Online"
//   Saal    127.0.0.3    simulator, without a MAC address  → "Online"
//   Keller  127.0.0.200  nobody, with a MAC address        → "Offline"
//   Bühne   127.0.0.5    a PC without agent (refuses)      → "Lädt"

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { after, before, test } from 'node:test';
import { registerDisplays, startSystem, waitFor } from './lib/harness.mjs';
import { pictures, png } from './lib/sample-files.mjs';

const FOYER_MAC = 'd4:81:a6:c4:bf:01';
const KELLER_MAC = 'd4:81:a6:c4:bf:03';

let system;
let page;
let foyer;
let saal;

before(async () => {
  system = await startSystem({
    displays: [
      { address: '127.0.0.2', name: 'Foyer', files: { 'Foyer-Plan.txt': 'foyer', 'Plakat.png': png(32, 18, pictures.solid([200, 40, 40])) } },
      { address: '127.0.0.3', name: 'Saal', files: { 'Saal-Plan.txt': 'saal' } },
    ],
  });
  [foyer, saal] = system.sims;
  page = system.page;
  page.setDefaultTimeout(20000);
  await page.getByText('Verbundene Bildschirme').waitFor();
  await registerDisplays(page, [
    { name: 'Foyer', ip: '127.0.0.2', mac: FOYER_MAC },
    { name: 'Saal', ip: '127.0.0.3' },
    { name: 'Keller', ip: '127.0.0.200', mac: KELLER_MAC },
    { name: 'Bühne', ip: '127.0.0.5' },
  ]);
  for (const [name, text] of [['Foyer', 'Online'], ['Saal', 'Online'], ['Keller', 'Offline'], ['Bühne', 'Lädt']]) {
    await until(async () => (await cardStatus(name).innerText()) === text, `${name} ${text}`, 20000);
  }
});

after(() => system?.stop());

async function until(probe, describe, timeoutMs = 10000) {
  return waitFor(probe, { timeoutMs, intervalMs: 50, describe: () => describe });
}

const panel = () => page.getByTestId('control-panel');
const dialog = () => panel().getByRole('dialog');
const panelButton = (label) => panel().getByRole('button', { name: label, exact: true });
const titled = (title) => panel().getByTitle(title).locator('button');
const cards = () => page.getByTestId('display-list').getByTestId('display');
const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
const cardStatus = (name) => card(name).locator('span.font-bold + span');
const isSelected = async (name) => (await card(name).getAttribute('class')).includes('bg-stone-400');
const captureField = () => panel().getByRole('textbox');
// The lines under the capture field, top to bottom as drawn.
const history = () =>
  captureField().evaluate((field) =>
    [...field.lastElementChild.children]
      .map((line) => [line.getBoundingClientRect().top, line.textContent])
      .sort((a, b) => a[0] - b[0])
      .map(([, text]) => text),
  );

async function select(...names) {
  for (const name of ['Foyer', 'Saal', 'Keller', 'Bühne']) {
    if ((await isSelected(name)) !== names.includes(name)) await card(name).locator('span.font-bold').click();
  }
}

// The requests a display received for one route, as [method, body].
async function received(sim, route) {
  return (await sim.log()).filter((entry) => entry.path === route).map((entry) => entry.body);
}

async function resetLogs() {
  await Promise.all([foyer.reset(), saal.reset()]);
}

// Waits until both displays have received `count` requests on the route.
async function bothReceived(route, count) {
  await until(
    async () => (await received(foyer, route)).length >= count && (await received(saal, route)).length >= count,
    `${count} requests on ${route}`,
  );
  return [await received(foyer, route), await received(saal, route)];
}

const disabled = async (locator) => locator.isDisabled();
const toastTexts = () => page.getByTestId('notification').locator(':scope > div').allInnerTexts();
// Takes every toast back, as their close buttons do, and waits until they are gone.
const closeToasts = async () => {
  await page.evaluate(() => {
    const store = window.wvq_notifications;
    let shown = [];
    store.subscribe((list) => (shown = list))();
    for (const { id } of shown) store.remove(id);
  });
  await until(async () => (await toastTexts()).length === 0, 'the toasts to go');
};
const shown = async (sim) => (await sim.control('GET', 'state')).shown;

test('nothing selected disables every action; the power buttons follow the selection state', async () => {
  await page.getByText('Bildschirme steuern').waitFor();
  const actions = [
    titled('Vorherige Folie (Pfeil nach Links)'),
    titled('Nächste Folie (Pfeil nach Rechts)'),
    panelButton('Text anzeigen'),
    panelButton('Blackout'),
    panelButton('Tastatur-Eingaben durchgeben'),
    panelButton('PC hochfahren'),
    panelButton('PC herunterfahren'),
    panelButton('Shell-Befehl ausführen'),
  ];
  const never = [panelButton('Fallback-Bild anzeigen'), panel().locator('button:has(.lucide-chevron-down)')];
  for (const button of [...actions, ...never]) assert.equal(await disabled(button), true);

  const power = async () => [await disabled(panelButton('PC hochfahren')), await disabled(panelButton('PC herunterfahren'))];
  await select('Foyer', 'Saal');
  for (const button of actions.slice(0, 5)) assert.equal(await disabled(button), false);
  assert.equal(await disabled(panelButton('Shell-Befehl ausführen')), false);
  await until(async () => String(await power()) === 'true,false', 'all on: wake disabled');
  await select('Keller');
  await until(async () => String(await power()) === 'false,true', 'all off: shutdown disabled');
  await select('Foyer', 'Keller');
  await until(async () => String(await power()) === 'false,false', 'mixed: both enabled');
  for (const button of never) assert.equal(await disabled(button), true);
});

test('the slide buttons press and then release their arrow on every reachable display, then refresh previews', async () => {
  await select('Foyer', 'Saal', 'Keller');
  for (const [title, key] of [
    ['Nächste Folie (Pfeil nach Rechts)', 'VK_RIGHT'],
    ['Vorherige Folie (Pfeil nach Links)', 'VK_LEFT'],
  ]) {
    await resetLogs();
    await titled(title).click();
    for (const bodies of await bothReceived('/api/keyboardInput', 2)) {
      assert.deepEqual(bodies, [{ inputs: [{ key, action: 'press' }] }, { inputs: [{ key, action: 'release' }] }]);
    }
    for (const sim of [foyer, saal]) {
      await until(async () => {
        const paths = (await sim.log()).map((entry) => entry.path);
        return paths.lastIndexOf('/api/takeScreenshot') > paths.indexOf('/api/keyboardInput');
      }, `a screenshot after the keys on ${sim.name}`);
    }
  }
});

test('Blackout shows an empty paragraph on every reachable display', async () => {
  await resetLogs();
  await panelButton('Blackout').click();
  for (const bodies of await bothReceived('/api/showHTML', 1)) assert.deepEqual(bodies, [{ html: '<p></p>' }]);
  assert.deepEqual((await foyer.control('GET', 'state')).shown, { kind: 'html', html: '<p></p>' });
});

test('the message dialog fills the panel and loads its body when opened', async () => {
  await panelButton('Text anzeigen').click();
  await dialog().waitFor();
  assert.match(await dialog().innerText(), /Text anzeigen/);
  assert.match(await dialog().getAttribute('class'), /size-full/);
  await page.keyboard.press('Escape');
  await until(async () => (await dialog().count()) === 0, 'the dialog to close by Escape');
});

test('key capture passes presses and releases through, keeps Tab and Escape, and releases held keys on leaving', async () => {
  await select('Foyer', 'Saal', 'Keller');
  await resetLogs();
  await panelButton('Tastatur-Eingaben durchgeben').click();
  await captureField().waitFor();
  assert.equal(await captureField().innerText(), 'Hier für Erfassung klicken');

  // Typed before capture: not passed.
  await captureField().focus();
  await page.keyboard.press('KeyX');

  await captureField().click();
  assert.match(await captureField().innerText(), /^Erfassung aktiv/);
  assert.match(await captureField().getAttribute('class'), /bg-stone-400/);
  await page.keyboard.press('KeyA');
  // Newest on top, once the lines have slid into place (on a busy machine
  // the new line may still be on its way when both first exist).
  await until(async () => JSON.stringify(await history()) === JSON.stringify(['↑ A', '↓ A']), 'the history, newest on top');
  await page.keyboard.press('Shift+KeyA');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Escape');
  assert.equal(await captureField().evaluate((field) => field === document.activeElement), true, 'Tab kept the focus');
  assert.equal(await dialog().count(), 1, 'Escape kept the dialog open');
  await page.keyboard.down('KeyA');
  await page.keyboard.down('KeyB');
  await dialog().getByText('Tastatur-Eingaben durchgeben').click();
  assert.equal(await captureField().innerText().then((text) => text.split('\n')[0]), 'Hier für Erfassung klicken');
  // Every line goes 1.5 s after it came.
  await until(async () => (await history()).length === 0, 'the history to empty', 5000);

  const key = (name, action) => ({ inputs: [{ key: name, action }] });
  const expected = [
    key('VK_A', 'press'),
    key('VK_A', 'release'),
    key('VK_A', 'press'),
    key('VK_A', 'release'),
    key('VK_TAB', 'press'),
    key('VK_TAB', 'release'),
    key('VK_ESC', 'press'),
    key('VK_ESC', 'release'),
    key('VK_A', 'press'),
    key('VK_B', 'press'),
    {
      inputs: [
        { key: 'VK_B', action: 'release' },
        { key: 'VK_A', action: 'release' },
      ],
    },
  ];
  for (const bodies of await bothReceived('/api/keyboardInput', expected.length)) assert.deepEqual(bodies, expected);
  await page.keyboard.up('KeyB');
  await page.keyboard.up('KeyA');

  // Inactive again: Escape closes the dialog.
  await page.keyboard.press('Escape');
  await until(async () => (await dialog().count()) === 0, 'the dialog to close by Escape');
});

test('"Fertig" ends capture with an empty release list before the dialog closes', async () => {
  await resetLogs();
  await panelButton('Tastatur-Eingaben durchgeben').click();
  await captureField().click();
  await dialog().getByRole('button', { name: 'Fertig' }).click();
  for (const bodies of await bothReceived('/api/keyboardInput', 1)) assert.deepEqual(bodies, [{ inputs: [] }]);
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
});

test('a display that hangs while keys are typed gets every key it may hold released once it answers again', async () => {
  await select('Foyer', 'Saal');
  await resetLogs();
  await panelButton('Tastatur-Eingaben durchgeben').click();
  await captureField().click();
  let stopped = false;
  try {
    process.kill(-saal.pid, 'SIGSTOP');
    stopped = true;
    // One key a second: the first press reaches Saal's socket and waits there.
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('KeyA');
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  } finally {
    if (stopped) process.kill(-saal.pid, 'SIGCONT');
  }
  const events = async (sim) => (await received(sim, '/api/keyboardInput')).flatMap((body) => body.inputs);
  await until(async () => (await events(saal)).some((input) => input.action === 'press'), 'the late press at Saal');
  // Whatever arrived late, a release of A comes after the last press of A.
  await until(async () => {
    const inputs = (await events(saal)).filter((input) => input.key === 'VK_A');
    return inputs.length > 0 && inputs.at(-1).action === 'release';
  }, 'the release after the late press', 10000);
  // Foyer answered all along and got every key, pressed and released.
  const foyerInputs = (await events(foyer)).map((input) => `${input.action} ${input.key}`);
  assert.deepEqual(foyerInputs, Array.from({ length: 5 }, () => ['press VK_A', 'release VK_A']).flat());
  await dialog().getByRole('button', { name: 'Fertig' }).click();
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
});

test('the shell dialog runs a command on every reachable display and lists output and exit codes in display order', async () => {
  await select('Foyer', 'Saal', 'Keller');
  await panelButton('Shell-Befehl ausführen').click();
  const field = dialog().getByLabel('Befehl');
  const results = () => dialog().getByTestId('shell-result');
  const shown = async () =>
    results().evaluateAll((sections) =>
      sections.map((section) => ({
        name: section.querySelector('span.font-bold').textContent,
        exit: section.querySelector('[data-testid="exit-code"]')?.textContent.trim(),
        exitClass: section.querySelector('[data-testid="exit-code"]')?.className,
        stdout: section.querySelector('[data-testid="stdout"]')?.textContent,
        stderr: section.querySelector('[data-testid="stderr"]')?.textContent,
      })),
    );

  await field.fill('ls');
  await field.press('Enter');
  await until(async () => (await dialog().getByTestId('exit-code').count()) === 2, 'both answers');
  assert.deepEqual(await shown(), [
    { name: 'Foyer', exit: 'Exit-Code 0', exitClass: 'text-green-400', stdout: 'Foyer-Plan.txt\nPlakat.png\n', stderr: undefined },
    { name: 'Saal', exit: 'Exit-Code 0', exitClass: 'text-green-400', stdout: 'Saal-Plan.txt\n', stderr: undefined },
  ]);

  await field.fill('echo partial; ls missing-file; exit 3');
  await dialog().getByRole('button', { name: 'Ausführen' }).click();
  await until(async () => (await dialog().getByTestId('stderr').count()) === 2, 'both failures');
  for (const result of await shown()) {
    assert.equal(result.exit, 'Exit-Code 3');
    assert.equal(result.exitClass, 'text-red-400');
    assert.equal(result.stdout, 'partial\n');
    assert.match(result.stderr, /missing-file/);
  }
  assert.deepEqual(await received(foyer, '/api/shellCommand').then((bodies) => bodies.at(-1)), {
    command: 'echo partial; ls missing-file; exit 3',
  });
  await dialog().locator('button:has(.lucide-x)').click();
  await until(async () => (await dialog().count()) === 0, 'the close button to close the dialog');
});

test('a failure toast names the display, says what failed in German and keeps the agent\'s words and the address below', async () => {
  await select('Foyer', 'Saal');
  await closeToasts();
  await saal.fault({ status: 500 });
  try {
    await panelButton('Blackout').click();
    await until(async () => (await toastTexts()).some((text) => text.startsWith('Saal: ')), "Saal's failure toast");
  } finally {
    await saal.fault();
  }
  const [toast] = (await toastTexts()).filter((text) => text.startsWith('Saal: '));
  const [title, ...details] = toast.split('\n').filter((line) => line.trim() !== '');
  assert.equal(title, 'Saal: Blackout ist fehlgeschlagen.');
  assert.deepEqual(details, ['simulated failure', 'Fehler 500 bei PATCH /api/showHTML', 'Bildschirm-IP: 127.0.0.3']);
  assert.ok(!(await toastTexts()).some((text) => text.startsWith('Foyer')), 'Foyer took it');
});

test('after an action the displays skipped as Offline get a calm note and those without answer an error, each named once', async () => {
  await closeToasts();
  await select('Foyer', 'Keller', 'Bühne');
  const toasts = page.getByTestId('notification').locator(':scope > div');
  const notices = () =>
    toasts.evaluateAll((elements) =>
      elements
        .map((element) => `${element.getAttribute('role')} ${element.innerText.trim()}`)
        .filter((text) => /Nicht erreicht|Übersprungen/.test(text)),
    );
  const expected = ['status Übersprungen (Offline): Keller', 'alert Nicht erreicht: Bühne\nKeine Antwort'];
  await resetLogs();
  await panelButton('Blackout').click();
  await until(async () => (await notices()).length === 2, 'the notices after Blackout');
  assert.deepEqual((await notices()).map((text) => text.replace(/\n+/g, '\n')), expected);
  assert.deepEqual(await received(foyer, '/api/showHTML'), [{ html: '<p></p>' }], 'Foyer answered and is not named');

  // A slide key is a press and a release: still one of each.
  await closeToasts();
  await titled('Nächste Folie (Pfeil nach Rechts)').click();
  await until(async () => (await notices()).length === 2, 'the notices after the slide key');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.deepEqual((await notices()).map((text) => text.replace(/\n+/g, '\n')), expected);
  await closeToasts();
});

test('"Blackout aufheben" shows the message or file shown before on the blanked displays, and says why when it can\'t', async () => {
  await select('Foyer', 'Saal');
  const undo = panelButton('Blackout aufheben');
  const hint = () => undo.locator('xpath=..').getAttribute('title');
  // Both are blank, but nothing was shown from here before.
  assert.equal(await disabled(undo), true);
  assert.match(await hint(), /kein Inhalt bekannt/);

  // A message on both, then a file on Foyer alone.
  await panelButton('Text anzeigen').click();
  await dialog().locator('.ProseMirror').click();
  await page.keyboard.type('Willkommen');
  await dialog().getByRole('button', { name: 'Text anzeigen', exact: true }).click();
  await until(async () => (await shown(saal))?.html?.startsWith('<p>Willkommen</p>'), 'the message on Saal');
  const message = (await shown(saal)).html;
  await page.keyboard.press('Escape');
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
  assert.equal(await disabled(undo), true, 'nothing blanked');
  assert.match(await hint(), /mit Blackout geschwärzt/);
  await select('Foyer');
  const poster = page.getByTestId('file-row').filter({ has: page.locator('span[title="Plakat.png"]') });
  await poster.locator('button').first().click();
  await until(async () => (await shown(foyer))?.kind === 'file', 'the file on Foyer');
  const file = await shown(foyer);

  await select('Foyer', 'Saal');
  await panelButton('Blackout').click();
  for (const sim of [foyer, saal]) await until(async () => (await shown(sim))?.html === '<p></p>', `${sim.name} blank`);
  await until(async () => !(await disabled(undo)), 'the undo button to be enabled');
  await undo.click();
  await until(async () => (await shown(foyer))?.kind === 'file', 'the file on Foyer again');
  assert.deepEqual(await shown(foyer), file);
  await until(async () => (await shown(saal))?.html === message, 'the message on Saal again');
  await until(async () => disabled(undo), 'nothing left to undo');
});

test('the shutdown dialog sends nothing unless confirmed, then halts the selected displays that are not Offline', async () => {
  await select('Foyer', 'Keller');
  await resetLogs();
  const shutdown = panelButton('PC herunterfahren');
  const closeBy = [
    ['Abbrechen', () => dialog().getByRole('button', { name: 'Abbrechen' }).click()],
    ['the close button', () => dialog().locator('button:has(.lucide-x)').click()],
    ['Escape', () => page.keyboard.press('Escape')],
    ['a click beside it', () => panel().locator('.backdrop-blur').click({ position: { x: 3, y: 3 } })],
  ];
  for (const [how, close] of closeBy) {
    await shutdown.click();
    await dialog().getByText('Bist du sicher, dass du alle ausgewählten Bildschirme herunterfahren möchtest?').waitFor();
    await close();
    await until(async () => (await dialog().count()) === 0, `${how} to close the dialog`);
  }
  // (Selecting lists folders through shell commands too.)
  const halts = async (sim) =>
    (await received(sim, '/api/shellCommand')).filter((body) => body.command === 'xfce4-session-logout --halt');
  assert.deepEqual(await halts(foyer), []);

  await shutdown.click();
  await dialog().getByRole('button', { name: 'Herunterfahren' }).click();
  await until(async () => (await dialog().count()) === 0, 'the dialog to close');
  await until(async () => !foyer.running(), 'Foyer to halt');
  await until(async () => (await cardStatus('Foyer').innerText()) === 'Lädt', 'Foyer Lädt');
  assert.equal(await cardStatus('Keller').innerText(), 'Offline');
  assert.deepEqual(await halts(saal), []);
});


// Foyer is halted by now: waking is meant for exactly such displays.
test('"PC hochfahren" sends one wake request per display with a MAC, offline ones too, and shows "Lädt"', async () => {
  const socket = dgram.createSocket('udp4');
  const packets = [];
  socket.on('message', (message) => packets.push(message.subarray(6, 12).toString('hex')));
  await new Promise((resolve) => socket.bind(7, '0.0.0.0', resolve));
  const requests = [];
  const onRequest = (request) => {
    if (request.url().includes('/api/wakeOnLan')) requests.push(request.postDataJSON());
  };
  page.on('request', onRequest);
  try {
    await select('Foyer', 'Saal', 'Keller');
    await panelButton('PC hochfahren').click();
    // Each wake request: one packet to port 7 and two repeats 0.5 s later.
    await until(async () => packets.length === 6, 'three magic packets per display');
    assert.deepEqual(requests.sort((a, b) => a.mac_address.localeCompare(b.mac_address)), [
      { mac_address: FOYER_MAC },
      { mac_address: KELLER_MAC },
    ]);
    assert.deepEqual(
      packets.sort(),
      [FOYER_MAC, FOYER_MAC, FOYER_MAC, KELLER_MAC, KELLER_MAC, KELLER_MAC].map((mac) => mac.replaceAll(':', '')),
    );
    await until(async () => (await cardStatus('Keller').innerText()) === 'Lädt', 'Keller Lädt');
    assert.equal(await cardStatus('Foyer').innerText(), 'Lädt');
    assert.equal(await cardStatus('Saal').innerText(), 'Online', 'no MAC address, no change');
  } finally {
    page.off('request', onRequest);
    socket.close();
  }
});
