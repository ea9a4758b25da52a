// GET and POST /api/storage against the real controller: the file format,
// the compact replies, refused bodies, broken and missing files, and a write
// that fails halfway (a full file system) without losing the old document.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  controllerPath,
  makeTempDir,
  request,
  startController,
  waitForPort,
  WAIT_FOR_EXIT_FILE,
  writeFakeBrowser,
} from './lib/controller.mjs';

// The files of a data directory but the controller's lock, held while it runs.
const dataFiles = (dir) => fs.readdirSync(dir).filter((name) => name !== 'controller.lock');

const JSON_TYPE = { 'Content-Type': 'application/json' };
const OK = '{}\n';
const INVALID_PAYLOAD = '{"description":"Invalid JSON payload"}\n';
const CANNOT_READ = '{"description":"Could not read storage file"}\n';
const CANNOT_WRITE = '{"description":"Failed to write storage file"}\n';
const LOG_PREFIX = String.raw`^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} `;

let controller;
before(async () => {
  controller = await startController();
});
after(async () => {
  controller.closeBrowser(0);
  await controller.stop();
});

const post = (body, headers = JSON_TYPE) => request('POST', '/api/storage', { headers, body });
const get = () => request('GET', '/api/storage');
const fileText = () => fs.readFileSync(controller.storageFile, 'utf8');

// The log lines written since `offset` characters of standard error; waits a
// little, since the line may trail the reply on its pipe.
async function logLinesSince(offset, count = 1) {
  for (let waited = 0; waited < 2000; waited += 20) {
    const lines = controller.stderr.slice(offset).split('\n').filter(Boolean);
    if (lines.length >= count) return lines;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return controller.stderr.slice(offset).split('\n').filter(Boolean);
}

test('right after the first start, GET answers {} and a line feed', async () => {
  const response = await get();
  assert.equal(response.status, 200);
  assert.equal(response.headers['content-type'], 'application/json');
  assert.equal(response.text, '{}\n');
});

describe('POST writes the file format, GET answers it compact', () => {
  const rows = [
    // body, file content, GET reply without its line feed
    ['{"b":1,"a":[true,null]}', '{\n  "a": [\n    true,\n    null\n  ],\n  "b": 1\n}', '{"a":[true,null],"b":1}'],
    ['"<b>"', '"\\u003cb\\u003e"', '"\\u003cb\\u003e"'],
    ['1.50', '1.5', '1.5'],
    ['9007199254740993', '9007199254740992', '9007199254740992'],
    ['[1e21, 1e-7, 0.000001, -0, 100.0]', '[\n  1e+21,\n  1e-7,\n  0.000001,\n  -0,\n  100\n]', '[1e+21,1e-7,0.000001,-0,100]'],
    [
      '{"z":{},"y":[],"x":{"\u00e4":"a&b\u2028"}}',
      '{\n  "x": {\n    "\u00e4": "a\\u0026b\\u2028"\n  },\n  "y": [],\n  "z": {}\n}',
      '{"x":{"\u00e4":"a\\u0026b\\u2028"},"y":[],"z":{}}',
    ],
    ['  "a\\"b"  ', '"a\\"b"', '"a\\"b"'],
  ];
  for (const [body, file, reply] of rows) {
    test(body, async () => {
      const posted = await post(body);
      assert.equal(posted.status, 200);
      assert.equal(posted.text, OK);
      assert.equal(fileText(), file);
      const got = await get();
      assert.equal(got.status, 200);
      assert.equal(got.text, `${reply}\n`);
    });
  }

  test('a media type with parameters is JSON too', async () => {
    const posted = await post('{"k":"v"}', { 'Content-Type': 'application/json; charset=utf-8' });
    assert.equal(posted.status, 200);
    assert.equal(fileText(), '{\n  "k": "v"\n}');
  });
});

test('a body declared with Content-Length 0 stores null', async () => {
  for (const headers of [{ ...JSON_TYPE, 'Content-Length': '0' }, { 'Content-Length': '0' }]) {
    await post('[1]');
    const posted = await post(undefined, headers);
    assert.equal(posted.status, 200);
    assert.equal(posted.text, OK);
    assert.equal(fileText(), 'null');
    assert.equal((await get()).text, 'null\n');
  }
});

test('a body that does not bind is refused and the file stays as it was', async () => {
  await post('{"keep":1}');
  const before = fileText();
  const rows = [
    ['{"a":', JSON_TYPE],
    ['nope', JSON_TYPE],
    ['   ', JSON_TYPE],
    ['{"a":1}', { 'Content-Type': 'text/plain' }],
    ['{"a":1}', { 'Content-Type': 'Application/JSON' }],
    ['{"a":1}', {}],
  ];
  for (const [body, headers] of rows) {
    const offset = controller.stderr.length;
    const response = await post(body, headers);
    assert.equal(response.status, 400, `${body} ${JSON.stringify(headers)}`);
    assert.equal(response.text, INVALID_PAYLOAD);
    assert.equal(fileText(), before);
    assert.equal(controller.stderr.slice(offset), '', 'POST writes no log lines');
  }
});

test('documents nested deeper than 1,000 levels are refused; 1,000 levels are stored', async () => {
  await post('{"keep":1}');
  const before = fileText();
  const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
  for (const body of [nested(1001), `{"a":${nested(1000)}}`, nested(20000)]) {
    const response = await post(body);
    assert.equal(response.status, 400, `${body.length} bytes`);
    assert.equal(response.text, INVALID_PAYLOAD);
    assert.equal(fileText(), before);
  }
  assert.equal((await post(nested(1000))).status, 200);
  assert.equal((await get()).text, `${nested(1000)}\n`);
});

// Two spaces of indentation per level: a few KB of deeply nested arrays would
// become a file of hundreds of MB, read again by every GET.
test('a document whose stored form would exceed 16 MB gets 413 and the file stays as it was', async () => {
  await post('{"keep":1}');
  const before = fileText();
  // 10,000 numbers 900 levels down: 20 KB sent, about 18 MB stored.
  const deep = (count) => `${'['.repeat(900)}${Array(count).fill('0').join(',')}${']'.repeat(900)}`;
  const response = await post(deep(10000));
  assert.equal(response.status, 413);
  assert.equal(response.text, '{"description":"Storage document too large"}\n');
  assert.equal(fileText(), before);
  // 8,000 of them (about 14.5 MB stored) are fine.
  assert.equal((await post(deep(8000))).status, 200);
  assert.ok(fs.statSync(controller.storageFile).size > 14 * 1024 * 1024);
  assert.equal((await post('{"keep":2}')).status, 200);
});

test('a file broken by hand: 500 naming where the parser stopped, and an ERROR line with its message', async () => {
  const line = new RegExp(`${LOG_PREFIX}ERROR Could not parse storage file error="[^"].*"$`);
  const rows = [
    // file, line and column of the fault
    ['', 1, 1],
    ['nope', 1, 1],
    ['{"a":1} {"b":2}', 1, 9],
    ['{"a":1}x', 1, 8],
    ['{\n  "a": 1\n  "b": 2\n}', 3, 3],
    ['{"a":', 1, 6],
    ['\ufeff{}', 1, 1],
  ];
  for (const [broken, atLine, atColumn] of rows) {
    fs.writeFileSync(controller.storageFile, broken);
    const offset = controller.stderr.length;
    const response = await get();
    assert.equal(response.status, 500, JSON.stringify(broken));
    // The description stays what callers compare; the place comes beside it.
    assert.equal(response.text, `{"description":"Could not parse storage file","line":${atLine},"column":${atColumn}}\n`, JSON.stringify(broken));
    const lines = await logLinesSince(offset);
    assert.equal(lines.length, 1, controller.stderr.slice(offset));
    assert.match(lines[0], line);
  }
  // White space around the one value is fine.
  fs.writeFileSync(controller.storageFile, ' \n\t{"a" : [ 1 ] }\r\n ');
  assert.equal((await get()).text, '{"a":[1]}\n');
});

test('every GET answers what the file holds now, also after an edit by hand of the same size', async () => {
  for (const [content, reply] of [
    ['{"a":1}', '{"a":1}\n'],
    ['{"a":2}', '{"a":2}\n'],
    ['{"a":1}', '{"a":1}\n'],
    ['[1, 2]', '[1,2]\n'],
  ]) {
    fs.writeFileSync(controller.storageFile, content);
    assert.equal((await get()).text, reply, content);
    assert.equal((await get()).text, reply, `${content} again`);
  }
  const pretty = await request('GET', '/api/storage?pretty');
  assert.equal(pretty.text, '[\n  1,\n  2\n]\n');
});

test('a deleted file: 500 with the open error, and the next POST creates it again', async () => {
  fs.rmSync(controller.storageFile);
  const offset = controller.stderr.length;
  const response = await get();
  assert.equal(response.status, 500);
  assert.equal(response.text, CANNOT_READ);
  const lines = await logLinesSince(offset);
  assert.equal(lines.length, 1);
  assert.match(
    lines[0],
    new RegExp(`${LOG_PREFIX}ERROR Could not read storage file error="open ${controller.storageFile}: no such file or directory"$`),
  );

  const posted = await post('{"back":true}');
  assert.equal(posted.status, 200);
  assert.equal(fileText(), '{\n  "back": true\n}');
  assert.equal(fs.statSync(controller.storageFile).mode & 0o777, 0o600);
  assert.equal((await get()).text, '{"back":true}\n');
  assert.deepEqual(dataFiles(controller.dataDir), ['storage.json']);
});

test('a directory in the file\'s place: read and write fail, nothing is left behind', async () => {
  fs.rmSync(controller.storageFile);
  fs.mkdirSync(controller.storageFile);
  try {
    const offset = controller.stderr.length;
    const got = await get();
    assert.equal(got.status, 500);
    assert.equal(got.text, CANNOT_READ);
    const lines = await logLinesSince(offset);
    assert.match(lines[0], new RegExp(`error="read ${controller.storageFile}: is a directory"$`));

    const posted = await post('{}');
    assert.equal(posted.status, 500);
    assert.equal(posted.text, CANNOT_WRITE);
    assert.deepEqual(dataFiles(controller.dataDir), ['storage.json']);
  } finally {
    fs.rmdirSync(controller.storageFile);
  }
});

test('concurrent POSTs and GETs: every GET sees one whole document', async () => {
  const documents = Array.from({ length: 10 }, (_, i) => ({ writer: i, filler: 'x'.repeat(20000 + i) }));
  const expected = new Set(documents.map((d) => `${JSON.stringify({ filler: d.filler, writer: d.writer })}\n`));
  await post(JSON.stringify(documents[0]));
  const requests = [];
  for (const document of documents) {
    requests.push(post(JSON.stringify(document)));
    requests.push(get());
  }
  const replies = await Promise.all(requests);
  for (const [i, reply] of replies.entries()) {
    assert.equal(reply.status, 200);
    if (i % 2 === 1) assert.ok(expected.has(reply.text), reply.text.slice(0, 60));
  }
  assert.ok(expected.has((await get()).text));
  assert.deepEqual(dataFiles(controller.dataDir), ['storage.json']);
});

// The data directory is a 64 KiB tmpfs, mounted in a mount namespace of the
// controller's own; the test sees it through /proc/<pid>/root.
async function startOnSmallFileSystem() {
  const root = makeTempDir();
  const home = path.join(root, 'home');
  const dataDir = path.join(home, '.local/share/wvq-vexora/control');
  const fakebin = path.join(root, 'bin');
  const argsFile = path.join(root, 'browser-args');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.mkdirSync(path.join(root, 'tmp'));
  writeFakeBrowser(fakebin, 'chromium', WAIT_FOR_EXIT_FILE);
  const env = {
    PATH: `${fakebin}:${process.env.PATH}`,
    HOME: home,
    TMPDIR: path.join(root, 'tmp'),
    WVQ_ARGS_FILE: argsFile,
  };
  const child = spawn(
    'unshare',
    ['--mount', '--propagation', 'private', '--', 'sh', '-c', 'mount -t tmpfs -o size=64k tmpfs "$1" && exec "$2"', 'sh', dataDir, controllerPath],
    { env, stdio: ['ignore', 'ignore', 'inherit'] },
  );
  const exited = new Promise((resolve) => child.once('exit', resolve));
  await Promise.race([
    waitForPort(8080),
    exited.then((code) => {
      throw new Error(`controller under unshare ended with ${code}`);
    }),
  ]);
  const inside = `/proc/${child.pid}/root${dataDir}`;
  return {
    inside,
    async stop() {
      fs.writeFileSync(`${argsFile}.exit`, '0');
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    },
  };
}

describe('compare-and-swap: ETag and If-Match', () => {
  const postIf = (body, tag) => post(body, { ...JSON_TYPE, 'If-Match': tag });

  test('GET and POST name the stored document by a tag the page may read', async () => {
    await post('{"a":1}');
    const first = await get();
    assert.match(first.headers.etag, /^"[^"]+"$/);
    assert.equal(first.headers['access-control-expose-headers'], 'ETag');
    assert.equal((await get()).headers.etag, first.headers.etag, 'the same file, the same tag');

    const written = await postIf('{"a":2}', first.headers.etag);
    assert.equal(written.status, 200);
    assert.equal(written.text, OK);
    assert.notEqual(written.headers.etag, first.headers.etag);
    assert.equal((await get()).headers.etag, written.headers.etag, 'the POST names the document it wrote');
  });

  test('a read that names the document it holds gets 304 without a body, also for a broken file', async () => {
    await post('{"a":1}');
    const first = await get();
    const rows = [
      // If-None-Match, status
      [first.headers.etag, 304],
      [`W/${first.headers.etag}`, 304],
      [`"other", ${first.headers.etag}`, 304],
      ['*', 304],
      ['"other"', 200],
    ];
    for (const [header, status] of rows) {
      const response = await request('GET', '/api/storage', { headers: { 'If-None-Match': header } });
      assert.equal(response.status, status, header);
      if (status === 304) {
        assert.equal(response.text, '', header);
        assert.equal(response.headers.etag, first.headers.etag);
        assert.equal(response.headers['access-control-expose-headers'], 'ETag');
      } else assert.equal(response.text, '{"a":1}\n');
    }
    // Changed since: the whole document, with its new tag.
    await post('{"a":2}');
    const changed = await request('GET', '/api/storage', { headers: { 'If-None-Match': first.headers.etag } });
    assert.equal(changed.status, 200);
    assert.equal(changed.text, '{"a":2}\n');
    assert.notEqual(changed.headers.etag, first.headers.etag);

    fs.writeFileSync(controller.storageFile, '{"a":');
    const broken = await get();
    assert.equal(broken.status, 500);
    const again = await request('GET', '/api/storage', { headers: { 'If-None-Match': broken.headers.etag } });
    assert.equal(again.status, 304);
    await post('{}');
  });

  test('a write over a document that changed since is refused with 412 and changes nothing', async () => {
    await post('{"window":1}');
    const seen = (await get()).headers.etag;
    fs.writeFileSync(controller.storageFile, '{"window": 2}'); // another writer, here by hand
    const refused = await postIf('{"window":3}', seen);
    assert.equal(refused.status, 412);
    assert.equal(refused.text, '{"description":"Storage file has changed"}\n');
    assert.equal(fileText(), '{"window": 2}');
    assert.equal(refused.headers.etag, (await get()).headers.etag, 'the refusal names the current document');

    // Without If-Match, as before.
    assert.equal((await post('{"window":4}')).status, 200);
    assert.equal(fileText(), '{\n  "window": 4\n}');
  });

  test('of two writers that read the same document, only one wins', async () => {
    await post('{"n":0}');
    const seen = (await get()).headers.etag;
    const results = await Promise.all([1, 2, 3, 4].map((n) => postIf(`{"n":${n}}`, seen)));
    assert.deepEqual(results.map((r) => r.status).sort(), [200, 412, 412, 412]);
  });

  test('a file that holds no JSON is kept beside the new one before a write replaces it, five at most', async () => {
    const rejected = () => fs.readdirSync(controller.dataDir).filter((name) => name.startsWith('storage.json.rejected-')).sort();
    for (const name of rejected()) fs.rmSync(path.join(controller.dataDir, name));
    const offset = controller.stderr.length;

    fs.writeFileSync(controller.storageFile, '{"registry": {"version": 1,},}');
    const broken = await get();
    assert.equal(broken.status, 500);
    assert.equal(JSON.parse(broken.text).description, 'Could not parse storage file');
    assert.match(broken.headers.etag, /^"[^"]+"$/, 'a tag to replace the broken file knowingly');
    assert.equal(broken.headers['access-control-expose-headers'], 'ETag');

    assert.equal((await post('{"ok":1}', { ...JSON_TYPE, 'If-Match': broken.headers.etag })).status, 200);
    const kept = rejected();
    assert.equal(kept.length, 1);
    assert.match(kept[0], /^storage\.json\.rejected-\d{8}T\d{6}Z$/);
    assert.equal(fs.readFileSync(path.join(controller.dataDir, kept[0]), 'utf8'), '{"registry": {"version": 1,},}');
    assert.equal(fileText(), '{\n  "ok": 1\n}');
    const lines = await logLinesSince(offset, 2);
    assert.match(lines.at(-1), new RegExp(`WARN Kept a storage file that holds no JSON file=${kept[0]}$`));

    // A valid file is never kept; a broken one each time, the five newest only.
    await post('{"ok":2}');
    assert.equal(rejected().length, 1);
    for (let n = 0; n < 6; n++) {
      fs.writeFileSync(controller.storageFile, `broken ${n}`);
      assert.equal((await post('{}')).status, 200);
    }
    const last = rejected();
    assert.equal(last.length, 5);
    assert.equal(fs.readFileSync(path.join(controller.dataDir, last.at(-1)), 'utf8'), 'broken 5');
    for (const name of last) fs.rmSync(path.join(controller.dataDir, name));
  });
});

describe('POST /api/storage/restore: a backup played back', () => {
  const restore = (body, headers = JSON_TYPE) => request('POST', '/api/storage/restore', { headers, body });
  const replaced = () => fs.readdirSync(controller.dataDir).filter((name) => name.startsWith('storage.json.replaced-')).sort();
  const clear = () => replaced().forEach((name) => fs.rmSync(path.join(controller.dataDir, name)));

  test('replaces the document and keeps the old file beside it, the five newest only', async () => {
    clear();
    await post('{"registry":{"displays":["alt"]}}');
    const before = fileText();
    const seen = (await get()).headers.etag;
    const offset = controller.stderr.length;

    const restored = await restore('{"registry":{"displays":["neu"]},"andere":{"liste":[]}}');
    assert.equal(restored.status, 200);
    assert.equal(restored.text, OK);
    assert.equal(fileText(), '{\n  "andere": {\n    "liste": []\n  },\n  "registry": {\n    "displays": [\n      "neu"\n    ]\n  }\n}');
    assert.equal(restored.headers.etag, (await get()).headers.etag, 'the reply names the restored document');
    const kept = replaced();
    assert.equal(kept.length, 1);
    assert.match(kept[0], /^storage\.json\.replaced-\d{8}T\d{6}Z$/);
    assert.equal(fs.readFileSync(path.join(controller.dataDir, kept[0]), 'utf8'), before);
    const lines = await logLinesSince(offset);
    assert.match(lines.at(-1), new RegExp(`WARN Kept the storage file a restore replaced file=${kept[0]}$`));

    // Windows that read before the restore no longer write over it.
    assert.equal((await post('{"stale":1}', { ...JSON_TYPE, 'If-Match': seen })).status, 412);

    for (let n = 0; n < 6; n++) assert.equal((await restore(`{"n":${n}}`)).status, 200);
    const last = replaced();
    assert.equal(last.length, 5);
    assert.equal(fs.readFileSync(path.join(controller.dataDir, last.at(-1)), 'utf8'), '{\n  "n": 4\n}');
    clear();
  });

  test('a backup that is no JSON, or too deep, is refused like a POST and nothing is kept', async () => {
    clear();
    await post('{"keep":1}');
    const before = fileText();
    const rows = [
      ['{"registry":', JSON_TYPE, 400],
      ['{"a":1}', { 'Content-Type': 'text/plain' }, 400],
      ['['.repeat(1001) + ']'.repeat(1001), JSON_TYPE, 400],
    ];
    for (const [body, headers, status] of rows) {
      const refused = await restore(body, headers);
      assert.equal(refused.status, status, body.slice(0, 20));
      assert.equal(refused.text, INVALID_PAYLOAD);
    }
    assert.equal(fileText(), before);
    assert.deepEqual(replaced(), []);
  });

  test('is guarded like the storage route: another origin gets 403', async () => {
    const before = fileText();
    const refused = await restore('{"evil":1}', { ...JSON_TYPE, Origin: 'http://evil.example' });
    assert.equal(refused.status, 403);
    const preflight = await request('OPTIONS', '/api/storage/restore', {
      headers: { Origin: 'http://localhost:8080', 'Access-Control-Request-Method': 'POST' },
    });
    assert.equal(preflight.status, 204);
    assert.match(preflight.headers.allow, /POST/);
    assert.equal(fileText(), before);
  });
});

test('a start removes the temporary files of writes that died, not those of a running writer', async (t) => {
  controller.closeBrowser(0);
  await controller.stop();
  const home = makeTempDir();
  const dataDir = path.join(home, '.local/share/wvq-vexora/control');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'storage.json'), '{"kept":true}');
  const old = new Date(Date.now() - 3600 * 1000);
  const names = {
    gone: '.storage.json.tmp-999999999-1-0', // no such process
    old: `.storage.json.tmp-${process.pid}-2-0`, // a running process, but an hour old
    running: `.storage.json.tmp-${process.pid}-3-0`, // a writer that may still finish
    other: '.other.json.tmp-999999999-1-0', // not ours
  };
  for (const name of Object.values(names)) fs.writeFileSync(path.join(dataDir, name), '{');
  fs.utimesSync(path.join(dataDir, names.old), old, old);

  const second = await startController({ home });
  t.after(() => second.stop());
  assert.deepEqual(dataFiles(dataDir).sort(), [names.other, names.running, 'storage.json'].sort());
  assert.equal((await get()).text, '{"kept":true}\n');
});

test('a write that fails halfway keeps the old document', async (t) => {
  controller.closeBrowser(0);
  await controller.stop();
  const small = await startOnSmallFileSystem();
  t.after(() => small.stop());

  assert.equal((await post('{"old":"document"}')).status, 200);
  const stored = fs.readFileSync(`${small.inside}/storage.json`, 'utf8');
  assert.equal(stored, '{\n  "old": "document"\n}');

  const tooBig = JSON.stringify({ big: 'y'.repeat(1 << 20) });
  const response = await post(tooBig);
  assert.equal(response.status, 500);
  assert.equal(response.text, CANNOT_WRITE);
  assert.equal(fs.readFileSync(`${small.inside}/storage.json`, 'utf8'), stored);
  assert.deepEqual(dataFiles(small.inside), ['storage.json']);
  assert.equal((await get()).text, '{"old":"document"}\n');

  // The space of the failed attempt is free again.
  assert.equal((await post('{"new":1}')).status, 200);
  assert.equal((await get()).text, '{"new":1}\n');
});

