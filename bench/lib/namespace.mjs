// Every benchmark that starts the controller runs inside the private network
// namespace of tests/netns-run: a run started outside starts itself again in
// one and ends with that run's status.

import { spawnSync } from 'node:child_process';
import path from 'node:path';

export const root = path.resolve(import.meta.dirname, '../..');

// Returns the build dir (first argument, WVQ_BUILD_DIR, or build/) once
// inside; further arguments are passed on to the run inside.
export function inNamespace(script) {
  const buildDir = path.resolve(process.argv[2] ?? process.env.WVQ_BUILD_DIR ?? path.join(root, 'build'));
  if (process.env.WVQ_IN_NETNS !== '1') {
    const run = spawnSync(path.join(root, 'tests/netns-run'), [process.execPath, script, buildDir, ...process.argv.slice(3)], {
      stdio: 'inherit',
      env: process.env,
    });
    process.exit(run.status ?? 1);
  }
  process.env.WVQ_BUILD_DIR = buildDir;
  return buildDir;
}
