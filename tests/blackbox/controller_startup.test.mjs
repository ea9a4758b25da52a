// Start-up and lifetime of the real controller: data directory, storage.json,
// browser launch and exit statuses, failures and their log lines.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { test } from 'node:test';

import { controllerPath, makeTempDir, request, startController, WAIT_FOR_EXIT_FILE } from './lib/controller.mjs';

const LOG_LINE = /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} (ERROR|WARN) /;
const ROOT_WARNING =
  'Running as root: the browser starts without its sandbox, which Chromium demands for root; start the controller as a desktop user instead';
const NO_SESSION = 'no graphical session found (neither DISPLAY nor WAYLAND_DISPLAY is set)';

// Run as root (as the suites are), a start logs one WARN line and no more.
function assertOnlyRootWarning(stderr) {
  const lines = stderr.split('\n').filter(Boolean);
  assert.equal(lines.length, 1, stderr);
  assert.match(lines[0], LOG_LINE);
  assert.ok(lines[0].endsWith(`WARN ${ROOT_WARNING}`), lines[0]);
}

function runToEnd(env, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    const child = spawn(controllerPath, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => (stdout += c));
    child.stderr.on('data', (c) => (stderr += c));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error('controller did not end'));
    }, timeoutMs);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr });
    });
  });
}

function portIsOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => (socket.destroy(), resolve(true)));
    socket.once('error', () => resolve(false));
  });
}

test('HOME unset or empty: one ERROR line, status 1, no port, no browser', async () => {
  const root = makeTempDir();
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'chromium'), `#!/bin/sh\ntouch ${root}/browser-started\nsleep 5\n`, { mode: 0o755 });
  for (const home of [undefined, '']) {
    const env = { PATH: `${bin}:${process.env.PATH}`, TMPDIR: root };
    if (home !== undefined) env.HOME = home;
    const result = await runToEnd(env);
    assert.equal(result.code, 1);
    const lines = result.stderr.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, result.stderr);
    assert.match(lines[0], LOG_LINE);
    assert.ok(
      lines[0].endsWith(
        'ERROR Failed to initialize storage path error="unable to determine user home directory: $HOME is not defined"',
      ),
      lines[0],
    );
    assert.equal(result.stdout, '');
    assert.equal(fs.existsSync(`${root}/browser-started`), false);
    assert.equal(await portIsOpen(8080), false);
  }
});

test('fresh home: data directory 0700 and storage.json "{}" with mode 0600; exit 0 when the browser exits 0', async () => {
  const controller = await startController({
    // Written under another name first: the test reads the file as soon as it exists.
    browsers: {
      chromium: `ls -l /proc/$$/fd | grep -c socket > "$WVQ_ARGS_FILE.sockets-"; mv "$WVQ_ARGS_FILE.sockets-" "$WVQ_ARGS_FILE.sockets"\n${WAIT_FOR_EXIT_FILE}`,
    },
  });
  try {
    const stat = fs.statSync(controller.storageFile);
    assert.equal(fs.readFileSync(controller.storageFile, 'utf8'), '{}');
    assert.equal(stat.mode & 0o777, 0o600);
    assert.ok(fs.statSync(controller.dataDir).isDirectory());
    assert.equal(fs.statSync(controller.dataDir).mode & 0o777, 0o700);

    await controller.waitForBrowser('chromium', 'sockets');
    const args = controller.browserArgs();
    // The suites run as root, where Chromium demands --no-sandbox.
    assert.deepEqual(args.slice(0, 2), ['--app=http://localhost:8080', '--autoplay-policy=no-user-gesture-required']);
    assert.deepEqual(args.slice(3), ['--no-sandbox']);
    const profile = args[2].replace('--user-data-dir=', '');
    assert.equal(path.dirname(profile), controller.tmp);
    assert.match(path.basename(profile), new RegExp(`^wvq-vexora-browser-${controller.child.pid}-\\d+$`));
    assert.equal(fs.statSync(profile).mode & 0o777, 0o700);
    assert.match(controller.stdout, /http server started on/);
    // The browser holds none of the controller's sockets (it would keep port
    // 8080 open after the controller ends).
    assert.equal(fs.readFileSync(`${controller.argsFile}.sockets`, 'utf8').trim(), '0');

    controller.closeBrowser(0);
    const { code } = await controller.exited;
    assert.equal(code, 0);
    assertOnlyRootWarning(controller.stderr);
    // The window has closed: its profile is gone.
    assert.equal(fs.existsSync(profile), false);
  } finally {
    await controller.stop();
  }
});

test('as a desktop user: no --no-sandbox and no warning, and root is another user it refuses', async () => {
  const controller = await startController({ uid: 65534 });
  try {
    await controller.waitForBrowser();
    assert.equal(controller.browserArgs().includes('--no-sandbox'), false);
    // The suites run as root: own user only, root included.
    const reply = await request('GET', '/api/storage');
    assert.deepEqual([reply.status, reply.text], [403, '{"message":"Forbidden"}\n']);
    controller.closeBrowser(0);
    assert.equal((await controller.exited).code, 0);
    assert.equal(controller.stderr, '');
  } finally {
    await controller.stop();
  }
});

test('at start, profiles of earlier runs whose controller is gone are removed; others stay', async () => {
  const tmp = makeTempDir();
  const ended = spawn('true');
  await new Promise((resolve) => ended.once('exit', resolve));
  const make = (name) => {
    fs.mkdirSync(path.join(tmp, name, 'Default', 'Cache'), { recursive: true });
    fs.writeFileSync(path.join(tmp, name, 'Default', 'Cache', 'data_1'), 'x'.repeat(1000));
    return path.join(tmp, name);
  };
  const gone = make(`wvq-vexora-browser-${ended.pid}-7`);
  const running = make(`wvq-vexora-browser-${process.pid}-8`); // a live process, but not a controller
  const unmarked = make('wvq-vexora-browser-123456');
  const controller = await startController({ env: { TMPDIR: tmp } });
  try {
    await controller.waitForBrowser();
    assert.equal(fs.existsSync(gone), false);
    assert.equal(fs.existsSync(running), false);
    assert.equal(fs.existsSync(unmarked), true);
    // Its own profile is there while the window is open.
    const own = controller.browserArgs()[2].replace('--user-data-dir=', '');
    assert.equal(fs.existsSync(own), true);
  } finally {
    await controller.stop();
  }
});

test('an existing storage.json is never rewritten, whatever it holds', async () => {
  for (const content of ['not json at all', '', '{"kept": true}']) {
    const home = path.join(makeTempDir(), 'home');
    const dataDir = path.join(home, '.local/share/wvq-vexora/control');
    fs.mkdirSync(dataDir, { recursive: true });
    fs.writeFileSync(path.join(dataDir, 'storage.json'), content, { mode: 0o600 });
    const controller = await startController({ home });
    try {
      assert.equal(fs.readFileSync(controller.storageFile, 'utf8'), content);
      assert.equal(fs.statSync(controller.storageFile).mode & 0o777, 0o600);
    } finally {
      controller.closeBrowser(0);
      await controller.stop();
    }
  }
});

test('a directory named storage.json does not stop start-up', async () => {
  const home = path.join(makeTempDir(), 'home');
  fs.mkdirSync(path.join(home, '.local/share/wvq-vexora/control/storage.json'), { recursive: true });
  const controller = await startController({ home });
  try {
    controller.closeBrowser(0);
    assert.equal((await controller.exited).code, 0);
    assertOnlyRootWarning(controller.stderr);
  } finally {
    await controller.stop();
  }
});

test('the data directory cannot be created: ERROR line naming the path, status 1', async () => {
  const home = path.join(makeTempDir(), 'home');
  fs.mkdirSync(home);
  fs.writeFileSync(path.join(home, '.local'), 'a file in the way');
  const result = await runToEnd({ PATH: process.env.PATH, HOME: home });
  assert.equal(result.code, 1);
  assert.ok(
    result.stderr.trimEnd().endsWith(
      `ERROR Failed to initialize storage path error="failed to create local config directory: mkdir ${home}/.local/share: not a directory"`,
    ),
    result.stderr,
  );
});

// Another local user must not be able to hand the controller its registry
// and plans: a data directory or storage.json of theirs, or one they may
// write, is refused before anything is read.
test('the data directory is made 0700; one another user owns or may write is refused: ERROR line, status 1', async () => {
  const OTHER = 65534;
  const setUp = (prepare) => {
    const home = path.join(makeTempDir(), 'home');
    const dataDir = path.join(home, '.local/share/wvq-vexora/control');
    fs.mkdirSync(dataDir, { recursive: true });
    prepare(dataDir);
    return { home, dataDir };
  };
  const storage = (dataDir) => path.join(dataDir, 'storage.json');
  const refused = [
    ['a directory of another user', (dir) => fs.chownSync(dir, OTHER, OTHER), (dir) => `data directory ${dir} belongs to another user (uid ${OTHER})`],
    ['a storage.json that group and others may write', (dir) => (fs.writeFileSync(storage(dir), '{}'), fs.chmodSync(storage(dir), 0o666)), (dir) => `storage file ${storage(dir)} is writable by group or others`],
    ['a storage.json of another user', (dir) => (fs.writeFileSync(storage(dir), '{}', { mode: 0o644 }), fs.chownSync(storage(dir), OTHER, OTHER)), (dir) => `storage file ${storage(dir)} belongs to another user (uid ${OTHER})`],
    [
      'a storage.json linked to a file of another user',
      (dir) => {
        const theirs = path.join(makeTempDir(), 'theirs.json');
        fs.writeFileSync(theirs, '{"registry":{}}', { mode: 0o644 });
        fs.chownSync(theirs, OTHER, OTHER);
        fs.symlinkSync(theirs, storage(dir));
      },
      (dir) => `storage file (the file its link leads to) ${storage(dir)} belongs to another user (uid ${OTHER})`,
    ],
  ];
  for (const [name, prepare, error] of refused) {
    const { home, dataDir } = setUp(prepare);
    const result = await runToEnd({ PATH: process.env.PATH, HOME: home });
    assert.equal(result.code, 1, name);
    assert.ok(result.stderr.trimEnd().endsWith(`ERROR Refusing to use the data directory error="${error(dataDir)}"`), `${name}: ${result.stderr}`);
    assert.equal(fs.existsSync(path.join(dataDir, 'controller.lock')), false, name);
  }

  // Its own directory, open to everyone, is made private; the start goes on.
  const { home, dataDir } = setUp((dir) => fs.chmodSync(dir, 0o777));
  const controller = await startController({ home });
  try {
    assert.equal(fs.statSync(dataDir).mode & 0o777, 0o700);
  } finally {
    controller.closeBrowser(0);
    await controller.stop();
  }
});

test('leftovers of interrupted writes of the schedule state are removed at start', async () => {
  const ended = spawn('true');
  await new Promise((resolve) => ended.once('exit', resolve));
  const home = path.join(makeTempDir(), 'home');
  const dataDir = path.join(home, '.local/share/wvq-vexora/control');
  fs.mkdirSync(dataDir, { recursive: true });
  const leftover = path.join(dataDir, `.schedule-state.json.tmp-${ended.pid}-1`);
  fs.writeFileSync(leftover, '{"version":1,"gro');
  const controller = await startController({ home });
  try {
    assert.equal(fs.existsSync(leftover), false);
  } finally {
    controller.closeBrowser(0);
    await controller.stop();
  }
});

test('a first start on a full disk leaves no empty storage.json', async () => {
  // The data directory is a tmpfs of one block, which the lock file takes.
  const root = makeTempDir();
  const home = path.join(root, 'home');
  const dataDir = path.join(home, '.local/share/wvq-vexora/control');
  fs.mkdirSync(dataDir, { recursive: true });
  const report = path.join(root, 'report');
  const child = spawn(
    'unshare',
    ['--mount', '--propagation', 'private', '--', 'sh', '-c', 'mount -t tmpfs -o size=4k,mode=0700 tmpfs "$1" && "$2"; echo "status $?" > "$3"; ls -A "$1" >> "$3"', 'sh', dataDir, controllerPath, report],
    { env: { PATH: process.env.PATH, HOME: home }, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let stderr = '';
  child.stderr.on('data', (c) => (stderr += c));
  await new Promise((resolve) => child.once('exit', resolve));
  const [status, ...files] = fs.readFileSync(report, 'utf8').trim().split('\n');
  assert.equal(status, 'status 1', stderr);
  assert.match(stderr, /ERROR Failed to initialize storage\.json error=".*no space left on device"/i);
  assert.deepEqual(files, ['controller.lock']);
});

test('only chromium-browser installed: the second command opens the window', async () => {
  const controller = await startController({
    browsers: { 'chromium-browser': WAIT_FOR_EXIT_FILE },
    isolatedPath: true,
  });
  try {
    await controller.waitForBrowser('chromium-browser');
    controller.closeBrowser(0);
    assert.equal((await controller.exited).code, 0, controller.stderr);
    assert.equal(controller.browserArgs('chromium-browser')[0], '--app=http://localhost:8080');
  } finally {
    await controller.stop();
  }
});

test('neither browser installed: one ERROR line with both not-found texts, status 1', async () => {
  for (const [display, session] of [
    [undefined, `${NO_SESSION}: `],
    [':0', ''],
  ]) {
    const controller = await startController({
      browsers: {},
      isolatedPath: true,
      waitForPort: false,
      env: { DISPLAY: display, WAYLAND_DISPLAY: undefined },
    });
    const { code } = await controller.exited;
    assert.equal(code, 1);
    const lines = controller.stderr.split('\n').filter(Boolean);
    assert.equal(lines.length, 2, controller.stderr);
    assert.ok(lines[0].endsWith(`WARN ${ROOT_WARNING}`), lines[0]);
    assert.ok(
      lines[1].endsWith(
        `ERROR Failed to open browser window error="failed to open browser window: ${session}[exec: \\"chromium\\": executable file not found in $PATH exec: \\"chromium-browser\\": executable file not found in $PATH]"`,
      ),
      lines[1],
    );
  }
});

test('both browsers end non-zero: status 1 with both failure texts in order', async () => {
  const controller = await startController({
    browsers: { chromium: 'echo first >&2; exit 3', 'chromium-browser': 'echo second >&2; exit 4' },
    isolatedPath: true,
    waitForPort: false,
    env: { WAYLAND_DISPLAY: 'wayland-0' },
  });
  const { code } = await controller.exited;
  assert.equal(code, 1);
  assert.ok(
    controller.stderr.endsWith(
      'ERROR Failed to open browser window error="failed to open browser window: [first\\n second\\n]"\n',
    ),
    controller.stderr,
  );
  // One profile directory, shared by both attempts, and removed after them.
  const [first, second] = [controller.browserArgs('chromium'), controller.browserArgs('chromium-browser')];
  assert.deepEqual(first, second);
  assert.equal(fs.existsSync(first[2].replace('--user-data-dir=', '')), false);
});

// Whoever holds the port would get the window, and with it what the
// displays trust as the controller's page.
test('port 8080 taken on either loopback address: the server ERROR line, status 1, and no browser', async () => {
  for (const [host, text] of [
    ['0.0.0.0', 'listen tcp 127.0.0.1:8080: bind: address already in use'],
    ['::1', 'listen tcp [::1]:8080: bind: address already in use'],
  ]) {
    const blocker = net.createServer().listen({ port: 8080, host, ipv6Only: true });
    await new Promise((resolve) => blocker.once('listening', resolve));
    try {
      const controller = await startController({
        waitForPort: false,
        browsers: { chromium: `touch "$WVQ_ARGS_FILE.started"\n${WAIT_FOR_EXIT_FILE}` },
      });
      try {
        const { code } = await controller.exited;
        assert.equal(code, 1);
        const lines = controller.stderr.split('\n').filter(Boolean);
        assert.equal(lines.length, 1, controller.stderr);
        assert.ok(lines[0].endsWith(`ERROR Failed to start web server error="${text}"`), lines[0]);
        await new Promise((resolve) => setTimeout(resolve, 300));
        assert.equal(fs.existsSync(`${controller.argsFile}.started`), false, 'a browser was started');
        assert.equal(controller.stdout, '');
      } finally {
        await controller.stop();
      }
    } finally {
      await new Promise((resolve) => blocker.close(resolve));
    }
  }
});
