// The HTTP service over real connections: the embedded web app with its
// fall-back, routing replies, CORS, ranges and the replies for requests that
// cannot be parsed.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { headerValues, rawExchange, request, startController } from './lib/controller.mjs';

let controller;
let indexHtml;
let moduleName; // a JavaScript module under /_app/immutable/

before(async () => {
  controller = await startController();
  indexHtml = (await request('GET', '/')).text;
  moduleName = indexHtml.match(/(_app\/immutable\/[^"']+\.js)/)[1];
});
after(() => controller.stop());

const NOT_FOUND = '{"message":"Not Found"}\n';
const NOT_ALLOWED = '{"message":"Method Not Allowed"}\n';

describe('static files and the fall-back', () => {
  test('the boot page, files and directories', async () => {
    const rows = [
      // method, path, status, body check
      ['GET', '/', 200, (r) => r.text === indexHtml && /^<!doctype html>/i.test(r.text)],
      ['GET', '/index.html', 200, (r) => r.text === indexHtml],
      ['POST', '/index.html', 200, (r) => r.text === indexHtml],
      ['GET', '/favicon.svg', 200, (r) => r.text.includes('<svg')],
      ['GET', '/settings', 200, (r) => r.text === indexHtml],
      ['GET', '/api/xyz', 200, (r) => r.text === indexHtml],
      ['GET', '/api/ping/', 200, (r) => r.text === indexHtml],
      ['GET', '/api/%70ing', 200, (r) => r.text === indexHtml],
      ['GET', '/_app', 404, (r) => r.text === NOT_FOUND],
      ['GET', '/_app/immutable', 404, (r) => r.text === NOT_FOUND],
      ['GET', '/_app/immutable/', 404, (r) => r.text === NOT_FOUND],
      ['GET', '/../../../etc/passwd', 200, (r) => r.text === indexHtml],
      ['GET', '/%2e%2e/%2e%2e/etc/passwd', 200, (r) => r.text === indexHtml],
      ['GET', '/_app/version.json', 200, (r) => typeof JSON.parse(r.text).version === 'string'],
      ['GET', '/%255f%2561pp/version.json', 200, (r) => typeof JSON.parse(r.text).version === 'string'],
      ['GET', '/%25zz', 500, (r) => r.text === '{"message":"Internal Server Error"}\n'],
    ];
    for (const [method, path, status, check] of rows) {
      const response = await request(method, path);
      assert.equal(response.status, status, `${method} ${path}`);
      assert.ok(check(response), `${method} ${path}: ${response.text.slice(0, 80)}`);
      assert.deepEqual(headerValues(response, 'vary'), ['Origin'], `${method} ${path}`);
    }
  });

  test('content types, and no caching headers', async () => {
    const rows = [
      ['/', 'text/html; charset=utf-8'],
      ['/favicon.svg', 'image/svg+xml'],
      ['/_app/version.json', 'application/json'],
      ['/_app/env.js', 'text/javascript; charset=utf-8'],
      [`/${moduleName}`, 'text/javascript; charset=utf-8'],
    ];
    for (const [path, type] of rows) {
      const response = await request('GET', path);
      assert.equal(response.headers['content-type'], type, path);
      for (const header of ['last-modified', 'etag', 'cache-control', 'expires'])
        assert.equal(response.headers[header], undefined, `${path} ${header}`);
    }
  });

  test('HEAD sends the headers without the body', async () => {
    const raw = await rawExchange(`HEAD /${moduleName} HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n`);
    const [head, body] = raw.split('\r\n\r\n');
    assert.match(head, /^HTTP\/1\.1 200 OK/);
    const length = Number(head.match(/content-length: (\d+)/i)[1]);
    assert.equal(length, (await request('GET', `/${moduleName}`)).body.length);
    assert.equal(body, '');
  });

  test('byte ranges', async () => {
    const whole = (await request('GET', `/${moduleName}`)).body;
    const size = whole.length;
    let response = await request('GET', `/${moduleName}`, { headers: { Range: 'bytes=10-19' } });
    assert.equal(response.status, 206);
    assert.equal(response.headers['content-range'], `bytes 10-19/${size}`);
    assert.deepEqual(response.body, whole.subarray(10, 20));

    response = await request('GET', `/${moduleName}`, { headers: { Range: 'bytes=-5' } });
    assert.equal(response.status, 206);
    assert.deepEqual(response.body, whole.subarray(size - 5));

    response = await request('GET', `/${moduleName}`, { headers: { Range: `bytes=${size}-` } });
    assert.equal(response.status, 416);
    assert.equal(response.headers['content-range'], `bytes */${size}`);

    response = await request('GET', `/${moduleName}`, { headers: { Range: 'bytes=0-1,4-5' } });
    assert.equal(response.status, 206);
    const boundary = response.headers['content-type'].match(/^multipart\/byteranges; boundary=(\S+)$/)[1];
    assert.ok(response.text.includes(`--${boundary}\r\nContent-Range: bytes 0-1/${size}\r\n`));
    assert.ok(response.text.endsWith(`--${boundary}--\r\n`));
  });
});

// Every file the app references, found by following relative references
// from index.html through the modules.
async function crawlAppFiles() {
  const seen = new Map();
  const queue = ['/index.html'];
  while (queue.length) {
    const file = queue.shift();
    if (seen.has(file)) continue;
    const response = await request('GET', file);
    assert.equal(response.status, 200, file);
    seen.set(file, response.body);
    if (!/\.(html|js)$/.test(file)) continue;
    for (const [, ref] of response.text.matchAll(/["'](\.{1,2}\/[^"'\s]+\.(?:js|css|svg|json))["']/g)) {
      const resolved = new URL(ref, `http://x${file}`).pathname;
      if (!seen.has(resolved)) queue.push(resolved);
    }
  }
  return seen;
}

describe('large files', () => {
  test('whole, ranged and HEAD replies of every app file agree byte for byte', async () => {
    const files = await crawlAppFiles();
    const sizes = [...files.values()].map((body) => body.length);
    assert.ok(Math.max(...sizes) >= 64 * 1024, `a large module exists (largest ${Math.max(...sizes)} bytes)`);
    for (const [file, whole] of files) {
      const size = whole.length;
      const again = await request('GET', file);
      assert.equal(Number(again.headers['content-length']), size, file);
      assert.deepEqual(again.body, whole, file);
      const head = await rawExchange(`HEAD ${file} HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n`);
      assert.match(head, new RegExp(`content-length: ${size}\r\n`, 'i'), file);
      assert.ok(head.endsWith('\r\n\r\n'), `${file}: HEAD without body`);
      if (size < 3) continue;
      const start = Math.floor(size / 3);
      const end = size - 2;
      const ranged = await request('GET', file, { headers: { Range: `bytes=${start}-${end}` } });
      assert.equal(ranged.status, 206, file);
      assert.deepEqual(ranged.body, whole.subarray(start, end + 1), file);
    }
  });
});

describe('routing', () => {
  test('wrong methods on routes get 405 with the Allow list', async () => {
    const rows = [
      ['GET', '/api/wakeOnLan', 'OPTIONS, POST'],
      ['PUT', '/api/ping', 'OPTIONS, GET, POST'],
      ['DELETE', '/api/storage', 'OPTIONS, GET, POST'],
      ['PUT', '/api/storage', 'OPTIONS, GET, POST'],
    ];
    for (const [method, path, allow] of rows) {
      const response = await request(method, path);
      assert.equal(response.status, 405, `${method} ${path}`);
      assert.equal(response.text, NOT_ALLOWED);
      assert.equal(response.headers.allow, allow);
      assert.equal(response.headers['content-type'], 'application/json');
    }
  });

  test('HEAD of a route is 405 without a body; errors honour "pretty"', async () => {
    const raw = await rawExchange('HEAD /api/ping HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n');
    assert.match(raw, /^HTTP\/1\.1 405 /);
    assert.equal(raw.split('\r\n\r\n')[1], '');
    const pretty = await request('GET', '/api/wakeOnLan?pretty');
    assert.equal(pretty.text, '{\n  "message": "Method Not Allowed"\n}\n');
  });
});

describe('CORS', () => {
  test('preflight with an Origin', async () => {
    const response = await request('OPTIONS', '/api/wakeOnLan', {
      headers: {
        Origin: 'http://localhost:8080',
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'content-type',
      },
    });
    assert.equal(response.status, 204);
    assert.equal(response.text, '');
    assert.equal(response.headers['access-control-allow-origin'], '*');
    assert.equal(response.headers['access-control-allow-methods'], 'GET,HEAD,PUT,PATCH,POST,DELETE');
    assert.equal(response.headers['access-control-allow-headers'], 'content-type');
    assert.equal(response.headers.allow, 'OPTIONS, POST');
    assert.equal(response.headers['access-control-allow-credentials'], undefined);
    assert.equal(response.headers['access-control-max-age'], undefined);
    assert.deepEqual(headerValues(response, 'vary'), [
      'Origin',
      'Access-Control-Request-Method',
      'Access-Control-Request-Headers',
    ]);
  });

  test('OPTIONS without an Origin, and of paths that are not routes', async () => {
    let response = await request('OPTIONS', '/api/storage');
    assert.equal(response.status, 204);
    assert.equal(response.headers.allow, 'OPTIONS, GET, POST');
    assert.equal(response.headers['access-control-allow-origin'], undefined);

    response = await request('OPTIONS', '/index.html');
    assert.equal(response.status, 204);
    assert.equal(response.headers.allow, undefined);
    assert.equal(response.text, '');

    response = await request('OPTIONS', '/settings', { headers: { Origin: 'http://127.0.0.1:8080' } });
    assert.equal(response.status, 204);
    assert.equal(response.headers.allow, undefined);
    assert.equal(response.headers['access-control-allow-headers'], undefined);
  });

  test('simple requests with an Origin get Allow-Origin "*", also static files', async () => {
    for (const path of ['/', '/favicon.svg', '/api/ping', '/api/xyz']) {
      const response = await request('GET', path, { headers: { Origin: 'http://localhost:8080' } });
      assert.equal(response.headers['access-control-allow-origin'], '*', path);
      assert.deepEqual(headerValues(response, 'vary'), ['Origin'], path);
    }
  });
});

describe('connections', () => {
  test('keep-alive serves several requests on one connection', async () => {
    const one = 'GET /favicon.svg HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n';
    const raw = await rawExchange(one + one + one.replace('\r\n\r\n', '\r\nConnection: close\r\n\r\n'));
    assert.equal(raw.match(/HTTP\/1\.1 200 OK/g).length, 3);
  });

  test('unreadable requests get 400, oversized bodies 413, and the server goes on', async () => {
    const rows = [
      ['garbage\r\n\r\n', /^HTTP\/1\.1 400 Bad Request/],
      ['GET / HTTP/1.1\r\nHost x\r\n\r\n', /^HTTP\/1\.1 400 Bad Request/],
      ['GET /%zz HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n', /^HTTP\/1\.1 400 Bad Request/],
      ['GET / HTTP/1.1\r\nContent-Length: abc\r\n\r\n', /^HTTP\/1\.1 400 Bad Request/],
      [
        'POST /api/storage HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Type: application/json\r\nContent-Length: 67108865\r\n\r\n',
        /^HTTP\/1\.1 413 /,
      ],
    ];
    for (const [text, expected] of rows) assert.match(await rawExchange(text), expected, JSON.stringify(text));
    assert.equal((await request('GET', '/')).status, 200);
  });

  test('a chunked body growing past the limit is refused while it streams', async () => {
    const net = await import('node:net');
    const socket = net.connect(8080, '127.0.0.1');
    await new Promise((resolve) => socket.once('connect', resolve));
    socket.write('POST /api/storage HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n');
    const chunk = Buffer.alloc(1 << 20, 0x20);
    const reply = new Promise((resolve) => socket.once('data', (d) => resolve(d.toString('latin1'))));
    socket.on('error', () => {});
    for (let i = 0; i < 70 && !socket.destroyed; i++) {
      socket.write(`${chunk.length.toString(16)}\r\n`);
      socket.write(chunk);
      socket.write('\r\n');
    }
    assert.match(await reply, /^HTTP\/1\.1 413 /);
    socket.destroy();
  });
});
