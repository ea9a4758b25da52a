// Starts the real controller for black-box tests, inside the private network
// namespace the test runs in (tests/netns-run), with its own HOME, TMPDIR and
// a fake "chromium" first on PATH.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const buildDir = process.env.WVQ_BUILD_DIR ?? path.resolve(import.meta.dirname, '../../../build');
export const controllerPath = path.join(buildDir, 'wvq-vexora-control');

if (process.env.WVQ_IN_NETNS !== '1') {
  throw new Error('black-box tests must run inside tests/netns-run (a private network namespace)');
}

export function makeTempDir(prefix = 'wvq-test-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A fake browser script. `behaviour` is shell code run after the arguments
// have been recorded to $WVQ_ARGS_FILE (one per line).
export function writeFakeBrowser(dir, name, behaviour) {
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  fs.writeFileSync(
    file,
    `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done > "$WVQ_ARGS_FILE.${name}"\n${behaviour}\n`,
    { mode: 0o755 },
  );
  return file;
}

// A browser that stays open until the test writes the file "$WVQ_ARGS_FILE.exit"
// holding the exit status it should end with.
export const WAIT_FOR_EXIT_FILE =
  'while [ ! -f "$WVQ_ARGS_FILE.exit" ]; do sleep 0.05; done; exit "$(cat "$WVQ_ARGS_FILE.exit")"';

export function waitForPort(port, host = '127.0.0.1', timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  return new Promise((resolve, reject) => {
    const attempt = () => {
      const socket = net.connect(port, host);
      socket.once('connect', () => {
        socket.destroy();
        resolve();
      });
      socket.once('error', () => {
        socket.destroy();
        if (Date.now() > deadline) reject(new Error(`port ${port} did not open`));
        else setTimeout(attempt, 20);
      });
    };
    attempt();
  });
}

// Starts the controller. Options:
//   browsers: {name: shell code} fake browser commands (default: a "chromium"
//             that stays open until closeBrowser());
//   isolatedPath: PATH holds only the fake bin (plus sh, sleep, cat), so no
//             real chromium or ping can be found;
//   env: extra or overriding variables (undefined removes one); home;
//   softFileLimit: the soft open-file limit it starts with;
//   fileLimit: the soft and hard open-file limit it starts with;
//   uid: the user it runs as (its folders are opened to everyone for it);
//   args: command-line arguments (e.g. ['--service']).
export async function startController(options = {}) {
  const root = makeTempDir();
  const home = options.home ?? path.join(root, 'home');
  const tmp = path.join(root, 'tmp');
  const fakebin = path.join(root, 'bin');
  fs.mkdirSync(home, { recursive: true });
  fs.mkdirSync(tmp, { recursive: true });
  fs.mkdirSync(fakebin, { recursive: true });
  const browsers = options.browsers ?? { chromium: WAIT_FOR_EXIT_FILE };
  for (const [name, behaviour] of Object.entries(browsers)) writeFakeBrowser(fakebin, name, behaviour);
  if (options.isolatedPath) {
    for (const tool of ['sh', 'sleep', 'cat']) fs.symlinkSync(`/bin/${tool}`, path.join(fakebin, tool));
  }
  const argsFile = path.join(root, 'browser-args');
  const env = {
    PATH: options.isolatedPath ? fakebin : `${fakebin}:${process.env.PATH}`,
    HOME: home,
    TMPDIR: tmp,
    WVQ_ARGS_FILE: argsFile,
    ...options.env,
  };
  for (const [key, value] of Object.entries(env)) if (value === undefined) delete env[key];

  const limit =
    options.softFileLimit !== undefined
      ? `ulimit -Sn ${options.softFileLimit}`
      : options.fileLimit !== undefined && `ulimit -n ${options.fileLimit}`;
  const extra = options.args ?? [];
  const [file, args] = limit ? ['/bin/sh', ['-c', `${limit} && exec "$0" "$@"`, controllerPath, ...extra]] : [controllerPath, extra];
  if (options.uid !== undefined) for (const dir of [root, home, tmp, fakebin]) fs.chmodSync(dir, 0o777);
  const user = options.uid === undefined ? {} : { uid: options.uid, gid: options.uid };
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'], ...user });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => (stdout += chunk));
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const controller = {
    root,
    home,
    tmp,
    fakebin,
    argsFile,
    child,
    exited,
    get stdout() {
      return stdout;
    },
    get stderr() {
      return stderr;
    },
    dataDir: path.join(home, '.local/share/wvq-vexora/control'),
    get storageFile() {
      return path.join(this.dataDir, 'storage.json');
    },
    // Makes the fake browser end with `status`.
    closeBrowser(status = 0) {
      fs.writeFileSync(`${argsFile}.exit`, String(status));
    },
    browserArgs(name = 'chromium') {
      const file = `${argsFile}.${name}`;
      return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').slice(0, -1) : null;
    },
    // The browser is started beside the server, so it may come up after the
    // port opened: waits until `file` (default: its argument list) exists.
    async waitForBrowser(name = 'chromium', suffix = name, timeoutMs = 5000) {
      const file = `${argsFile}.${suffix}`;
      const deadline = Date.now() + timeoutMs;
      while (!fs.existsSync(file)) {
        if (Date.now() > deadline) throw new Error(`browser ${name} did not start`);
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    },
    async stop() {
      // The fake browser outlives a killed controller; tell it to end too.
      this.closeBrowser(0);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      await exited;
    },
  };
  if (options.waitForPort !== false) {
    await Promise.race([
      waitForPort(8080),
      exited.then(({ code }) => {
        throw new Error(`controller exited with ${code} before listening:\n${stderr}`);
      }),
    ]);
  }
  return controller;
}

// A raw HTTP exchange on one connection: sends `text` and returns everything
// read until the server closes or `idleMs` passes without data.
export function rawExchange(text, { port = 8080, host = '127.0.0.1', idleMs = 300 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, host);
    const chunks = [];
    let timer;
    const finish = () => {
      clearTimeout(timer);
      socket.destroy();
      resolve(Buffer.concat(chunks).toString('latin1'));
    };
    socket.once('connect', () => socket.write(text));
    socket.on('data', (chunk) => {
      chunks.push(chunk);
      clearTimeout(timer);
      timer = setTimeout(finish, idleMs);
    });
    socket.once('end', finish);
    socket.once('error', (error) => (chunks.length ? finish() : reject(error)));
    timer = setTimeout(finish, idleMs * 5);
  });
}

// fetch-like helper on node:http that keeps raw headers (repeated Vary lines).
export async function request(method, urlPath, { headers = {}, body, host = '127.0.0.1', port = 8080 } = {}) {
  const http = await import('node:http');
  return new Promise((resolve, reject) => {
    const req = http.request({ method, host, port, path: urlPath, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () =>
        resolve({
          status: res.statusCode,
          headers: res.headers,
          rawHeaders: res.rawHeaders,
          body: Buffer.concat(chunks),
          text: Buffer.concat(chunks).toString('utf8'),
        }),
      );
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// All values of a header, from raw headers (node joins some and drops others).
export function headerValues(response, name) {
  const values = [];
  for (let i = 0; i < response.rawHeaders.length; i += 2)
    if (response.rawHeaders[i].toLowerCase() === name.toLowerCase()) values.push(response.rawHeaders[i + 1]);
  return values;
}
