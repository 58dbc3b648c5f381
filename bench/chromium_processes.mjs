// Chromium run on one processor, and the processor time of its threads,
// for bench/web_page_vs_program.mjs: a wrapper to launch it with under
// taskset, the processes descended from this one with the processors each
// may run on, the threads that left that processor put back on it, and the
// time each thread has run (/proc's schedstat, in
// nanoseconds), named by its process's type and its own name.
import { execFileSync } from 'node:child_process';
import { chmodSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Writes into `folder` a script that runs Chromium under taskset -c CPU,
// for playwright's executablePath; returns its path.
export function pinnedChromium(folder, cpu, chromium = '/usr/bin/chromium') {
  const wrapper = join(folder, 'chromium');
  writeFileSync(wrapper, `#!/bin/sh\nexec taskset -c ${cpu} ${chromium} "$@"\n`);
  chmodSync(wrapper, 0o755);
  return wrapper;
}

const read = (path) => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null; // ended meanwhile
  }
};

// The processes descended from this one: [{pid, name, type, cpus}], type
// being Chromium's --type (renderer, gpu-process, utility...) or "browser",
// cpus the processors its threads may run on (Cpus_allowed_list), each set
// apart by a space if they differ.
export function descendants() {
  const parents = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    const stat = read(`/proc/${pid}/stat`);
    if (stat) parents.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  }
  const found = [];
  const walk = (parent) => {
    for (const [pid, ppid] of parents) {
      if (ppid !== parent) continue;
      const status = read(`/proc/${pid}/status`);
      const commandLine = read(`/proc/${pid}/cmdline`);
      if (status === null || commandLine === null) continue;
      // Chromium's processes rewrite their command line, spaces between.
      const args = commandLine.split(/[\0 ]/);
      const type = args.find((arg) => arg.startsWith('--type='))?.slice(7) ?? 'browser';
      const subType = args.find((arg) => arg.startsWith('--utility-sub-type='))?.split('.').at(-2);
      // The processors its threads may run on, each thread's own.
      let tasks = [];
      try {
        tasks = readdirSync(`/proc/${pid}/task`);
      } catch { /* ended meanwhile */ }
      const cpus = new Set(tasks.map((tid) => read(`/proc/${pid}/task/${tid}/status`))
        .filter((task) => task !== null).map((task) => task.match(/^Cpus_allowed_list:\s+(.*)$/m)[1]));
      found.push({ pid, name: status.match(/^Name:\s+(.*)$/m)[1], type: subType ? `utility ${subType}` : type,
                   cpus: [...cpus].join(' ') });
      walk(pid);
    }
  };
  walk(String(process.pid));
  return found;
}

// Puts back on `cpu` the threads of Chromium's processes that have set
// themselves elsewhere (SwiftShader's, in the GPU process, each take a
// processor of their own as they start); returns how many there were.
export function repin(cpu) {
  let moved = 0;
  for (const { pid } of descendants()) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch { continue; }
    for (const tid of tasks) {
      const cpus = read(`/proc/${pid}/task/${tid}/status`)?.match(/^Cpus_allowed_list:\s+(.*)$/m)[1];
      if (cpus === undefined || cpus === cpu) continue;
      execFileSync('taskset', ['-p', '-c', cpu, tid], { stdio: 'ignore' });
      ++moved;
    }
  }
  return moved;
}

// Nanoseconds run so far by each thread of Chromium's processes, keyed by
// pid/tid, with the "process type: thread name" it is counted under.
export function threadTimes() {
  const times = new Map();
  for (const { pid, type, name } of descendants()) {
    if (!name.startsWith('chrom')) continue; // the shell of /usr/bin/chromium
    let tasks;
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      const ran = read(`/proc/${pid}/task/${tid}/schedstat`);
      const comm = read(`/proc/${pid}/task/${tid}/comm`);
      if (ran === null || comm === null) continue;
      const thread = tid === pid ? 'main' : comm.trim();
      times.set(`${pid}/${tid}`, { label: `${type}: ${thread}`, ns: Number(ran.split(' ')[0]) });
    }
  }
  return times;
}

// The seconds each label's threads ran between two threadTimes().
export function timeBetween(before, after) {
  const spent = new Map();
  for (const [key, { label, ns }] of after) {
    const seconds = (ns - (before.get(key)?.ns ?? 0)) / 1e9;
    spent.set(label, (spent.get(label) ?? 0) + seconds);
  }
  return spent;
}
