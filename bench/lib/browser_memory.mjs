// Memory of the browser a benchmark's controller opened.

import fs from 'node:fs';

// Proportional set size (kB) of the browser the controller opened, per
// process type (renderer, gpu-process, ...; the browser process has none):
// the process whose profile lies in this run's temporary directory and all
// it started. (Other runs on the machine may have browsers of their own.)
// PSS shares pages between the processes that map them, so the sum counts
// shared memory once.
export function chromiumPssKb(tmpDir) {
  const processes = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      // The command name may hold blanks and parentheses; the parent follows the last ")".
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
      processes.push({ pid, ppid, cmdline });
    } catch {
      // The process ended meanwhile.
    }
  }
  const ours = new Set(
    processes.filter(({ cmdline }) => cmdline.includes(`--user-data-dir=${tmpDir}/wvq-vexora-browser-`)).map(({ pid }) => pid),
  );
  for (let grown = true; grown; ) {
    grown = false;
    for (const { pid, ppid } of processes) {
      if (ours.has(ppid) && !ours.has(pid)) {
        ours.add(pid);
        grown = true;
      }
    }
  }
  const byType = {};
  for (const { pid, cmdline } of processes.filter(({ pid }) => ours.has(pid))) {
    try {
      const type = /--type=([a-z-]+)/.exec(cmdline)?.[1] ?? 'browser';
      const pss = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (pss) byType[type] = (byType[type] ?? 0) + Number(pss[1]);
    } catch {
      // The process ended meanwhile.
    }
  }
  return byType;
}

