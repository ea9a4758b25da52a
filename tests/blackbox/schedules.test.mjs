// Opening hours run by the controller itself: closing at the end of a
// window, waking at start, restarts, a broken member, the service mode and a
// second start. The controller's clock is moved by the test-only setting
// WVQ_TEST_CLOCK_OFFSET_SECONDS so that a window closes seconds after start.

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';

import { makeTempDir, request, startController } from './lib/controller.mjs';
import { startSimulator } from '../../sim/testing/agent_sim.mjs';

const ZONE = 'Europe/Berlin';
const SHUTDOWN_COMMAND = 'xfce4-session-logout --halt';
const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));


// The controller's environment for a clock that reads `localIso` now.
function clockAt(localIso) {
  return {
    TZ: ZONE,
    WVQ_TEST_CLOCK_OFFSET_SECONDS: String(Math.round((Date.parse(localIso) - Date.now()) / 1000)),
  };
}

const MONDAY_HOURS = { mon: [['08:00', '18:00']], tue: [], wed: [], thu: [], fri: [], sat: [], sun: [] };

function documentWith({ displays, schedules }) {
  return {
    registry: {
      version: 1,
      groups: [{ id: 'g1', position: 0, name: 'Foyer' }],
      displays: displays.map((display, position) => ({ name: display.id, mac: null, group_id: 'g1', position, ...display })),
    },
    schedules,
  };
}

function plan(overrides = {}) {
  return {
    group_id: 'g1',
    enabled: true,
    week: MONDAY_HOURS,
    exceptions: [],
    wake_lead_minutes: 0,
    closing_action: 'shutdown',
    ...overrides,
  };
}

function homeWith(document, files = {}) {
  const home = path.join(makeTempDir(), 'home');
  const dataDir = path.join(home, '.local/share/wvq-vexora/control');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'storage.json'), JSON.stringify(document));
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(dataDir, name), content);
  return { home, dataDir };
}

// Started for test `t` and stopped when it ends.
async function start(t, options) {
  const controller = await startController(options);
  t.after(() => controller.stop());
  return controller;
}

async function simulator(t, address) {
  const sim = await startSimulator({ address });
  t.after(() => sim.stop());
  return sim;
}

async function schedule() {
  const response = await request('GET', '/api/schedule', { headers: { Origin: 'http://localhost:8080' } });
  assert.equal(response.status, 200);
  return JSON.parse(response.text);
}

async function until(check, what, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await settle(50);
  }
}

const pick = (group) => [group.state, group.reason, group.next_change];

// The one group's status, once the controller has read the plans after its start.
async function firstGroup() {
  await until(async () => (await schedule()).groups.length === 1, 'the plans read', 3000);
  return (await schedule()).groups[0];
}

const shutdownsIn = async (sim) => (await sim.log()).filter((entry) => entry.body?.command === SHUTDOWN_COMMAND);

test('a window that closes after the start: the display gets the shutdown, the history names it, a restart does not repeat it', async (t) => {
  const sim = await simulator(t, '127.0.0.2');
  const { home, dataDir } = homeWith(documentWith({ displays: [{ id: 'd1', ip: '127.0.0.2' }], schedules: { version: 1, plans: [plan()], overrides: [] } }));
  const controller = await start(t, { home, env: clockAt('2026-12-14T17:59:54+01:00') });

  const before = await schedule();
  assert.equal(before.service, false);
  assert.equal(before.plans_valid, true);
  assert.deepEqual(before.groups, [
    {
      group_id: 'g1',
      state: 'open',
      since: '2026-12-14T08:00:00+01:00',
      next_change: '2026-12-14T18:00:00+01:00',
      plan_next_change: '2026-12-14T18:00:00+01:00',
      next_action: 'shutdown',
      reason: 'week',
      exception_label: null,
      override: null,
    },
  ]);

  const closingMinute = Date.now() + 6000;
  const { code } = await Promise.race([sim.exited, settle(15000).then(() => ({ code: 'still running' }))]);
  assert.equal(code, 0, 'the simulated display halted');
  assert.ok(Date.now() - closingMinute < 2000, `shutdown ${Date.now() - closingMinute} ms after the closing minute`);

  const after = await schedule();
  assert.equal(after.groups[0].state, 'closed');
  assert.equal(after.groups[0].next_change, '2026-12-21T08:00:00+01:00');
  assert.equal(after.groups[0].next_action, 'wake');
  assert.equal(after.log.length, 1);
  assert.deepEqual({ ...after.log[0], time: undefined }, { time: undefined, group_id: 'g1', display_id: 'd1', action: 'shutdown', result: 'done', detail: '' });
  assert.match(after.log[0].time, /^2026-12-14T18:00:0\d\+01:00$/);
  const history = fs.readFileSync(path.join(dataDir, 'schedule-log.jsonl'), 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  assert.deepEqual(history, after.log);
  const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'schedule-state.json'), 'utf8'));
  assert.equal(state.groups.g1.state, 'closed');

  // Restarted five minutes after the closing, with the display up again.
  await controller.stop();
  const again = await simulator(t, '127.0.0.2');
  await start(t, { home, env: clockAt('2026-12-14T18:05:00+01:00') });
  await settle(3000);
  assert.deepEqual(await shutdownsIn(again), [], 'no second shutdown');
  assert.equal((await schedule()).log.length, 1);
});

// Whatever answers on a display's address at closing (a device that took the
// address of a PC that is off) sends a reply whose chunk-size line never
// ends, as fast as it is taken, for up to 20 s and 512 MB.
function startFloodAgent(address) {
  const connections = [];
  const server = net.createServer((socket) => {
    connections.push(socket);
    socket.on('error', () => {});
    let request = '';
    socket.on('data', (data) => {
      request += data.toString('latin1');
      if (!request.includes('}') || socket.flooding) return;
      socket.flooding = true;
      socket.write('HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;ext=');
      const chunk = Buffer.alloc(256 * 1024, 'x');
      const stopAt = Date.now() + 20000;
      let sent = 0;
      const pump = () => {
        if (socket.destroyed || Date.now() > stopAt || sent >= 512 * 1048576) return socket.destroy();
        sent += chunk.length;
        if (socket.write(chunk)) setImmediate(pump);
        else socket.once('drain', pump);
      };
      pump();
    });
  });
  return new Promise((resolve) =>
    server.listen(1323, address, () =>
      resolve({
        connections,
        stop: () => {
          for (const socket of connections) socket.destroy();
          return new Promise((done) => server.close(done));
        },
      }),
    ),
  );
}

const peakMemoryKb = (pid) => Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

test('the plan\'s own next change is reported beside the one an override makes, and null when none comes within 14 days', async (t) => {
  const displays = [{ id: 'd1', ip: '127.0.0.5' }];
  const closedByHand = { group_id: 'g1', state: 'closed', until: '2026-12-21T18:00:00+01:00' };
  const { home } = homeWith(documentWith({ displays, schedules: { version: 1, plans: [plan({ closing_action: 'none' })], overrides: [closedByHand] } }));
  await start(t, { home, env: clockAt('2026-12-14T10:00:00+01:00') });
  let group = await firstGroup();
  assert.deepEqual([group.state, group.reason, group.next_change, group.plan_next_change],
    // Closed by hand: the plan turns closed at 18:00, which ends the override.
    ['closed', 'override', '2026-12-21T08:00:00+01:00', '2026-12-14T18:00:00+01:00']);

  const post = (document) =>
    request('POST', '/api/storage', {
      headers: { 'Content-Type': 'application/json', Origin: 'http://localhost:8080' },
      body: JSON.stringify(document),
    });
  const farAway = { ...MONDAY_HOURS, mon: [] };
  const exceptions = [{ from: '2026-12-29', to: '2026-12-29', hours: [['08:00', '09:00']], label: 'Inventur' }];
  const plans = [plan({ week: farAway, exceptions, closing_action: 'none' })];
  assert.equal((await post(documentWith({ displays, schedules: { version: 1, plans, overrides: [] } }))).status, 200);
  await until(async () => (await schedule()).groups[0].next_change === '2026-12-29T08:00:00+01:00', 'the new plan', 3000);
  [group] = (await schedule()).groups;
  assert.equal(group.plan_next_change, null, '15 days ahead is beyond the reach');
});

test('an override the plan has ended stays ended after a restart', async (t) => {
  const displays = [{ id: 'd1', ip: '127.0.0.5' }];
  // Opened by hand at 07:00 until 20:00: the plan's opening at 08:00 ends it.
  const openedEarly = { group_id: 'g1', state: 'open', until: '2026-12-14T20:00:00+01:00' };
  const { home } = homeWith(documentWith({ displays, schedules: { version: 1, plans: [plan({ closing_action: 'none' })], overrides: [openedEarly] } }));
  const first = await start(t, { home, env: clockAt('2026-12-14T07:00:00+01:00') });
  assert.deepEqual(pick(await firstGroup()), ['open', 'override', '2026-12-14T18:00:00+01:00']);
  await first.stop();

  await start(t, { home, env: clockAt('2026-12-14T18:30:00+01:00') });
  assert.deepEqual(pick(await firstGroup()), ['closed', 'week', '2026-12-21T08:00:00+01:00']);
});

test('a reply that never ends at closing: the controller reads at most its caps, gives up at its deadline, and does not record it as done', async (t) => {
  const flood = await startFloodAgent('127.0.0.2');
  t.after(() => flood.stop());
  const { home } = homeWith(documentWith({ displays: [{ id: 'd1', ip: '127.0.0.2' }], schedules: { version: 1, plans: [plan()], overrides: [] } }));
  const controller = await start(t, { home, env: clockAt('2026-12-14T17:59:57+01:00') });
  const before = peakMemoryKb(controller.child.pid);
  await until(() => flood.connections.length > 0, 'the closing to reach the display', 10000);
  const asked = Date.now();
  // The agent client's whole budget is 5 s, bytes flowing or not.
  await until(() => flood.connections.every((socket) => socket.destroyed), 'the controller to give up', 8000);
  const gaveUpAfter = Date.now() - asked;
  const grownKb = peakMemoryKb(controller.child.pid) - before;
  t.diagnostic(`peak memory ${before} KB before the closing, grown by ${grownKb} KB under the flood; gave up after ${gaveUpAfter} ms`);
  assert.ok(grownKb < 16 * 1024, `peak memory grew by ${grownKb} KB`);
  assert.ok(gaveUpAfter < 6000, `gave up after ${gaveUpAfter} ms`);
  assert.deepEqual((await schedule()).log, []);
});

test('a closing of 120 displays runs on a few workers, not a thread per display, and records every display', async (t) => {
  // One stand-in agent for every loopback address, slow enough that a thread
  // per display would have them all waiting at once.
  let asked = 0;
  const agent = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      asked += 1;
      setTimeout(() => res.writeHead(200, { 'Content-Type': 'application/json' }).end('{}'), 300);
    });
  });
  await new Promise((resolve) => agent.listen(1323, '0.0.0.0', resolve));
  t.after(() => new Promise((resolve) => agent.close(resolve)));
  const displays = Array.from({ length: 120 }, (_, i) => ({ id: `d${i}`, ip: `127.0.0.${i + 2}` }));
  const { home } = homeWith(documentWith({ displays, schedules: { version: 1, plans: [plan({ closing_action: 'blackout' })], overrides: [] } }));
  const controller = await start(t, { home, env: clockAt('2026-12-14T17:59:57+01:00') });
  const threads = () => Number(/Threads:\s+(\d+)/.exec(fs.readFileSync(`/proc/${controller.child.pid}/status`, 'utf8'))[1]);
  const idle = threads();
  let most = idle;
  await until(async () => {
    most = Math.max(most, threads());
    return (await schedule()).log.length === 120;
  }, 'every display recorded', 30000);
  t.diagnostic(`threads: ${idle} before the closing, ${most} at most during it; ${asked} requests`);
  assert.ok(most - idle <= 20, `${most} threads at most, ${idle} before`);
  const log = (await schedule()).log;
  assert.deepEqual(new Set(log.map((entry) => entry.display_id)), new Set(displays.map((display) => display.id)));
  assert.ok(log.every((entry) => entry.action === 'blackout' && entry.result === 'done'));
});

test('a closing missed while the controller was down: done within 20 minutes, later recorded as skipped', async (t) => {
  const displays = [{ id: 'd1', ip: '127.0.0.3' }];
  const schedules = { version: 1, plans: [plan()], overrides: [] };
  const wasOpen = JSON.stringify({ version: 1, groups: { g1: { state: 'open', at: '2026-12-14T08:00:00+01:00' } } });

  const late = await simulator(t, '127.0.0.3');
  const first = homeWith(documentWith({ displays, schedules }), { 'schedule-state.json': wasOpen });
  const controller = await start(t, { home: first.home, env: clockAt('2026-12-14T18:25:00+01:00') });
  await until(async () => (await schedule()).log.length === 1, 'the skipped entry', 5000);
  const [entry] = (await schedule()).log;
  assert.deepEqual([entry.display_id, entry.action, entry.result], ['d1', 'shutdown', 'skipped']);
  assert.deepEqual(await shutdownsIn(late), []);
  await controller.stop();

  const second = homeWith(documentWith({ displays, schedules }), { 'schedule-state.json': wasOpen });
  await start(t, { home: second.home, env: clockAt('2026-12-14T18:15:00+01:00') });
  const { code } = await Promise.race([late.exited, settle(8000).then(() => ({ code: 'still running' }))]);
  assert.equal(code, 0, 'shut down 15 minutes late');
  // The simulator may end before the controller has recorded its reply.
  await until(async () => (await schedule()).log.length === 1, 'the done entry', 5000);
  assert.equal((await schedule()).log[0].result, 'done');
});

test('a group open at start wakes its offline display, and wakes it again', async (t) => {
  const packets = [];
  const listener = dgram.createSocket('udp4');
  listener.on('message', (message) => packets.push(message.subarray(6, 12).toString('hex')));
  await new Promise((resolve) => listener.bind(9, '0.0.0.0', resolve));
  t.after(() => listener.close());

  const displays = [
    { id: 'd1', ip: '127.0.0.200', mac: 'D4:81:A6:C4:BF:3F' },
    { id: 'd2', ip: '127.0.0.201' }, // no MAC: nothing to wake
  ];
  const { home } = homeWith(documentWith({ displays, schedules: { version: 1, plans: [plan()], overrides: [] } }));
  await start(t, { home, env: clockAt('2026-12-14T10:00:00+01:00') });

  await until(async () => packets.length >= 3, 'the first wake and its repeats', 5000);
  assert.deepEqual([...new Set(packets)], ['d481a6c4bf3f']);
  const log = (await schedule()).log;
  assert.deepEqual(log.map((e) => [e.display_id, e.action, e.result]), [['d1', 'wake', 'sent']]);
  await until(async () => packets.length >= 6, 'the wake again at +20 s', 25000);
});

test('down across a closing, started the next morning inside the open window: the missed opening wakes now; an older state file without "since" wakes nothing, as before', async (t) => {
  const displays = [{ id: 'd1', ip: '127.0.0.200', mac: 'D4:81:A6:C4:BF:3F' }];
  const week = { ...MONDAY_HOURS, tue: [['08:00', '18:00']] };
  const schedules = { version: 1, plans: [plan({ week })], overrides: [] };
  const openedMonday = (since) => JSON.stringify({ version: 1, groups: { g1: { state: 'open', at: '2026-12-14T08:00:00+01:00', ...since } } });

  const older = homeWith(documentWith({ displays, schedules }), { 'schedule-state.json': openedMonday({}) });
  const first = await start(t, { home: older.home, env: clockAt('2026-12-15T10:00:00+01:00') });
  await settle(1500);
  assert.deepEqual((await schedule()).log, []);
  await first.stop();

  const { home, dataDir } = homeWith(documentWith({ displays, schedules }), { 'schedule-state.json': openedMonday({ since: '2026-12-14T08:00:00+01:00' }) });
  await start(t, { home, env: clockAt('2026-12-15T10:00:00+01:00') });
  await until(async () => (await schedule()).log.length === 1, 'the wake', 5000);
  assert.deepEqual((await schedule()).log.map((e) => [e.display_id, e.action, e.result]), [['d1', 'wake', 'sent']]);
  const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'schedule-state.json'), 'utf8'));
  assert.deepEqual([state.groups.g1.state, state.groups.g1.since], ['open', '2026-12-15T08:00:00+01:00']);
});

test('a first start shortly before a closing wakes nothing when less than the wake lead + 10 min remain, and says so', async (t) => {
  const displays = [{ id: 'd1', ip: '127.0.0.200', mac: 'D4:81:A6:C4:BF:3F' }];
  const schedules = { version: 1, plans: [plan({ wake_lead_minutes: 5 })], overrides: [] };
  for (const [now, result] of [['2026-12-14T17:46:00+01:00', 'skipped'], ['2026-12-14T17:44:00+01:00', 'sent']]) {
    const { home } = homeWith(documentWith({ displays, schedules }));
    const controller = await start(t, { home, env: clockAt(now) });
    await until(async () => (await schedule()).log.length === 1, 'the history entry', 5000);
    assert.deepEqual((await schedule()).log.map((e) => [e.display_id, e.action, e.result]), [['d1', 'wake', result]], now);
    await controller.stop();
  }
});

test('a first wake that cannot be sent is tried again like one not answered: the display that comes up is recorded online', async (t) => {
  // A hardware address no packet can be built for fails every wake, as a
  // missing route does at boot.
  const displays = [{ id: 'd1', ip: '127.0.0.6', mac: 'not-a-mac' }];
  const { home } = homeWith(documentWith({ displays, schedules: { version: 1, plans: [plan()], overrides: [] } }));
  await start(t, { home, env: clockAt('2026-12-14T10:00:00+01:00') });
  await settle(1000);
  assert.deepEqual((await schedule()).log, [], 'not given up on');
  await simulator(t, '127.0.0.6');
  await until(async () => (await schedule()).log.length === 1, 'the display online', 15000);
  assert.deepEqual((await schedule()).log.map((e) => [e.display_id, e.action, e.result]), [['d1', 'wake', 'online']]);
});

test('an invalid member is ignored with a WARN line once per write; the last valid plans stay in force', async (t) => {
  const displays = [{ id: 'd1', ip: '127.0.0.4' }];
  const { home } = homeWith(documentWith({ displays, schedules: { version: 2, plans: [] } }));
  const controller = await start(t, { home, env: clockAt('2026-12-14T10:00:00+01:00') });
  await until(async () => controller.stderr.includes('Invalid schedules'), 'the WARN line', 3000);
  assert.match(controller.stderr, /WARN Invalid schedules in storage file error="unknown version"\n/);
  let status = await schedule();
  assert.equal(status.plans_valid, false);
  assert.deepEqual(status.groups, [], 'no plan in force after a start with an invalid member');

  const post = (document) =>
    request('POST', '/api/storage', {
      headers: { 'Content-Type': 'application/json', Origin: 'http://localhost:8080' },
      body: JSON.stringify(document),
    });
  assert.equal((await post(documentWith({ displays, schedules: { version: 1, plans: [plan({ closing_action: 'none' })], overrides: [] } }))).status, 200);
  await until(async () => (await schedule()).groups.length === 1, 'the valid plan', 3000);

  const broken = plan({ week: { ...MONDAY_HOURS, mon: [['09:00', '12:00'], ['11:00', '13:00']] } });
  assert.equal((await post(documentWith({ displays, schedules: { version: 1, plans: [broken], overrides: [] } }))).status, 200);
  await settle(300);
  status = await schedule();
  assert.equal(status.plans_valid, false);
  assert.equal(status.groups.length, 1, 'the last valid plan is still in force');
  assert.equal(status.groups[0].next_action, 'none');
  const warnings = controller.stderr.split('\n').filter((line) => line.includes('Invalid schedules'));
  assert.equal(warnings.length, 2);
  assert.match(warnings[1], /error="plan 1 mon holds overlapping windows"$/);
});

test('a hand edit of storage.json while running is read within 2 s, written in place or replaced, with one WARN per invalid write', async (t) => {
  const displays = [{ id: 'd1', ip: '127.0.0.4' }];
  const { home, dataDir } = homeWith(documentWith({ displays, schedules: { version: 1, plans: [plan({ closing_action: 'none' })], overrides: [] } }));
  const controller = await start(t, { home, env: clockAt('2026-12-14T10:00:00+01:00') });
  assert.equal((await firstGroup()).next_action, 'none');
  const file = path.join(dataDir, 'storage.json');

  fs.writeFileSync(file, JSON.stringify(documentWith({ displays, schedules: { version: 1, plans: [plan()], overrides: [] } })));
  await until(async () => (await schedule()).groups[0].next_action === 'shutdown', 'the edit in place', 2000);

  fs.writeFileSync(`${file}.edit`, JSON.stringify(documentWith({ displays, schedules: { version: 2, plans: [] } })));
  fs.renameSync(`${file}.edit`, file);
  await until(async () => (await schedule()).plans_valid === false, 'the replaced file', 2000);
  await settle(500);
  assert.equal(controller.stderr.split('\n').filter((line) => line.includes('Invalid schedules')).length, 1);
  assert.equal((await schedule()).groups[0].next_action, 'shutdown', 'the last valid plan stays in force');
});

test('--service serves without a window and ends cleanly on SIGTERM; a plain start then opens its window on it', async (t) => {
  const { home } = homeWith(documentWith({ displays: [], schedules: { version: 1, plans: [], overrides: [] } }));
  const service = await start(t, { home, args: ['--service'] });
  assert.equal((await schedule()).service, true);
  assert.equal(service.browserArgs(), null, 'no browser started');
  // The same guards as every route.
  assert.equal((await request('GET', '/api/schedule', { headers: { Host: 'display.example:8080' } })).status, 403);
  assert.equal((await request('GET', '/api/schedule', { headers: { Origin: 'http://display.example' } })).status, 403);
  const posted = await request('POST', '/api/schedule', { headers: { Origin: 'http://localhost:8080' } });
  assert.equal(posted.status, 405);
  assert.equal(posted.headers.allow, 'OPTIONS, GET');

  const second = await start(t, { home, waitForPort: false });
  await second.waitForBrowser();
  assert.ok(second.browserArgs().includes('--app=http://localhost:8080'));
  assert.equal(second.stdout, '', 'no server of its own');
  second.closeBrowser(0);
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  assert.equal((await schedule()).service, true, 'the service runs on');

  service.child.kill('SIGTERM');
  assert.deepEqual(await service.exited, { code: 0, signal: null });

  const third = await start(t, { home, args: ['--service'] });
  third.child.kill('SIGINT');
  assert.deepEqual(await third.exited, { code: 0, signal: null });
});

test('a lock holder without the listening socket, and a stranger on the port: the start-up error and no window', async (t) => {
  const { home, dataDir } = homeWith({});
  const lockFile = path.join(dataDir, 'controller.lock');
  fs.writeFileSync(lockFile, '');
  const holder = spawn('flock', ['--exclusive', '--no-fork', lockFile, 'sleep', '60'], { stdio: 'ignore' });
  t.after(() => holder.kill('SIGKILL'));
  fs.writeFileSync(lockFile, `${holder.pid}\n`);
  const stranger = net.createServer().listen(8080, '127.0.0.1');
  await new Promise((resolve) => stranger.once('listening', resolve));
  t.after(() => stranger.close());
  await settle(100);

  const plain = await start(t, { home, waitForPort: false });
  assert.deepEqual(await plain.exited, { code: 1, signal: null });
  assert.match(plain.stderr, new RegExp(`ERROR Failed to start controller error="controller ${holder.pid} is already running"`));
  assert.equal(plain.browserArgs(), null, 'no window');

  // Without the lock held, the stranger on the port is today's bind error.
  holder.kill('SIGKILL');
  await new Promise((resolve) => holder.once('exit', resolve));
  const again = await start(t, { home, waitForPort: false });
  assert.deepEqual(await again.exited, { code: 1, signal: null });
  assert.match(again.stderr, /ERROR Failed to start web server error="listen tcp 127\.0\.0\.1:8080: bind: address already in use"/);
  assert.equal(again.browserArgs(), null, 'no window');
});
