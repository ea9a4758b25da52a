// The simulator as the controller's page sees it: cross-origin rules, the
// display routes with their screenshots, and the test controls under /_sim.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { CONTROLLER_ORIGIN, startSimulator } from '../../sim/testing/agent_sim.mjs';

if (process.env.WVQ_IN_NETNS !== '1') throw new Error('run inside tests/netns-run');

const header = (response, name) => response.headers[name.toLowerCase()];

describe('simulator over HTTP', () => {
  let sim;
  before(async () => {
    sim = await startSimulator({ address: '127.0.0.4' });
  });
  after(() => sim.stop());

  test('a preflight from the controller page is allowed; from any other origin it is not', async () => {
    const preflight = (origin) =>
      sim.request('OPTIONS', '/api/shellCommand', {
        headers: {
          origin,
          'access-control-request-method': 'PATCH',
          'access-control-request-headers': 'content-type',
        },
      });
    const allowed = await preflight(CONTROLLER_ORIGIN);
    assert.equal(allowed.status, 204);
    assert.equal(header(allowed, 'access-control-allow-origin'), CONTROLLER_ORIGIN);
    const methods = header(allowed, 'access-control-allow-methods').split(',');
    for (const method of ['GET', 'POST', 'PATCH']) assert.ok(methods.includes(method), method);
    assert.match(header(allowed, 'access-control-allow-headers'), /content-type/i);
    assert.match(header(allowed, 'vary'), /Origin/);

    for (const origin of ['http://evil.example', 'http://localhost:8081', 'https://localhost:8080', 'null']) {
      const denied = await preflight(origin);
      for (const name of ['access-control-allow-origin', 'access-control-allow-methods', 'access-control-allow-headers'])
        assert.equal(header(denied, name), undefined, `${origin}: ${name}`);
    }
  });

  test('requests from the controller page carry the allow header; other pages are refused unrun', async () => {
    const own = await sim.patchJson('/api/shellCommand', { command: 'echo ok' }, { origin: CONTROLLER_ORIGIN });
    assert.equal(own.status, 200);
    assert.equal(header(own, 'access-control-allow-origin'), CONTROLLER_ORIGIN);

    await sim.request('POST', '/_sim/reset');
    // A "simple" request, which a browser sends without asking first.
    const foreign = await sim.request('POST', '/api/file/planted.txt', {
      headers: { origin: 'http://evil.example', 'content-type': 'text/plain' },
      body: 'x',
    });
    assert.equal(foreign.status, 403);
    assert.equal(header(foreign, 'access-control-allow-origin'), undefined);
    assert.equal((await sim.shell('ls')).stdout, '');
    assert.deepEqual(await sim.log(), [{ method: 'PATCH', path: '/api/shellCommand', body: { command: 'ls' } }]);

    // A page that rebinds its own host name to this address.
    const rebound = await sim.request('GET', '/api/takeScreenshot', { headers: { host: 'evil.example:1323' } });
    assert.equal(rebound.status, 403);
  });

  test('the screenshot changes with what is shown and stays the same otherwise', async () => {
    const shot = async () => {
      const response = await sim.request('PATCH', `/api/takeScreenshot?=${Date.now()}`);
      assert.equal(response.status, 200);
      assert.equal(header(response, 'content-type'), 'image/png');
      return response.body;
    };
    const blank = await shot();
    assert.equal(blank.readUInt32BE(16), 1920);
    assert.equal(blank.readUInt32BE(20), 1080);

    const message = '<p>Hallo</p><style>:root {--background-color: #1c1917 !important;}</style>';
    assert.equal((await sim.patchJson('/api/showHTML', { html: message })).status, 200);
    const shown = await shot();
    assert.notDeepEqual(shown, blank);
    assert.deepEqual(await shot(), shown);

    // Keys reach the display but do not change an HTML page.
    await sim.patchJson('/api/keyboardInput', { inputs: [{ key: 'VK_RIGHT', action: 'press' }] });
    assert.deepEqual(await shot(), shown);

    await sim.patchJson('/api/showHTML', { html: '<p></p>' });
    assert.deepEqual(await shot(), blank);
    assert.deepEqual((await sim.state()).shown, { kind: 'html', html: '<p></p>' });
  });

  test('keyboard input is recorded in order and checked', async () => {
    const inputs = [
      { key: 'VK_B', action: 'release' },
      { key: 'VK_A', action: 'release' },
    ];
    const before = (await sim.state()).keys.length;
    assert.equal((await sim.patchJson('/api/keyboardInput', { inputs })).status, 200);
    assert.equal((await sim.patchJson('/api/keyboardInput', { inputs: [] })).status, 200);
    assert.deepEqual((await sim.state()).keys.slice(before), inputs);

    for (const bad of [{}, { inputs: {} }, { inputs: [{ key: 'VK_A' }] }, { inputs: [{ key: 'VK_A', action: 'hold' }] }])
      assert.equal((await sim.patchJson('/api/keyboardInput', bad)).status, 400, JSON.stringify(bad));
  });

  test('the log records /api requests in order, without query, and reset empties it', async () => {
    assert.equal((await sim.request('POST', '/_sim/reset')).status, 200);
    assert.deepEqual(await sim.log(), []);
    await sim.patchJson('/api/showHTML', { html: '<p>x</p>' });
    await sim.request('PATCH', `/api/takeScreenshot?=${Date.now()}`);
    await sim.request('OPTIONS', '/api/showHTML', { headers: { origin: CONTROLLER_ORIGIN } });
    await sim.request('GET', '/api/file/preview/Neuer%20Ordner/a%23b.png?=1');
    await sim.request('GET', '/_sim/state');
    assert.deepEqual(await sim.log(), [
      { method: 'PATCH', path: '/api/showHTML', body: { html: '<p>x</p>' } },
      { method: 'PATCH', path: '/api/takeScreenshot', body: null },
      { method: 'GET', path: '/api/file/preview/Neuer%20Ordner/a%23b.png', body: null },
    ]);
  });

  test('a fault makes /api slow or failing until it is ended', async () => {
    const fault = (value) =>
      sim.request('POST', '/_sim/fault', { headers: { 'content-type': 'application/json' }, body: JSON.stringify(value) });
    try {
      assert.equal((await fault({ delay_ms: 1000, status: 503 })).status, 200);
      const started = Date.now();
      const failed = await sim.patchJson('/api/showHTML', { html: '<p>late</p>' });
      assert.ok(Date.now() - started >= 990, `answered after ${Date.now() - started} ms`);
      assert.equal(failed.status, 503);
      assert.match(header(failed, 'content-type'), /application\/json/);
      assert.deepEqual(failed.json(), { description: 'simulated failure' });
      assert.notEqual((await sim.state()).shown?.html, '<p>late</p>');
      // The controls themselves are never delayed or failed.
      const quick = Date.now();
      assert.equal((await sim.request('GET', '/_sim/log')).status, 200);
      assert.ok(Date.now() - quick < 800);

      assert.equal((await fault({ delay_ms: 600, status: 0 })).status, 200);
      const slow = Date.now();
      assert.equal((await sim.patchJson('/api/showHTML', { html: '<p>slow</p>' })).status, 200);
      assert.ok(Date.now() - slow >= 590);

      for (const bad of [{ delay_ms: -1, status: 0 }, { delay_ms: 0, status: 42 }, { delay_ms: '1', status: 0 }])
        assert.equal((await fault(bad)).status, 400, JSON.stringify(bad));
      const asText = await sim.request('POST', '/_sim/fault', {
        headers: { 'content-type': 'text/plain' },
        body: '{"delay_ms":0,"status":500}',
      });
      assert.equal(asText.status, 415);
    } finally {
      assert.equal((await fault({ delay_ms: 0, status: 0 })).status, 200);
    }
    const started = Date.now();
    assert.equal((await sim.patchJson('/api/showHTML', { html: '<p>ok</p>' })).status, 200);
    assert.ok(Date.now() - started < 500);
  });

  test('unknown paths and methods get error replies', async () => {
    assert.equal((await sim.request('GET', '/api/nothing')).status, 404);
    assert.equal((await sim.request('GET', '/somewhere')).status, 404);
    assert.equal((await sim.request('GET', '/api/showHTML')).status, 405);
    assert.equal((await sim.request('DELETE', '/api/file/x')).status, 405);
  });
});
