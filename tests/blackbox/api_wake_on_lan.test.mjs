// POST /api/wakeOnLan against the real controller. The namespace has
// loopback alone, so the controller sends through the route, which leads the
// limited broadcast to loopback: listeners on ports 7 and 9 here receive what
// would go out to the LAN. (tests/blackbox/wake_interfaces.test.mjs covers
// real interfaces.)

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import fs from 'node:fs';
import { after, before, beforeEach, describe, test } from 'node:test';

import { request, startController } from './lib/controller.mjs';

const JSON_TYPE = { 'Content-Type': 'application/json' };
const OK = '{}\n';
const BAD_REQUEST = '{"description":"Request uses invalid JSON syntax or does not follow request schema."}\n';
const INVALID_MAC = '{"description":"Invalid MAC address"}\n';
const INVALID_WAKE_ADDRESS = '{"description":"Invalid wake address"}\n';
const SEND_FAILED = '{"description":"Failed to send Wake-on-LAN packet"}\n';
const TOO_MANY_WAKES = '{"description":"Too many wake requests"}\n';
const LOG_PREFIX = /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} /;
// The first round and two repeats, 0.5 s apart.
const ROUNDS = 3;

let controller;
let listeners = [];
let packets = [];

before(async () => {
  controller = await startController();
  // Run as root, the start-up warns about the browser's sandbox once the
  // window opens; that line must not count as one of a wake request's.
  await controller.waitForBrowser();
  if (process.getuid() === 0) {
    const deadline = Date.now() + 5000;
    while (!controller.stderr.includes('Running as root') && Date.now() < deadline) await settle(10);
  }
  for (const port of [7, 9]) {
    const listener = dgram.createSocket('udp4');
    listener.on('message', (message, from) => packets.push({ port, message, from: from.address }));
    await new Promise((resolve) => listener.bind(port, '0.0.0.0', resolve));
    listeners.push(listener);
  }
});
after(async () => {
  for (const listener of listeners) listener.close();
  controller.closeBrowser(0);
  await controller.stop();
});
beforeEach(() => {
  packets = [];
});

const wake = (body, headers = JSON_TYPE) => request('POST', '/api/wakeOnLan', { headers, body });
const settle = (ms = 100) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `count` packets came, then a little longer for any surplus.
async function packetsAfter(count, timeoutMs = 3000) {
  const deadline = Date.now() + timeoutMs;
  while (packets.length < count && Date.now() < deadline) await settle(20);
  await settle(700);
  return packets;
}

const onPort = (list, port) => list.filter((packet) => packet.port === port).map((packet) => packet.message);

function magicPacket(hex) {
  const address = Buffer.from(hex, 'hex');
  return Buffer.concat([Buffer.alloc(6, 0xff), ...Array(16).fill(address)]);
}

// Log lines written while `action` runs, without their date and time.
async function loggedDuring(action) {
  const offset = controller.stderr.length;
  const result = await action();
  await settle();
  const lines = controller.stderr.slice(offset).split('\n').filter(Boolean);
  for (const line of lines) assert.match(line, LOG_PREFIX);
  return { result, lines: lines.map((line) => line.replace(LOG_PREFIX, '')) };
}

test('every accepted form sends the same 102 bytes to ports 7 and 9, three times', async () => {
  const expected = magicPacket('d481a6c4bf3f');
  assert.equal(expected.length, 102);
  const rows = [
    '{"mac_address":"D4:81:A6:C4:BF:3F"}',
    '{"mac_address":"d4:81:a6:c4:bf:3f"}',
    '{"mac_address":"D4-81-A6-C4-BF-3F"}',
    '{"mac_address":"d4-81-a6-c4-bf-3f"}',
    '{"mac_address":"D481.A6C4.BF3F"}',
    '{"mac_address":"d481.a6c4.bf3f"}',
    '{"MAC_Address":"D4:81:A6:C4:BF:3F"}',
    '{"other":1,"mac_address":"D4:81:A6:C4:BF:3F"} trailing',
  ];
  for (const body of rows) {
    packets = [];
    const { result, lines } = await loggedDuring(() => wake(body));
    assert.equal(result.status, 200, body);
    assert.equal(result.text, OK);
    assert.deepEqual(lines, []);
    const received = await packetsAfter(2 * ROUNDS);
    for (const port of [7, 9]) assert.deepEqual(onPort(received, port), Array(ROUNDS).fill(expected), body);
  }
});

test('the reply does not wait for the repeats', async () => {
  const started = Date.now();
  const response = await wake('{"mac_address":"D4:81:A6:C4:BF:3F"}');
  assert.equal(response.status, 200);
  assert.ok(Date.now() - started < 400, 'answered before the first repeat');
  assert.ok(packets.length <= 2, 'one round at the time of the reply');
  await packetsAfter(2 * ROUNDS);
});

test('a wake address gets the packets too, three times on each port', async () => {
  const expected = magicPacket('d481a6c4bf3f');
  const response = await wake('{"mac_address":"D4:81:A6:C4:BF:3F","wake_address":"127.0.0.5"}');
  assert.equal(response.status, 200);
  const received = await packetsAfter(4 * ROUNDS);
  assert.equal(received.length, 4 * ROUNDS);
  for (const port of [7, 9]) assert.deepEqual(onPort(received, port), Array(2 * ROUNDS).fill(expected));
  // A null wake address is no wake address.
  packets = [];
  assert.equal((await wake('{"mac_address":"D4:81:A6:C4:BF:3F","wake_address":null}')).status, 200);
  assert.equal((await packetsAfter(2 * ROUNDS)).length, 2 * ROUNDS);
});

test('what is not a plain IPv4 address is no wake address: 400 and nothing sent', async () => {
  const rows = [
    'display.example', '::1', '2001:db8::1', '224.0.0.1', '239.255.255.250', '0.0.0.0', '192.0.2.1 ',
    ' 192.0.2.1', '192.0.2.1x', '192.0.2', '192.0.2.1.5', '192.0.2.256', '010.0.0.1', '0x7f.0.0.1', '', 5, true, [],
    {},
  ];
  for (const value of rows) {
    const body = JSON.stringify({ mac_address: 'D4:81:A6:C4:BF:3F', wake_address: value });
    const { result } = await loggedDuring(() => wake(body));
    assert.equal(result.status, 400, body);
    assert.equal(result.text, INVALID_WAKE_ADDRESS, body);
  }
  await settle(200);
  assert.equal(packets.length, 0);
});

test('an over-long MAC address is logged with its first 64 characters only', async () => {
  const long = 'é' + 'A'.repeat(1024 * 1024);
  const { result, lines } = await loggedDuring(() => wake(JSON.stringify({ mac_address: long })));
  assert.equal(result.status, 400);
  assert.equal(result.text, INVALID_MAC);
  const shown = long.slice(0, 64);
  assert.deepEqual(lines, [
    `WARN Invalid MAC address provided mac_address=${shown} error="address ${shown}: invalid MAC address"`,
  ]);
});

test('several requests at once send one round each, and the repeats', async () => {
  const addresses = Array.from({ length: 10 }, (_, i) => `00:11:22:33:44:${(0x50 + i).toString(16)}`);
  const replies = await Promise.all(addresses.map((a) => wake(JSON.stringify({ mac_address: a }))));
  for (const response of replies) assert.equal(response.status, 200);
  const received = await packetsAfter(addresses.length * 2 * ROUNDS);
  const expected = addresses.map((a) => magicPacket(a.replaceAll(':', '')).toString('hex'));
  for (const port of [7, 9]) {
    const hex = onPort(received, port).map((p) => p.toString('hex')).sort();
    assert.deepEqual(hex, expected.flatMap((packet) => Array(ROUNDS).fill(packet)).sort());
  }
});

// Each wake's repeats take a second; they share one worker and a bounded
// queue, so a flood of wakes starts no thread of its own and a full queue
// refuses with 503 before anything is sent.
test('a flood of 600 wake requests: no thread per wake, and what the queue cannot take gets 503', async (t) => {
  const threads = () => Number(/Threads:\s+(\d+)/.exec(fs.readFileSync(`/proc/${controller.child.pid}/status`, 'utf8'))[1]);
  const idle = threads();
  let most = idle;
  const statuses = {};
  const stream = async (first) => {
    for (let i = first; i < first + 60; i++) {
      const response = await wake(JSON.stringify({ mac_address: `00:11:22:33:${(i >> 8).toString(16).padStart(2, '0')}:${(i & 255).toString(16).padStart(2, '0')}` }));
      statuses[response.status] = (statuses[response.status] ?? 0) + 1;
      if (response.status !== 200) assert.deepEqual([response.status, response.text], [503, TOO_MANY_WAKES]);
      most = Math.max(most, threads());
    }
  };
  await Promise.all(Array.from({ length: 10 }, (_, index) => stream(index * 60)));
  assert.ok(most - idle < 30, `${most} threads at most, ${idle} before`);
  t.diagnostic(`replies: ${JSON.stringify(statuses)}, threads ${idle} idle, ${most} at most`);
  await settle(1500);
  assert.equal((await wake(JSON.stringify({ mac_address: '00:11:22:33:44:55' }))).status, 200);
  await settle(1200); // its repeats, before the next test counts packets
});

describe('addresses that do not parse: 400 and a WARN line', () => {
  const rows = [
    // body, mac_address as logged, error as logged
    ['{"mac_address":"D4:81:A6:C4-BF:3F"}', 'D4:81:A6:C4-BF:3F', '"address D4:81:A6:C4-BF:3F: invalid MAC address"'],
    ['{"mac_address":"D4:81:A6:C4:BF"}', 'D4:81:A6:C4:BF', '"address D4:81:A6:C4:BF: invalid MAC address"'],
    ['{"mac_address":" D4:81:A6:C4:BF:3F"}', '" D4:81:A6:C4:BF:3F"', '"address  D4:81:A6:C4:BF:3F: invalid MAC address"'],
    ['{"mac_address":""}', '""', '"invalid MAC address"'],
    ['{"mac_address":null}', '""', '"invalid MAC address"'],
    ['{}', '""', '"invalid MAC address"'],
    ['{"mac":"D4:81:A6:C4:BF:3F"}', '""', '"invalid MAC address"'],
    ['null', '""', '"invalid MAC address"'],
  ];
  for (const [body, logged, error] of rows) {
    test(body, async () => {
      const { result, lines } = await loggedDuring(() => wake(body));
      assert.equal(result.status, 400);
      assert.equal(result.text, INVALID_MAC);
      assert.deepEqual(lines, [`WARN Invalid MAC address provided mac_address=${logged} error=${error}`]);
      assert.equal(packets.length, 0);
    });
  }

  test('a body declared with Content-Length 0', async () => {
    const { result, lines } = await loggedDuring(() => wake(undefined, { ...JSON_TYPE, 'Content-Length': '0' }));
    assert.equal(result.status, 400);
    assert.equal(result.text, INVALID_MAC);
    assert.deepEqual(lines, ['WARN Invalid MAC address provided mac_address="" error="invalid MAC address"']);
  });
});

test('8- and 20-byte addresses parse but cannot be sent: 500 and an ERROR line', async () => {
  const twenty = Array.from({ length: 20 }, (_, i) => (0xa0 + i).toString(16)).join(':');
  for (const address of ['00:11:22:33:44:55:66:77', '0011.2233.4455.6677', twenty]) {
    const { result, lines } = await loggedDuring(() => wake(JSON.stringify({ mac_address: address })));
    assert.equal(result.status, 500, address);
    assert.equal(result.text, SEND_FAILED);
    assert.deepEqual(lines, ['ERROR Failed to send Wake-on-LAN packet error="invalid hardware address target"']);
    assert.equal(packets.length, 0);
  }
});

test('bodies that do not bind: 400 with the schema description and no log line', async () => {
  const rows = [
    ['not json', JSON_TYPE],
    ['{"mac_address":', JSON_TYPE],
    ['{"mac_address":5}', JSON_TYPE],
    ['{"mac_address":true}', JSON_TYPE],
    ['{"mac_address":["D4:81:A6:C4:BF:3F"]}', JSON_TYPE],
    ['["D4:81:A6:C4:BF:3F"]', JSON_TYPE],
    ['"D4:81:A6:C4:BF:3F"', JSON_TYPE],
    ['{"mac_address":"D4:81:A6:C4:BF:3F"}', { 'Content-Type': 'text/plain' }],
    ['{"mac_address":"D4:81:A6:C4:BF:3F"}', {}],
  ];
  for (const [body, headers] of rows) {
    const { result, lines } = await loggedDuring(() => wake(body, headers));
    assert.equal(result.status, 400, body);
    assert.equal(result.text, BAD_REQUEST, body);
    assert.deepEqual(lines, []);
    assert.equal(packets.length, 0);
  }
});
