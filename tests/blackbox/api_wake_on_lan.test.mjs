// POST /api/wakeOnLan against the real controller. The namespace routes the
// limited broadcast to loopback, so a listener on port 7 here receives what
// would go out to the LAN.

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { after, before, beforeEach, describe, test } from 'node:test';

import { request, startController } from './lib/controller.mjs';

const JSON_TYPE = { 'Content-Type': 'application/json' };
const OK = '{}\n';
const BAD_REQUEST = '{"description":"Request uses invalid JSON syntax or does not follow request schema."}\n';
const INVALID_MAC = '{"description":"Invalid MAC address"}\n';
const SEND_FAILED = '{"description":"Failed to send Wake-on-LAN packet"}\n';
const LOG_PREFIX = /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} /;

let controller;
let listener;
let packets = [];

before(async () => {
  controller = await startController();
  listener = dgram.createSocket('udp4');
  listener.on('message', (message) => packets.push(message));
  await new Promise((resolve) => listener.bind(7, '0.0.0.0', resolve));
});
after(async () => {
  listener.close();
  controller.closeBrowser(0);
  await controller.stop();
});
beforeEach(() => {
  packets = [];
});

const wake = (body, headers = JSON_TYPE) => request('POST', '/api/wakeOnLan', { headers, body });
const settle = () => new Promise((resolve) => setTimeout(resolve, 100));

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

test('every accepted form sends the same 102 bytes to port 7', async () => {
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
    assert.equal(packets.length, 1, body);
    assert.deepEqual(packets[0], expected, body);
  }
});

test('several requests at once send one packet each', async () => {
  const addresses = Array.from({ length: 10 }, (_, i) => `00:11:22:33:44:${(0x50 + i).toString(16)}`);
  const replies = await Promise.all(addresses.map((a) => wake(JSON.stringify({ mac_address: a }))));
  for (const response of replies) assert.equal(response.status, 200);
  await settle();
  const received = packets.map((p) => p.toString('hex')).sort();
  const expected = addresses.map((a) => magicPacket(a.replaceAll(':', '')).toString('hex')).sort();
  assert.deepEqual(received, expected);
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
