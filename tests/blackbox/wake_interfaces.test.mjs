// Wake-on-LAN on real interfaces. This test's private namespace gets veth
// links to peer namespaces of its own, on documentation addresses only and
// with no link out:
//
//   here 198.51.100.1/24 --- peer A 198.51.100.2/24   (listener on 7 and 9)
//   here 203.0.113.1/24  --- peer B 203.0.113.2/24    (listener on 7 and 9)
//   here 192.0.2.1/25    --- router 192.0.2.2/25 ... 192.0.2.129/25 --- peer C 192.0.2.130/25
//
// and no default route: the limited broadcast reaches each link only because
// the controller names the interface.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { after, before, test } from 'node:test';

import { request, startController } from './lib/controller.mjs';

const JSON_TYPE = { 'Content-Type': 'application/json' };
const MAC = 'D4:81:A6:C4:BF:3F';
const SEND_FAILED = '{"description":"Failed to send Wake-on-LAN packet"}\n';
const ROUNDS = 3;

const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
const ipIn = (pid, ...args) => execFileSync('nsenter', ['-t', String(pid), '-n', 'ip', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A namespace of its own that prints one JSON line per UDP packet received on
// ports 7 and 9: {"port", "from", "hex"}.
const LISTENER = `
const dgram = require('node:dgram');
let open = 0;
for (const port of [7, 9]) {
  const socket = dgram.createSocket('udp4');
  socket.on('message', (m, from) => console.log(JSON.stringify({ port, from: from.address, hex: m.toString('hex') })));
  socket.bind(port, '0.0.0.0', () => { if (++open === 2) console.log('ready'); });
}`;

const peers = [];

async function startPeer(listening) {
  const child = spawn('unshare', ['--net', '--', process.execPath, '-e', listening ? LISTENER : 'console.log("ready"); setInterval(() => {}, 1e6)'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const peer = { pid: child.pid, child, packets: [] };
  let buffered = '';
  await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`peer ended with ${code}`)));
    child.stdout.on('data', (chunk) => {
      buffered += chunk;
      let newline;
      while ((newline = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, newline);
        buffered = buffered.slice(newline + 1);
        if (line === 'ready') resolve();
        else peer.packets.push(JSON.parse(line));
      }
    });
  });
  ipIn(peer.pid, 'link', 'set', 'lo', 'up');
  peers.push(peer);
  return peer;
}

// A veth link from here (`local`, address `here`) to the peer (`remote`, address `there`).
function link(peer, local, remote, here, there) {
  ip('link', 'add', local, 'type', 'veth', 'peer', 'name', remote);
  ip('link', 'set', remote, 'netns', String(peer.pid));
  ip('addr', 'add', here, 'brd', '+', 'dev', local);
  ip('link', 'set', local, 'up');
  ipIn(peer.pid, 'addr', 'add', there, 'brd', '+', 'dev', remote);
  ipIn(peer.pid, 'link', 'set', remote, 'up');
}

let controller;
let peerA, peerB, router, peerC;

before(async () => {
  controller = await startController();
  ip('route', 'del', 'default');
});
after(async () => {
  for (const peer of peers) peer.child.kill('SIGKILL');
  await controller?.stop();
});

const wake = (body) => request('POST', '/api/wakeOnLan', { headers: JSON_TYPE, body: JSON.stringify(body) });

function magicHex(mac) {
  return Buffer.concat([Buffer.alloc(6, 0xff), ...Array(16).fill(Buffer.from(mac.replaceAll(':', ''), 'hex'))]).toString('hex');
}

async function waitForPackets(peer, count, timeoutMs = 4000) {
  const deadline = Date.now() + timeoutMs;
  while (peer.packets.length < count && Date.now() < deadline) await settle(20);
  await settle(300);
  return peer.packets;
}

test('with loopback alone and no route, nothing leaves: 500 and the ERROR line names the failure', async () => {
  const offset = controller.stderr.length;
  const response = await wake({ mac_address: MAC });
  assert.equal(response.status, 500);
  assert.equal(response.text, SEND_FAILED);
  await settle(100);
  const lines = controller.stderr.slice(offset).split('\n').filter(Boolean);
  assert.equal(lines.length, 1);
  assert.match(
    lines[0],
    /ERROR Failed to send Wake-on-LAN packet error="write udp 0\.0\.0\.0:\d+->255\.255\.255\.255:7: sendto: network is unreachable; write udp 0\.0\.0\.0:\d+->255\.255\.255\.255:9: sendto: network is unreachable"$/,
  );
});

test('two links without a route: each peer gets the packet on ports 7 and 9, limited and directed broadcast, three times', async () => {
  peerA = await startPeer(true);
  peerB = await startPeer(true);
  link(peerA, 'wvqa0', 'wvqa1', '198.51.100.1/24', '198.51.100.2/24');
  link(peerB, 'wvqb0', 'wvqb1', '203.0.113.1/24', '203.0.113.2/24');

  const response = await wake({ mac_address: MAC });
  assert.equal(response.status, 200);
  assert.equal(response.text, '{}\n');
  const expected = magicHex(MAC);
  for (const [peer, source] of [[peerA, '198.51.100.1'], [peerB, '203.0.113.1']]) {
    // Per round and port: the limited broadcast and the directed one.
    const packets = await waitForPackets(peer, 2 * 2 * ROUNDS);
    assert.equal(packets.length, 2 * 2 * ROUNDS, JSON.stringify(packets));
    for (const packet of packets) {
      assert.equal(packet.hex, expected);
      assert.equal(packet.from, source, 'sent from the interface\'s own address');
    }
    for (const port of [7, 9]) assert.equal(packets.filter((p) => p.port === port).length, 2 * ROUNDS);
  }
});

test('a wake address behind a router receives the packets on ports 7 and 9, three times', async () => {
  router = await startPeer(false);
  peerC = await startPeer(true);
  link(router, 'wvqr0', 'wvqr1', '192.0.2.1/25', '192.0.2.2/25');
  // The router's second link leads to C; the router forwards, C answers via it.
  ip('link', 'add', 'wvqc0', 'type', 'veth', 'peer', 'name', 'wvqc1');
  ip('link', 'set', 'wvqc0', 'netns', String(router.pid));
  ip('link', 'set', 'wvqc1', 'netns', String(peerC.pid));
  ipIn(router.pid, 'addr', 'add', '192.0.2.129/25', 'brd', '+', 'dev', 'wvqc0');
  ipIn(router.pid, 'link', 'set', 'wvqc0', 'up');
  execFileSync('nsenter', ['-t', String(router.pid), '-n', 'sysctl', '-q', '-w', 'net.ipv4.ip_forward=1']);
  ipIn(peerC.pid, 'addr', 'add', '192.0.2.130/25', 'brd', '+', 'dev', 'wvqc1');
  ipIn(peerC.pid, 'link', 'set', 'wvqc1', 'up');
  ip('route', 'add', '192.0.2.128/25', 'via', '192.0.2.2');
  for (const peer of [peerA, peerB]) peer.packets = [];

  const mac = '00:11:22:33:44:55';
  const response = await wake({ mac_address: mac, wake_address: '192.0.2.130' });
  assert.equal(response.status, 200);
  const packets = await waitForPackets(peerC, 2 * ROUNDS);
  assert.equal(packets.length, 2 * ROUNDS, JSON.stringify(packets));
  for (const packet of packets) assert.equal(packet.hex, magicHex(mac));
  for (const port of [7, 9]) assert.equal(packets.filter((p) => p.port === port).length, ROUNDS);
  // The broadcasts still go out on every link.
  assert.equal((await waitForPackets(peerA, 2 * 2 * ROUNDS)).length, 2 * 2 * ROUNDS);
});

test('an interface that is down is left out', async () => {
  ip('link', 'set', 'wvqb0', 'down');
  for (const peer of [peerA, peerB]) peer.packets = [];
  assert.equal((await wake({ mac_address: MAC })).status, 200);
  assert.equal((await waitForPackets(peerA, 2 * 2 * ROUNDS)).length, 2 * 2 * ROUNDS);
  assert.equal(peerB.packets.length, 0);
});
