// The simulator's file routes: streamed upload and download, previews,
// showing a file, and paths that try to leave the file area.

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeTempDir, startSimulator } from '../../sim/testing/agent_sim.mjs';

if (process.env.WVQ_IN_NETNS !== '1') throw new Error('run inside tests/netns-run');

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const isPng = (bytes) => bytes.subarray(0, 8).equals(Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'));

describe('file routes', () => {
  let sim;
  let base;
  let outside;
  before(async () => {
    base = makeTempDir();
    const root = path.join(base, 'area');
    outside = path.join(base, 'outside');
    fs.mkdirSync(path.join(root, 'Neuer Ordner'), { recursive: true });
    fs.mkdirSync(outside);
    fs.writeFileSync(path.join(outside, 'secret.txt'), 'secret');
    fs.writeFileSync(path.join(root, 'Neuer Ordner', 'a#b.png'), 'not really a png');
    fs.writeFileSync(path.join(root, 'talk.pdf'), '%PDF-1.4');
    fs.symlinkSync('../outside', path.join(root, 'out'));
    sim = await startSimulator({ root });
  });
  after(async () => {
    await sim.stop();
    fs.rmSync(base, { recursive: true, force: true });
  });

  test('a 24 MB upload is stored whole and downloads as the same bytes', async () => {
    // Larger than what the simulator keeps in memory for a request: only
    // a body streamed to disk gets through.
    const bytes = crypto.randomBytes(24 * 1024 * 1024);
    const url = '/api/file/Neuer%20Ordner/clip%20(1).mp4';
    const upload = await sim.request('POST', url, {
      headers: { 'content-type': 'application/octet-stream', 'content-length': bytes.length },
      body: bytes,
    });
    assert.equal(upload.status, 200, upload.text);
    assert.equal(sha256(fs.readFileSync(path.join(sim.root, 'Neuer Ordner', 'clip (1).mp4'))), sha256(bytes));

    const download = await sim.request('GET', `${url}?=${Date.now()}`);
    assert.equal(download.status, 200);
    assert.equal(download.headers['content-type'], 'video/mp4');
    assert.equal(Number(download.headers['content-length']), bytes.length);
    assert.equal(sha256(download.body), sha256(bytes));
    // No staging file is left behind.
    assert.deepEqual(fs.readdirSync(sim.root).filter((name) => name.startsWith('.')), []);
  });

  test('uploads create missing folders, store empty files and replace nothing but their target', async () => {
    const nested = await sim.request('POST', '/api/file/neu/tiefer/leer.txt', {
      headers: { 'content-type': 'application/octet-stream' },
      body: '',
    });
    assert.equal(nested.status, 200);
    assert.equal(fs.readFileSync(path.join(sim.root, 'neu', 'tiefer', 'leer.txt'), 'utf8'), '');

    const chunked = await sim.request('POST', '/api/file/neu/chunked.bin', {
      headers: { 'content-type': 'application/octet-stream', 'transfer-encoding': 'chunked' },
      body: 'streamed in chunks',
    });
    assert.equal(chunked.status, 200);
    assert.equal(fs.readFileSync(path.join(sim.root, 'neu', 'chunked.bin'), 'utf8'), 'streamed in chunks');

    const onFolder = await sim.request('POST', '/api/file/neu', { body: 'x' });
    assert.equal(onFolder.status, 409);
    assert.ok(fs.statSync(path.join(sim.root, 'neu')).isDirectory());
  });

  test('an upload cut off midway leaves neither a file nor a staging file', async () => {
    await new Promise((resolve, reject) => {
      const socket = net.connect(sim.port, sim.address, () => {
        socket.write(
          'POST /api/file/halb.bin HTTP/1.1\r\nHost: 127.0.0.2\r\nContent-Type: application/octet-stream\r\n' +
            'Content-Length: 1000000\r\n\r\n' +
            'x'.repeat(1000),
        );
        setTimeout(() => socket.destroy(), 100);
      });
      socket.once('close', resolve);
      socket.once('error', reject);
    });
    const deadline = Date.now() + 2000;
    let names = fs.readdirSync(sim.root);
    while (names.some((name) => name.startsWith('.wvq')) && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      names = fs.readdirSync(sim.root);
    }
    assert.ok(!names.includes('halb.bin'), names.join());
    assert.deepEqual(names.filter((name) => name.startsWith('.')), []);
  });

  test('a download names its type by extension and answers 404 with a description when missing', async () => {
    const pdf = await sim.request('GET', '/api/file/talk.pdf');
    assert.equal(pdf.status, 200);
    assert.equal(pdf.headers['content-type'], 'application/pdf');
    assert.equal(pdf.text, '%PDF-1.4');

    const encoded = await sim.request('GET', '/api/file/Neuer%20Ordner/a%23b.png');
    assert.equal(encoded.status, 200);
    assert.equal(encoded.headers['content-type'], 'image/png');
    // A browser following a link to it saves the file under its own name.
    assert.equal(encoded.headers['content-disposition'], `attachment; filename="a#b.png"; filename*=UTF-8''a%23b.png`);

    const missing = await sim.request('GET', '/api/file/nirgends.pdf');
    assert.equal(missing.status, 404);
    assert.equal(typeof missing.json().description, 'string');
  });

  test('previews: a PNG thumbnail for images, 415 for other types, 404 for missing files', async () => {
    const first = await sim.request('GET', `/api/file/preview/Neuer%20Ordner/a%23b.png?=${Date.now()}`);
    assert.equal(first.status, 200);
    assert.equal(first.headers['content-type'], 'image/png');
    assert.ok(isPng(first.body));
    const again = await sim.request('GET', '/api/file/preview/Neuer%20Ordner/a%23b.png');
    assert.deepEqual(again.body, first.body);

    const pdf = await sim.request('GET', '/api/file/preview/talk.pdf');
    assert.equal(pdf.status, 415);
    assert.equal((await sim.request('GET', '/api/file/preview/nirgends.png')).status, 404);
  });

  test('PATCH shows a file on the screen', async () => {
    const shown = await sim.request('PATCH', `/api/file/Neuer%20Ordner/a%23b.png?=${Date.now()}`, {
      headers: { 'content-type': 'application/octet-stream' },
    });
    assert.equal(shown.status, 200);
    assert.deepEqual((await sim.state()).shown, { kind: 'file', path: '/Neuer Ordner/a#b.png', page: 0 });
    assert.equal((await sim.request('PATCH', '/api/file/nirgends.mp4')).status, 404);
  });

  test('no path leaves the file area, whatever its spelling', async () => {
    const attempts = [
      '/api/file/../outside/secret.txt',
      '/api/file/%2e%2e/outside/secret.txt',
      '/api/file/%2E%2E%2Foutside%2Fsecret.txt',
      '/api/file/Neuer%20Ordner%2F..%2F..%2Foutside/secret.txt',
      '/api/file/x/%2F..%2F..%2Foutside/secret.txt',
      `/api/file/${encodeURIComponent(path.join(outside, 'secret.txt'))}`,
      `/api/file/${path.join(outside, 'secret.txt')}`,
      '/api/file/out/secret.txt',
      '/api/file/preview/out/secret.txt',
      '/api/file/preview/%2e%2e/outside/secret.txt',
    ];
    for (const url of attempts) {
      for (const method of ['GET', 'PATCH']) {
        const response = await sim.request(method, url);
        assert.ok([403, 404].includes(response.status), `${method} ${url}: ${response.status}`);
        assert.ok(!response.text.includes('secret'), `${method} ${url}`);
      }
      // To an upload, "preview" is just a folder name.
      if (url.startsWith('/api/file/preview/')) continue;
      // An absolute path is taken as one below the area's root, where an
      // upload may land; every other spelling is refused.
      const upload = await sim.request('POST', url.replace('secret.txt', 'planted.txt'), { body: 'planted' });
      const absolute = url.includes(encodeURIComponent(outside)) || url.includes(outside);
      const expected = absolute ? [200] : [403, 404, 409];
      assert.ok(expected.includes(upload.status), `POST ${url}: ${upload.status}`);
    }
    assert.deepEqual(fs.readdirSync(outside), ['secret.txt']);
    assert.equal(fs.existsSync(path.join(base, 'planted.txt')), false);
    assert.equal(fs.readFileSync(path.join(sim.root, outside, 'planted.txt'), 'utf8'), 'planted');
  });
});
