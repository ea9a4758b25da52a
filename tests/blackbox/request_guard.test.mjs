// Who may talk to the controller: only requests that name it by a loopback
// name, from no page or from the app's own origins. Any other web page, or
// a DNS name rebound to this machine, gets 403 before a handler runs, so it
// can neither read nor replace the stored document.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';

import { rawExchange, request, startController } from './lib/controller.mjs';
import { NOBODY, rawRequest, requestAs, sendAndCloseAs } from './lib/other_user.mjs';

const JSON_TYPE = { 'Content-Type': 'application/json' };
const FORBIDDEN = '{"message":"Forbidden"}\n';

let controller;
before(async () => {
  controller = await startController();
  const stored = await request('POST', '/api/storage', { headers: JSON_TYPE, body: '{"registry":[1,2]}' });
  assert.equal(stored.status, 200);
});
after(() => controller.stop());

const fileText = () => fs.readFileSync(controller.storageFile, 'utf8');

test('Host and Origin decide, for files and routes alike', async () => {
  const rows = [
    // Host, Origin (undefined: none), status
    ['127.0.0.1:8080', undefined, 200],
    ['localhost:8080', undefined, 200],
    ['LOCALHOST:8080', undefined, 200],
    ['[::1]:8080', undefined, 200],
    ['127.0.0.1:8080', 'http://localhost:8080', 200],
    ['127.0.0.1:8080', 'http://127.0.0.1:8080', 200],
    ['evil.example:8080', undefined, 403],
    ['localhost', undefined, 403],
    ['127.0.0.1:8081', undefined, 403],
    ['192.0.2.1:8080', undefined, 403],
    ['127.0.0.1:8080', 'http://evil.example', 403],
    ['127.0.0.1:8080', 'http://localhost:8081', 403],
    ['127.0.0.1:8080', 'https://localhost:8080', 403],
    ['127.0.0.1:8080', 'http://[::1]:8080', 403],
    ['127.0.0.1:8080', 'null', 403],
    ['127.0.0.1:8080', '', 403],
  ];
  for (const path of ['/api/storage', '/', '/favicon.svg']) {
    for (const [host, origin, status] of rows) {
      const headers = { Host: host };
      if (origin !== undefined) headers.Origin = origin;
      const response = await request('GET', path, { headers });
      const label = `${path} Host ${host} Origin ${origin}`;
      assert.equal(response.status, status, label);
      if (status === 403) {
        assert.equal(response.text, FORBIDDEN, label);
        assert.equal(response.headers['access-control-allow-origin'], undefined, label);
      }
    }
  }
});

test('a request without a Host is refused too', async () => {
  assert.match(await rawExchange('GET /api/storage HTTP/1.0\r\n\r\n'), /^HTTP\/1\.0 403 /);
});

test('a foreign page can neither replace nor erase the document, with or without a preflight', async () => {
  const before = fileText();
  const rows = [
    ['POST', { Origin: 'http://evil.example', ...JSON_TYPE }, '{"registry":[]}'],
    ['POST', { Origin: 'http://evil.example', 'Content-Length': '0' }, undefined],
    ['POST', { Origin: 'http://evil.example', 'Content-Type': 'text/plain' }, 'x'],
    ['POST', { Host: 'rebound.example:8080', ...JSON_TYPE }, 'null'],
    ['OPTIONS', { Origin: 'http://evil.example', 'Access-Control-Request-Method': 'POST' }, undefined],
  ];
  for (const [method, headers, body] of rows) {
    const response = await request(method, '/api/storage', { headers, body });
    assert.equal(response.status, 403, JSON.stringify(headers));
    assert.equal(fileText(), before);
  }
  assert.equal((await request('GET', '/api/storage')).text, '{"registry":[1,2]}\n');
});

test('every reply forbids sniffing and framing', async () => {
  for (const [method, path, headers] of [
    ['GET', '/', {}],
    ['GET', '/api/storage', { Origin: 'http://localhost:8080' }],
    ['GET', '/_app', {}],
    ['OPTIONS', '/api/ping', { Origin: 'http://localhost:8080' }],
    ['GET', '/', { Host: 'evil.example:8080' }],
    ['GET', '/api/ping?ip=127.0.0.1', { 'Sec-Fetch-Site': 'cross-site' }],
  ]) {
    const response = await request(method, path, { headers });
    assert.equal(response.headers['x-content-type-options'], 'nosniff', path);
    assert.equal(response.headers['x-frame-options'], 'DENY', path);
    assert.equal(response.headers['content-security-policy'], "frame-ancestors 'none'", path);
  }
});

// The registry names every display and its MAC; a display of another user's
// own in it would receive the operator's commands and uploads.
test('another local user gets 403 and nothing else, on files and routes alike', async () => {
  const before = fileText();
  const rows = [
    ['GET', '/'],
    ['GET', '/_app/version.json'],
    ['GET', '/api/storage'],
    ['GET', '/api/info'],
    ['GET', '/api/ping?ip=127.0.0.1'],
    ['POST', '/api/storage', '{"registry":["theirs"]}'],
    ['POST', '/api/wakeOnLan', '{"mac_address":"D4:81:A6:C4:BF:3F"}'],
    ['OPTIONS', '/api/storage'],
  ];
  for (const [method, path, body] of rows) {
    const reply = await requestAs(NOBODY, {
      host: '127.0.0.1',
      port: 8080,
      method,
      path,
      headers: { Host: '127.0.0.1:8080', ...JSON_TYPE },
      body,
    });
    assert.equal(reply.status, 403, `${method} ${path}: ${JSON.stringify(reply)}`);
    if (method !== 'OPTIONS') assert.equal(reply.text, FORBIDDEN);
  }
  // A request sent and closed at once leaves nothing to ask the kernel
  // about but an entry it reports as root's: refused all the same.
  const text = rawRequest('POST', '/api/storage', {
    host: '127.0.0.1:8080',
    headers: JSON_TYPE,
    body: '{"registry":["raced"]}',
  });
  for (let round = 0; round < 20; round++) await sendAndCloseAs(NOBODY, { host: '127.0.0.1', port: 8080, text });
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(fileText(), before);
  assert.equal((await request('GET', '/api/storage')).status, 200);
});

// An <img> or a no-cors fetch of another page sends no Origin, yet would make
// the controller probe the network. The page itself, on localhost:8080,
// calls 127.0.0.1:8080, which browsers label cross-site: with its Origin.
test('an /api call a browser marks as from another site needs one of the allowed Origins', async () => {
  const rows = [
    [{ 'Sec-Fetch-Site': 'cross-site' }, 403],
    [{ 'Sec-Fetch-Site': 'same-site' }, 403],
    [{ 'Sec-Fetch-Site': 'cross-site', Origin: 'http://localhost:8080' }, 200],
    [{ 'Sec-Fetch-Site': 'same-site', Origin: 'http://127.0.0.1:8080' }, 200],
    [{ 'Sec-Fetch-Site': 'same-origin' }, 200],
    [{ 'Sec-Fetch-Site': 'none' }, 200],
    [{}, 200],
  ];
  for (const [headers, status] of rows) {
    for (const path of ['/api/info', '/api/storage']) {
      const response = await request('GET', path, { headers });
      assert.equal(response.status, status, `${path} ${JSON.stringify(headers)}`);
    }
  }
  // Files are not /api: a page may link to the app.
  assert.equal((await request('GET', '/', { headers: { 'Sec-Fetch-Site': 'cross-site' } })).status, 200);
});

test('GET /api/info names the real path of the storage file', async () => {
  const response = await request('GET', '/api/info', { headers: { Origin: 'http://localhost:8080' } });
  assert.equal(response.status, 200);
  assert.equal(response.headers['access-control-allow-origin'], '*');
  assert.deepEqual(JSON.parse(response.text), { storage_path: fs.realpathSync(controller.storageFile) });
  assert.equal((await request('GET', '/api/info', { headers: { Origin: 'http://evil.example' } })).status, 403);
  assert.equal((await request('POST', '/api/info')).status, 405);
});
