// The page's own functions by the time spent in them (self time), from a
// CDP CPU profile (Profiler.stop's `profile`), longest first.

/**
 * Runs `run` under the sampling profiler of a CDP session, prints the self
 * times under `label` and hands on what `run` gave.
 */
export async function profileWhile(cdp, label, run, { intervalUs = 500, top = 20 } = {}) {
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: intervalUs });
  await cdp.send('Profiler.start');
  const result = await run();
  const { profile } = await cdp.send('Profiler.stop');
  console.log(`profile: ${label}`);
  printSelfTimes(profile, top);
  return result;
}

export function printSelfTimes(profile, top = 20) {
  const self = new Map();
  const interval = (profile.endTime - profile.startTime) / profile.samples.length / 1000;
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  for (const id of profile.samples) {
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    const key = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + interval);
  }
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`  ${ms.toFixed(0).padStart(7)} ms  ${key}`);
}
