// The Debian package as a control PC gets it: built by CPack from the build
// dir, unpacked into a scratch root, its files checked as the desktop, systemd
// and man see them, and the unpacked program asked for its version. The tree
// that `cmake --install` makes must be the package's.

import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import zlib from 'node:zlib';

import { buildDir, makeTempDir, waitForPort } from './lib/controller.mjs';

const sourceDir = path.resolve(import.meta.dirname, '../..');
const versionText = fs.readFileSync(path.join(sourceDir, 'shared/version.hpp'), 'utf8').match(/kVersion = "(v[0-9.]+)"/)[1];
const packageVersion = versionText.slice(1);
const debFile = path.join(buildDir, `wvq-vexora-control_${packageVersion}_amd64.deb`);

const PROGRAM = 'usr/bin/wvq-vexora-control';
const UNIT = 'usr/lib/systemd/user/wvq-vexora-control.service';
const DESKTOP = 'usr/share/applications/wvq-vexora-control.desktop';
const ICON = 'usr/share/icons/hicolor/scalable/apps/wvq-vexora-control.svg';
const MAN_PAGE = 'usr/share/man/man1/wvq-vexora-control.1.gz';

function filesBelow(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else found.push(path.relative(root, full));
    }
  };
  walk(root);
  return found.sort();
}

function run(file, args, options = {}) {
  return spawnSync(file, args, { encoding: 'utf8', timeout: 10000, ...options });
}

test('the package builds and holds the program, the user unit, the menu entry, its icon and the man page', async (t) => {
  fs.rmSync(debFile, { force: true });
  execFileSync('cmake', ['--build', buildDir, '--target', 'package'], { stdio: 'ignore' });
  assert.ok(fs.existsSync(debFile), `${debFile} was not made`);

  const control = execFileSync('dpkg-deb', ['--field', debFile], { encoding: 'utf8' });
  assert.match(control, /^Package: wvq-vexora-control$/m);
  assert.match(control, new RegExp(`^Version: ${packageVersion.replaceAll('.', '\\.')}$`, 'm'));
  const depends = control.match(/^Depends: (.*)$/m)?.[1] ?? '';
  for (const dependency of ['chromium', 'iputils-ping', 'libc6', 'libstdc++6']) {
    assert.ok(depends.split(', ').some((d) => d.startsWith(dependency)), `Depends lacks ${dependency}: ${depends}`);
  }

  const root = makeTempDir('wvq-package-');
  execFileSync('dpkg', ['-x', debFile, root]);
  assert.deepEqual(filesBelow(root), [PROGRAM, UNIT, DESKTOP, ICON, MAN_PAGE].sort());

  await t.test('the program answers --version and --help and keeps refusing unknown arguments', () => {
    const home = makeTempDir('wvq-package-home-');
    const env = { ...process.env, HOME: home };
    const version = run(path.join(root, PROGRAM), ['--version'], { env });
    assert.equal(version.status, 0);
    assert.equal(version.stdout, `WVQ Vexora Control ${versionText}\n`);
    const help = run(path.join(root, PROGRAM), ['--help'], { env });
    assert.equal(help.status, 0);
    assert.match(help.stdout, /^Usage: wvq-vexora-control \[--service \| --version \| --help\]$/m);
    assert.match(help.stdout, /--service/);
    const unknown = run(path.join(root, PROGRAM), ['--versoin'], { env });
    assert.equal(unknown.status, 2);
    assert.match(unknown.stderr, /ERROR Unknown argument argument=--versoin/);
    assert.deepEqual(fs.readdirSync(home), [], 'asking for the version made files');
  });

  await t.test('the unpacked program starts as the unit starts it: serves the page, ends at SIGTERM with 0', async () => {
    const home = makeTempDir('wvq-package-home-');
    const service = spawn(path.join(root, PROGRAM), ['--service'], { env: { ...process.env, HOME: home }, stdio: 'ignore' });
    const exited = new Promise((resolve) => service.once('exit', (code, signal) => resolve({ code, signal })));
    try {
      await waitForPort(8080);
      const page = await fetch('http://127.0.0.1:8080/', { headers: { Host: 'localhost:8080' } });
      assert.equal(page.status, 200);
      assert.match(await page.text(), /<html/i);
    } finally {
      service.kill('SIGTERM');
    }
    assert.deepEqual(await exited, { code: 0, signal: null });
  });

  await t.test('the user unit starts the installed program in service mode and waits for no network target', () => {
    const unit = fs.readFileSync(path.join(root, UNIT), 'utf8');
    assert.match(unit, /^ExecStart=\/usr\/bin\/wvq-vexora-control --service$/m);
    const settings = unit.split('\n').filter((line) => !line.startsWith('#')).join('\n');
    assert.doesNotMatch(settings, /network-online/);
    assert.match(unit, /^WantedBy=default\.target$/m);
    const analyze = run('sh', ['-c', 'command -v systemd-analyze']);
    if (analyze.status !== 0) {
      t.diagnostic('systemd-analyze is not installed: the unit is not verified');
      return;
    }
    // verify wants ExecStart to exist: the same unit, pointed into the scratch root.
    const checkDir = makeTempDir('wvq-unit-');
    const checked = path.join(checkDir, 'wvq-vexora-control.service');
    fs.writeFileSync(checked, unit.replace('/usr/bin/wvq-vexora-control', path.join(root, PROGRAM)));
    const verify = run('systemd-analyze', ['verify', '--man=no', checked]);
    assert.equal(verify.status, 0, verify.stderr);
    assert.equal(verify.stderr.split('\n').filter((line) => line.includes(checked)).join('\n'), '');
  });

  await t.test('the menu entry is valid and starts the program by name with its icon', () => {
    const validate = run('desktop-file-validate', [path.join(root, DESKTOP)]);
    assert.equal(validate.error, undefined, 'desktop-file-validate is missing (tools/install-deps installs it)');
    assert.equal(validate.status, 0, validate.stdout + validate.stderr);
    assert.doesNotMatch(validate.stdout + validate.stderr, /error:/);
    const entry = fs.readFileSync(path.join(root, DESKTOP), 'utf8');
    assert.match(entry, /^Name=WVQ Vexora Control$/m);
    assert.match(entry, /^Exec=wvq-vexora-control$/m);
    assert.match(entry, /^Icon=wvq-vexora-control$/m);
    assert.match(entry, /^Categories=Utility;Network;$/m);
    assert.match(entry, /^Comment=.*Bildschirme/m);
    assert.match(fs.readFileSync(path.join(root, ICON), 'utf8'), /^<svg [^>]*viewBox="0 0 1024 1024"/);
  });

  await t.test('the man page names the options, the files and the ports', () => {
    const page = zlib.gunzipSync(fs.readFileSync(path.join(root, MAN_PAGE))).toString('utf8');
    assert.match(page, /^\.TH WVQ-VEXORA-CONTROL 1/m);
    for (const text of ['\\-\\-service', '\\-\\-version', '\\-\\-help', 'storage.json', 'schedule-log.jsonl', '8080', '1323']) {
      assert.ok(page.includes(text), `man page lacks ${text}`);
    }
  });

  await t.test('cmake --install makes the same tree', () => {
    const destination = makeTempDir('wvq-install-');
    execFileSync('cmake', ['--install', buildDir], { env: { ...process.env, DESTDIR: destination }, stdio: 'ignore' });
    assert.deepEqual(filesBelow(destination), filesBelow(root));
  });
});
