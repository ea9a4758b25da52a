// End-to-end harness: simulated displays, the real controller, and the real
// Chromium window it opens, driven over CDP with playwright-core.
//
// Everything runs inside the private network namespace of tests/netns-run:
// the controller listens on :8080, the simulators on 127.0.0.X:1323, and
// whatever the page or the controller sends (Wake-on-LAN broadcasts too)
// stays on that namespace's loopback.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { chromium } from 'playwright-core';
import { writeFiles } from './sample-files.mjs';

export { writeFiles };

export const buildDir = process.env.WVQ_BUILD_DIR ?? path.resolve(import.meta.dirname, '../../../build');
export const controllerPath = path.join(buildDir, 'wvq-vexora-control');
export const simulatorPath = path.join(buildDir, 'wvq-vexora-agent-sim');
export const chromiumPath = process.env.WVQ_CHROMIUM ?? '/usr/bin/chromium';
export const APP_ORIGIN = 'http://localhost:8080';
export const AGENT_PORT = 1323;

if (process.env.WVQ_IN_NETNS !== '1') {
  throw new Error('e2e tests must run inside tests/netns-run (a private network namespace)');
}

const keepFiles = process.env.WVQ_E2E_KEEP === '1';

// Polls `probe` until it returns a truthy value; `describe` explains a
// time-out (it may return details gathered at that moment).
export async function waitFor(probe, { timeoutMs = 10000, intervalMs = 50, describe = () => 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${describe()}`);
    await sleep(intervalMs);
  }
}

function portOpen(host, port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, host);
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => {
      socket.destroy();
      resolve(false);
    });
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Rejects as soon as the process ends, so that a wait does not sit out its
// whole time-out on a program that has already died.
// (Marked handled: once the wait is over, the later exit is no failure.)
function failOnExit(proc, what) {
  const failed = proc.exited.then(({ code, signal }) => {
    throw new Error(`${what} ended early (code ${code}, signal ${signal}):\n${proc.stderr}`);
  });
  failed.catch(() => {});
  return failed;
}

// Starts a program in a process group of its own, so that teardown can end it
// together with everything it started (the browser, shell commands).
function startProcess(file, args, env) {
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  const proc = { child, pid: child.pid, stdout: '', stderr: '' };
  child.stdout.on('data', (chunk) => (proc.stdout += chunk));
  child.stderr.on('data', (chunk) => (proc.stderr += chunk));
  proc.exited = new Promise((resolve) => {
    child.once('error', (error) => {
      proc.stderr += String(error);
      resolve({ code: null, signal: null, error });
    });
    child.once('exit', (code, signal) => resolve({ code, signal }));
  });
  proc.running = () => child.exitCode === null && child.signalCode === null && child.pid !== undefined;
  return proc;
}

async function killGroup(proc, timeoutMs = 5000) {
  if (!proc?.pid) return;
  try {
    process.kill(-proc.pid, 'SIGKILL');
  } catch {
    // The group is gone already.
  }
  await Promise.race([proc.exited, sleep(timeoutMs, undefined, { ref: false })]);
}

// One simulated display on `address`:1323 with its own file area.
export async function startSimulator({ address, port = AGENT_PORT, name, files = {} }, { parentDir, timeoutMs = 10000 } = {}) {
  if (!fs.existsSync(simulatorPath)) throw new Error(`simulator not built: ${simulatorPath}`);
  const base = fs.mkdtempSync(path.join(parentDir ?? os.tmpdir(), `wvq-sim-${address}-`));
  const root = path.join(base, 'files');
  fs.mkdirSync(root);
  writeFiles(root, files);
  name ??= `display-${address.split('.').pop()}`;
  const proc = startProcess(
    simulatorPath,
    ['--listen', address, '--port', String(port), '--root', root, '--name', name],
    { ...process.env, HOME: base, TMPDIR: base },
  );
  const sim = {
    child: proc.child,
    pid: proc.pid,
    exited: proc.exited,
    running: proc.running,
    get stdout() {
      return proc.stdout;
    },
    get stderr() {
      return proc.stderr;
    },
    address,
    port,
    name,
    root,
    url: `http://${address}:${port}`,
    async control(method, route, body) {
      const response = await fetch(`${sim.url}/_sim/${route}`, {
        method,
        headers: body === undefined ? {} : { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(10000),
      });
      if (!response.ok) throw new Error(`${method} /_sim/${route} answered ${response.status}`);
      return response.headers.get('content-type')?.includes('json') ? response.json() : response.text();
    },
    // The /api requests the display received, in order.
    log: () => sim.control('GET', 'log'),
    reset: () => sim.control('POST', 'reset'),
    fault: ({ delay_ms = 0, status = 0 } = {}) => sim.control('POST', 'fault', { delay_ms, status }),
    async stop() {
      await killGroup(proc);
      if (!keepFiles) fs.rmSync(base, { recursive: true, force: true });
    },
  };
  try {
    await Promise.race([
      waitFor(() => portOpen(address, port), { timeoutMs, describe: () => `${name} to listen on ${sim.url}` }),
      failOnExit(proc, `simulator ${name}`),
    ]);
  } catch (error) {
    await sim.stop();
    throw error;
  }
  return sim;
}

// The "chromium" that the controller finds first on PATH: Debian's Chromium,
// headless, with a debugging port for the test, followed by the controller's
// own arguments. Chromium's chatter goes to a log file, not into the
// controller's capture buffers.
function writeBrowserWrapper(binDir, cdpPort, logFile) {
  const flags = [
    '--headless=new',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    // A normal window of this Chromium preloads renderers for its omnibox
    // pop-ups and top-chrome pages, which take up to 600 ms of CPU during a
    // page load on a small machine; the controller's --app window never does.
    '--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,PreloadTopChromeWebUI',
    `--remote-debugging-port=${cdpPort}`,
    '--window-size=1920,1080',
  ];
  const quote = (text) => `'${text.replaceAll("'", `'\\''`)}'`;
  const script = `#!/bin/sh\nexec ${quote(chromiumPath)} ${flags.join(' ')} "$@" >>${quote(logFile)} 2>&1\n`;
  fs.mkdirSync(binDir, { recursive: true });
  fs.writeFileSync(path.join(binDir, 'chromium'), script, { mode: 0o755 });
}

async function cdpReady(port) {
  try {
    const response = await fetch(`http://127.0.0.1:${port}/json/version`, { signal: AbortSignal.timeout(2000) });
    return response.ok;
  } catch {
    return false;
  }
}

function tail(file, lines = 30) {
  try {
    return fs.readFileSync(file, 'utf8').split('\n').slice(-lines).join('\n');
  } catch {
    return '(no browser log)';
  }
}

// Starts displays, then the controller, and attaches to its window.
// Options: displays: [{address, port?, name?, files?}]; timeoutMs (per step);
// launch: {file, args, env} to start something else that opens the window in
// place of the bare controller (the demo script); home: a HOME that the
// caller owns and that outlives this system, to start the controller again
// on the same data directory.
export async function startSystem({ displays = [], timeoutMs = 30000, launch = {}, home: givenHome } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'wvq-e2e-'));
  const home = givenHome ?? path.join(root, 'home');
  const tmp = path.join(root, 'tmp');
  const binDir = path.join(root, 'bin');
  const browserLog = path.join(root, 'browser.log');
  fs.mkdirSync(home, { recursive: true });
  fs.mkdirSync(tmp);

  const system = { root, home, tmp, browserLog, sims: [], controller: null, browser: null, page: null };
  let stopped = false;
  system.stop = async () => {
    if (stopped) return;
    stopped = true;
    await system.browser?.close().catch(() => {});
    await killGroup(system.controller);
    await Promise.all(system.sims.map((sim) => sim.stop()));
    if (!keepFiles) fs.rmSync(root, { recursive: true, force: true });
  };

  try {
    for (const display of displays) system.sims.push(await startSimulator(display, { parentDir: root }));

    const cdpPort = await freePort();
    writeBrowserWrapper(binDir, cdpPort, browserLog);
    const env = { ...process.env, PATH: `${binDir}:${process.env.PATH}`, HOME: home, TMPDIR: tmp, ...launch.env };
    for (const key of Object.keys(env)) if (key.startsWith('XDG_') || key === 'DBUS_SESSION_BUS_ADDRESS') delete env[key];
    const file = launch.file ?? controllerPath;
    if (!fs.existsSync(file)) throw new Error(`not built: ${file}`);
    const controller = startProcess(file, launch.args ?? [], env);
    system.controller = controller;
    system.exited = controller.exited;
    const controllerDied = failOnExit(controller, 'controller');

    await Promise.race([
      waitFor(() => cdpReady(cdpPort), {
        timeoutMs,
        describe: () => `Chromium's debugging port ${cdpPort}; browser log:\n${tail(browserLog)}`,
      }),
      controllerDied,
    ]);
    system.browser = await chromium.connectOverCDP(`http://127.0.0.1:${cdpPort}`, { timeout: timeoutMs });
    const appPages = () => system.browser.contexts().flatMap((context) => context.pages());
    system.page = await Promise.race([
      waitFor(() => appPages().find((page) => page.url().startsWith(APP_ORIGIN)), {
        timeoutMs,
        describe: () => `the controller's window (pages: ${JSON.stringify(appPages().map((p) => p.url()))})`,
      }),
      controllerDied,
    ]);
    await system.page.waitForLoadState('load', { timeout: timeoutMs });
  } catch (error) {
    const stderr = system.controller?.stderr;
    await system.stop();
    if (stderr && !error.message.includes(stderr)) error.message += `\ncontroller stderr:\n${stderr}`;
    throw error;
  }

  Object.defineProperty(system, 'stderr', { get: () => system.controller.stderr });
  Object.defineProperty(system, 'stdout', { get: () => system.controller.stdout });

  // Ends Chromium the normal way (as closing its window does) and resolves
  // with how the controller ended: {code, signal}.
  system.close = async ({ timeoutMs: closeTimeout = 15000 } = {}) => {
    const session = await system.browser.newBrowserCDPSession();
    // The browser may drop the connection before it answers.
    await session.send('Browser.close').catch(() => {});
    const result = await Promise.race([
      system.controller.exited,
      sleep(closeTimeout, undefined, { ref: false }).then(() => {
        throw new Error(`controller still running ${closeTimeout} ms after the browser was closed`);
      }),
    ]);
    await system.browser.close().catch(() => {});
    return result;
  };
  return system;
}

// Opening the page's database before the app has created it would create an
// empty one (and a transaction on it would throw inside the event handler,
// where nothing sees it): wait until the app's own schema is there.
async function appDatabaseReady(page) {
  await waitFor(
    () =>
      page.evaluate(async () =>
        (await indexedDB.databases()).some(({ name, version }) => name === 'FileDatabase' && version > 1),
      ),
    { timeoutMs: 30000, describe: () => "the app's database" },
  );
}

// Registers displays straight into the page's database, in one group in the
// given order (or in the named groups given, in the order first named), and
// reloads so that the first poll probes them all. For tests of other panels:
// the display dialogs have their own tests.
// displays: [{name, ip, mac?, group?}]
export async function registerDisplays(page, displays) {
  await appDatabaseReady(page);
  await page.evaluate(
    (records) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('FileDatabase');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          let transaction;
          try {
            transaction = open.result.transaction(['displays', 'display_groups'], 'readwrite');
          } catch (error) {
            open.result.close();
            reject(error);
            return;
          }
          const groups = [...new Set(records.map(({ group }) => group ?? null))];
          groups.forEach((name, position) =>
            transaction.objectStore('display_groups').put({
              id: name === null ? 'registered-group' : `registered-group-${position}`,
              position,
              ...(name === null ? {} : { name }),
            }),
          );
          records.forEach(({ name, ip, mac, group }, index) => {
            const at = groups.indexOf(group ?? null);
            transaction.objectStore('displays').put({
              id: `registered-${index}`,
              ip,
              mac: mac ?? null,
              position: records.slice(0, index).filter((other) => (other.group ?? null) === (group ?? null)).length,
              preview: { currently_updating: false, url: null },
              group_id: group == null ? 'registered-group' : `registered-group-${at}`,
              name,
              status: null,
            });
          });
          transaction.oncomplete = () => {
            open.result.close();
            resolve();
          };
          transaction.onerror = () => reject(transaction.error);
        };
      }),
    displays,
  );
  await page.reload();
}

// The rows of a table of the page's database, as stored.
export async function readTable(page, table) {
  await appDatabaseReady(page);
  return page.evaluate(
    (name) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('FileDatabase');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const all = open.result.transaction(name).objectStore(name).getAll();
          all.onsuccess = () => {
            open.result.close();
            resolve(all.result);
          };
        };
      }),
    table,
  );
}
