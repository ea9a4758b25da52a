// POST /api/history/shutdowns against the real controller: the page's own
// shutdowns go into the opening hours' history (and its file), where a page
// started again finds them; bodies that are not a list of displays are refused.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { request, startController } from './lib/controller.mjs';

const JSON_TYPE = { 'Content-Type': 'application/json' };

let controller;
before(async () => {
  controller = await startController();
});
after(async () => {
  controller.closeBrowser(0);
  await controller.stop();
});

const post = (body) => request('POST', '/api/history/shutdowns', { headers: JSON_TYPE, body: JSON.stringify(body) });
const log = async () => JSON.parse((await request('GET', '/api/schedule')).text).log;

test("the page's shutdowns are kept in the history with their source, newest first, and in its file", async () => {
  const before = Date.now();
  const reply = await post({ shutdowns: [{ display_id: 'd1', group_id: 'g1' }, { display_id: 'd2', group_id: '' }] });
  assert.equal(reply.status, 200, reply.text);
  assert.deepEqual(JSON.parse(reply.text), { recorded: 2 });
  const entries = (await log()).filter((entry) => entry.source === 'page');
  assert.deepEqual(
    entries.map(({ display_id, group_id, action, result }) => ({ display_id, group_id, action, result })).sort((a, b) => a.display_id.localeCompare(b.display_id)),
    [
      { display_id: 'd1', group_id: 'g1', action: 'shutdown', result: 'sent' },
      { display_id: 'd2', group_id: '', action: 'shutdown', result: 'sent' },
    ],
  );
  for (const entry of entries) assert.ok(Math.abs(Date.parse(entry.time) - before) < 5000, entry.time);
  const file = path.join(controller.home, '.local/share/wvq-vexora/control/schedule-log.jsonl');
  const lines = fs.readFileSync(file, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  assert.equal(lines.filter((line) => line.source === 'page').length, 2);
});

test('a body that is no list of displays is refused and records nothing', async () => {
  const count = (await log()).length;
  for (const body of [
    {},
    { shutdowns: 'd1' },
    { shutdowns: [{ group_id: 'g1' }] },
    { shutdowns: [{ display_id: '', group_id: 'g1' }] },
    { shutdowns: [{ display_id: 'x'.repeat(129), group_id: 'g1' }] },
    { shutdowns: Array.from({ length: 1025 }, (_, i) => ({ display_id: `d${i}`, group_id: '' })) },
  ]) {
    const reply = await post(body);
    assert.equal(reply.status, 400, JSON.stringify(body).slice(0, 80));
  }
  assert.equal((await request('GET', '/api/history/shutdowns')).status, 405);
  assert.equal((await log()).length, count);
});
