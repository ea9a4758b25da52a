// Opening hours in the page, against the real controller and its schedule
// engine: named groups and a plan made in the dialogs survive a reload; an
// override asks how long, shows its end in the group header and reaches the
// controller; plans the controller refuses are said to be invalid; a closing
// the controller does against a simulated display is in the history, and
// that display's going offline raises no drop alert.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { startSimulator, startSystem, waitFor } from './lib/harness.mjs';

const systems = [];
after(async () => {
  for (const system of systems) await system.stop();
});

// A HOME whose storage document holds `document` before the controller starts.
function homeWith(document) {
  const home = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'wvq-e2e-hours-')), 'home');
  const dataDir = path.join(home, '.local/share/wvq-vexora/control');
  fs.mkdirSync(dataDir, { recursive: true });
  if (document) fs.writeFileSync(path.join(dataDir, 'storage.json'), JSON.stringify(document));
  return { home, storageFile: path.join(dataDir, 'storage.json') };
}

async function start(options) {
  const system = await startSystem(options);
  systems.push(system);
  system.page.setDefaultTimeout(20000);
  await system.page.getByText('Verbundene Bildschirme').waitFor();
  return system;
}

const until = (probe, describe, timeoutMs = 45000) => waitFor(probe, { timeoutMs, intervalMs: 200, describe: () => describe });

function readDocument(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

async function scheduleState() {
  const response = await fetch('http://127.0.0.1:8080/api/schedule', { headers: { Origin: 'http://localhost:8080' } });
  assert.equal(response.status, 200);
  return response.json();
}

const registry = (groups, displays) => ({ version: 1, groups, displays });
const foyer = { id: 'd1', name: 'Foyer', ip: '127.0.0.2', mac: null, group_id: 'g1', position: 0 };
const emptyWeek = { mon: [], tue: [], wed: [], thu: [], fri: [], sat: [], sun: [] };
const weekdayKeys = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'];

// Page helpers, for the page of the test at hand.
function pageHelpers(page) {
  const dialog = () => page.getByRole('dialog');
  // A group's section (the cards' own sections hold no group name).
  const groupBox = (name) =>
    page.getByTestId('display-list').locator('section').filter({ has: page.getByTestId('group-name').getByText(name, { exact: true }) });
  const groupMenu = async (name, entry) => {
    await groupBox(name).getByTitle('Gruppenmenü').click();
    await page.getByRole('button', { name: entry, exact: true }).click();
  };
  const listMenu = async (entry) => {
    await page.getByTitle('Gruppen und Zeitpläne').click();
    await page.getByRole('button', { name: entry, exact: true }).click();
  };
  const groupNames = () => page.getByTestId('group-name').allInnerTexts();
  const cards = () => page.getByTestId('display-list').getByTestId('display');
  const card = (name) => cards().filter({ has: page.locator('span.font-bold', { hasText: new RegExp(`^${name}$`) }) });
  const cardStatus = (name) => card(name).locator('span.font-bold + span');
  const toastTexts = () => page.getByTestId('notification').locator(':scope > div').allInnerTexts();
  return { dialog, groupBox, groupMenu, listMenu, groupNames, card, cardStatus, toastTexts };
}

test('groups are named and planned in the dialogs, checked, and both come back after a reload', async () => {
  const { home, storageFile } = homeWith({ registry: registry([{ id: 'g1', position: 0 }], [foyer]) });
  const system = await start({ home, displays: [{ address: '127.0.0.2' }] });
  const page = system.page;
  const { dialog, groupBox, groupMenu, listMenu, groupNames } = pageHelpers(page);

  await until(async () => (await groupNames()).join() === 'Gruppe 1', 'the unnamed group');
  await groupMenu('Gruppe 1', 'Gruppe umbenennen');
  await dialog().getByRole('textbox').fill('');
  await dialog().getByText('Ungültige Länge').waitFor();
  await dialog().getByRole('textbox').fill('Eingang');
  await dialog().getByRole('button', { name: 'Speichern' }).click();

  // Foyer has no MAC: shut down at closing, it would never be woken.
  await groupMenu('Eingang', 'Zeitplan');
  const macNotice = dialog().getByTestId('no-mac-notice');
  assert.equal(await macNotice.innerText(), 'Ohne MAC-Adresse, werden morgens nicht geweckt: Foyer');
  await dialog().getByTestId('closing-action').selectOption({ label: 'Blackout' });
  await macNotice.waitFor({ state: 'detached' });
  await dialog().getByRole('button', { name: 'Abbrechen' }).click();

  // A fresh dialog shows no verdict before anything is typed.
  await listMenu('Neue Gruppe');
  await dialog().getByRole('textbox').waitFor();
  assert.equal(await dialog().getByText('Ungültige Länge').count(), 0, 'a fresh name field is judged');
  await dialog().getByRole('textbox').fill('Eingang');
  await dialog().getByText('Name bereits verwendet').waitFor();
  await dialog().getByRole('textbox').fill('Saal');
  await dialog().getByRole('button', { name: 'Gruppe anlegen' }).click();
  await until(async () => (await groupNames()).join() === 'Eingang,Saal', 'both named groups');
  await groupBox('Saal').getByText('Leere Gruppe – Bildschirme hierher ziehen').waitFor();

  // The controller runs with its window: the dialog says plans need it.
  await groupMenu('Saal', 'Zeitplan');
  const plan = dialog().getByTestId('schedule-dialog');
  await plan.getByTestId('service-notice').getByText('Opening hours and the service mode').waitFor();
  const save = dialog().getByRole('button', { name: 'Speichern' });

  // Monday: a second window overlapping the first is refused, then moved.
  const monday = plan.getByTestId('day-mon');
  await monday.getByTestId('add-window').click();
  await monday.getByTestId('from').nth(1).selectOption('17:00');
  await monday.getByTestId('to').nth(1).selectOption('20:00');
  await monday.getByText('Zeitfenster überschneiden sich').waitFor();
  assert.equal(await save.isEnabled(), false);
  await monday.getByTestId('from').nth(1).selectOption('19:00');
  await monday.getByTestId('to').nth(1).selectOption('18:00');
  await monday.getByText('Ende liegt vor dem Beginn').waitFor();
  await monday.getByTestId('to').nth(1).selectOption('24:00');
  await until(async () => (await monday.getByTestId('problem').count()) === 0, 'Monday to be valid');

  // An exception whose range ends before it starts is refused.
  // A new exception says nothing until something is entered in it, or the
  // disabled "Speichern" is pressed.
  await plan.getByTestId('add-exception').click();
  const exception = plan.getByTestId('exception').first();
  assert.equal(await exception.getByTestId('problem').count(), 0, 'a fresh exception is judged');
  assert.equal(await save.isEnabled(), false);
  await save.click({ force: true });
  await exception.getByTestId('problem').waitFor();
  await exception.getByTestId('exception-from').fill('2026-12-24');
  await exception.getByTestId('exception-to').fill('2026-12-20');
  await exception.getByTestId('exception-label').fill('Weihnachten');
  await exception.getByText('Enddatum liegt vor dem Beginn').waitFor();
  assert.equal(await save.isEnabled(), false);
  await exception.getByTestId('exception-to').fill('2026-12-26');
  // A second exception sharing a date with it is refused, naming both.
  await plan.getByTestId('add-exception').click();
  const second = plan.getByTestId('exception').nth(1);
  await second.getByTestId('exception-from').fill('2026-12-26');
  await second.getByTestId('exception-to').fill('2027-01-06');
  await second.getByTestId('exception-label').fill('Betriebsferien');
  await plan.getByText('Ausnahmen überschneiden sich: Weihnachten, Betriebsferien').waitFor();
  assert.equal(await save.isEnabled(), false);
  await second.getByTitle('Ausnahme entfernen').click();
  await plan.getByText('Ausnahmen überschneiden sich').waitFor({ state: 'detached' });
  await plan.getByTestId('closing-action').selectOption({ label: 'Blackout' });
  await plan.getByTestId('wake-lead').fill('20');
  await until(() => save.isEnabled(), 'the plan to be valid');
  await save.click();

  const saved = await until(() => {
    const document = readDocument(storageFile);
    return document?.schedules?.plans?.length === 1 ? document : null;
  }, 'the plan in storage.json');
  const saal = saved.registry.groups.find((group) => group.name === 'Saal');
  assert.deepEqual(saved.registry.groups.map((group) => group.name), ['Eingang', 'Saal']);
  assert.deepEqual(saved.schedules.plans[0], {
    group_id: saal.id,
    enabled: true,
    week: {
      mon: [['09:00', '18:00'], ['19:00', '24:00']],
      tue: [['09:00', '18:00']],
      wed: [['09:00', '18:00']],
      thu: [['09:00', '18:00']],
      fri: [['09:00', '18:00']],
      sat: [],
      sun: [],
    },
    exceptions: [{ from: '2026-12-24', to: '2026-12-26', hours: [], label: 'Weihnachten' }],
    wake_lead_minutes: 20,
    closing_action: 'blackout',
  });
  // The controller took it: the group is listed with a state.
  await until(async () => (await scheduleState()).groups.some((group) => group.group_id === saal.id), 'the plan at the controller');
  await until(async () => /^(Geöffnet|Geschlossen|Ausnahme)/.test(await groupBox('Saal').getByTestId('group-state').innerText()), 'the state line');

  await page.reload();
  await until(async () => (await groupNames()).join() === 'Eingang,Saal', 'the names after the reload');
  await groupMenu('Saal', 'Zeitplan');
  assert.equal(await plan.getByTestId('closing-action').inputValue(), 'blackout');
  assert.equal(await plan.getByTestId('wake-lead').inputValue(), '20');
  assert.equal(await plan.getByTestId('day-mon').getByTestId('to').nth(1).inputValue(), '24:00');
  assert.equal(await plan.getByTestId('exception-label').inputValue(), 'Weihnachten');
  await dialog().getByRole('button', { name: 'Abbrechen' }).click();

  // Deleting the empty group takes its plan along.
  await groupMenu('Saal', 'Gruppe löschen');
  await until(() => readDocument(storageFile)?.schedules?.plans?.length === 0, 'the plan gone with its group');
  assert.deepEqual((await groupNames()), ['Eingang']);
  await system.stop();
});

test('an override asks how long, reaches the controller, shows its end, and ends with "Zeitplan fortsetzen"', async () => {
  // Closed all week but for one window two days ahead: the next change is its opening.
  const day = weekdayKeys[(new Date().getDay() + 2) % 7];
  const document = {
    registry: registry([{ id: 'g1', position: 0, name: 'Foyer' }], [foyer]),
    schedules: {
      version: 1,
      plans: [{ group_id: 'g1', enabled: true, week: { ...emptyWeek, [day]: [['10:00', '11:00']] }, exceptions: [], wake_lead_minutes: 10, closing_action: 'shutdown' }],
      overrides: [],
    },
  };
  const { home, storageFile } = homeWith(document);
  const system = await start({ home, displays: [{ address: '127.0.0.2' }] });
  const page = system.page;
  const { dialog, groupBox, groupMenu } = pageHelpers(page);
  const header = groupBox('Foyer');
  const stateText = () => header.getByTestId('group-state').innerText();
  const mark = header.getByTestId('override-mark');
  const clockOf = (iso) => {
    const date = new Date(iso);
    return `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
  };
  const storedOverrides = () => readDocument(storageFile)?.schedules?.overrides ?? [];

  // The header says what comes next: the wake ahead of the opening.
  await until(async () => /^Geschlossen · Wecken \S+ 09:50, öffnet 10:00$/.test(await stateText()), 'the wake and opening in the header');
  const before = (await scheduleState()).groups[0];
  assert.equal(before.override, null);
  const planChange = before.plan_next_change ?? before.next_change;

  // "Jetzt öffnen" asks how long: until the plan's next change.
  await groupMenu('Foyer', 'Jetzt öffnen');
  await dialog().getByText('für 4 Stunden').waitFor();
  await dialog().getByRole('button', { name: /^bis zum nächsten Planwechsel \(\S+ 10:00\)$/ }).click();
  await until(async () => (await scheduleState()).groups[0]?.override?.state === 'open', 'the override at the controller');
  const held = (await scheduleState()).groups[0];
  assert.equal(held.state, 'open');
  assert.equal(held.reason, 'override');
  assert.equal(Date.parse(held.override.until), Date.parse(planChange));
  assert.deepEqual(storedOverrides(), [{ group_id: 'g1', state: 'open', until: planChange }]);
  await until(async () => /^Von Hand bis \S+ 10:00$/.test(await mark.innerText()), 'the end on the marker');
  // Held open into the plan's own window, it stays open to that window's end.
  await until(async () => /^Geöffnet bis \S+ (10|11):00 · dann Herunterfahren$/.test(await stateText()), 'the open state in the header');

  // "Jetzt schließen" for two hours from now.
  await groupMenu('Foyer', 'Jetzt schließen');
  const asked = Date.now();
  await dialog().getByRole('button', { name: 'für 2 Stunden', exact: true }).click();
  await until(async () => (await scheduleState()).groups[0]?.override?.state === 'closed', 'the closing override at the controller');
  const closedUntil = Date.parse((await scheduleState()).groups[0].override.until);
  assert.ok(Math.abs(closedUntil - (asked + 2 * 3600_000)) < 60_000, new Date(closedUntil).toISOString());
  await until(async () => new RegExp(`^Von Hand bis (\\S+ )?${clockOf(closedUntil)}$`).test(await mark.innerText()), 'the two hours on the marker');

  // "Jetzt öffnen" until a time of day: 23:59 is still ahead today, or tomorrow.
  await groupMenu('Foyer', 'Jetzt öffnen');
  await dialog().getByTestId('override-time').fill('23:59');
  await dialog().getByRole('button', { name: 'Übernehmen' }).click();
  await until(async () => (await scheduleState()).groups[0]?.override?.state === 'open', 'the timed override at the controller');
  const openUntil = new Date((await scheduleState()).groups[0].override.until);
  assert.equal(clockOf(openUntil), '23:59');
  assert.ok(openUntil.getTime() > Date.now() && openUntil.getTime() - Date.now() <= 24 * 3600_000, openUntil.toISOString());
  assert.equal(storedOverrides().length, 1);
  await until(async () => /^Von Hand bis (\S+ )?23:59$/.test(await mark.innerText()), 'the time of day on the marker');

  await groupMenu('Foyer', 'Zeitplan fortsetzen');
  await until(async () => (await scheduleState()).groups[0]?.override === null, 'the override gone at the controller');
  await mark.waitFor({ state: 'detached' });
  assert.deepEqual(storedOverrides(), []);
  await system.stop();
});

test('stored plans the controller refuses are said to be invalid, over the list and in every header', async () => {
  const plan = { group_id: 'g1', enabled: true, week: emptyWeek, exceptions: [], wake_lead_minutes: 0, closing_action: 'none' };
  const { home } = homeWith({
    registry: registry([{ id: 'g1', position: 0, name: 'Foyer' }], [foyer]),
    schedules: { version: 1, plans: [plan, plan], overrides: [] },
  });
  const system = await start({ home, displays: [{ address: '127.0.0.2' }] });
  const { groupBox } = pageHelpers(system.page);
  const warning = system.page.getByTestId('plans-invalid');
  await warning.waitFor();
  assert.equal(await warning.innerText(), 'Die gespeicherten Zeitpläne sind ungültig: es gilt keiner.');
  await until(async () => (await groupBox('Foyer').getByTestId('group-state').innerText()) === 'Zeitplan ungültig', 'the header');
  await system.stop();
});

test('a closing by the plan is in the history, and the display going offline raises no drop alert', async () => {
  // The controller's clock runs a little ahead so that a window ends at a
  // whole minute 40 s after the start; the page keeps the real time.
  const lead = 40_000;
  const now = Date.now();
  const closing = Math.ceil((now + lead) / 60_000) * 60_000;
  const offsetSeconds = Math.round((closing - lead - now) / 1000);
  const end = new Date(closing);
  const hhmm = `${String(end.getUTCHours()).padStart(2, '0')}:${String(end.getUTCMinutes()).padStart(2, '0')}`;
  // A closing at midnight ends the day before at "24:00".
  const day = hhmm === '00:00' ? weekdayKeys[(end.getUTCDay() + 6) % 7] : weekdayKeys[end.getUTCDay()];
  const document = {
    registry: registry([{ id: 'g1', position: 0, name: 'Foyer' }], [foyer]),
    schedules: {
      version: 1,
      plans: [{ group_id: 'g1', enabled: true, week: { ...emptyWeek, [day]: [['00:00', hhmm === '00:00' ? '24:00' : hhmm]] }, exceptions: [], wake_lead_minutes: 0, closing_action: 'shutdown' }],
      overrides: [],
    },
  };
  const { home } = homeWith(document);
  const system = await start({
    home,
    displays: [{ address: '127.0.0.2' }],
    launch: { env: { TZ: 'UTC', WVQ_TEST_CLOCK_OFFSET_SECONDS: String(offsetSeconds) } },
  });
  const page = system.page;
  const { dialog, listMenu, card, cardStatus, toastTexts } = pageHelpers(page);
  const [sim] = system.sims;

  await until(async () => (await cardStatus('Foyer').innerText()) === 'Online', 'Foyer Online');
  await until(() => !sim.running(), 'the display to halt', 120_000);
  // The next pass finds it gone: the card says why, and nobody is alarmed.
  await card('Foyer').getByTestId('schedule-closed-mark').getByText('Nach Zeitplan heruntergefahren').waitFor({ timeout: 60_000 });
  await until(async () => (await cardStatus('Foyer').innerText()) !== 'Online', 'Foyer offline in the page', 60_000);
  // A drop would be reported at the end of the pass that stored the state.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  assert.equal(await card('Foyer').getByTestId('drop-mark').count(), 0);
  assert.ok(!(await toastTexts()).some((text) => text.includes('Foyer')), String(await toastTexts()));

  await listMenu('Verlauf');
  const entries = dialog().getByTestId('history-entry');
  await until(async () => (await entries.allInnerTexts()).some((text) => /Foyer\s+Herunterfahren\s+Foyer\s+(erledigt|gesendet)/.test(text)), 'the shutdown in the history');
  await system.stop();
});
