// Times the web page in headless Chromium against the program, with the
// colour option (-c), on the 100 MB model: the program on one processor,
// the page on the same one or, with PAGE_CPUS (6-7, say), on those. In
// each round, one after the other: the program on its baseline path
// (MESHCVT_VECTOR_PATH=baseline taskset -c CPU build/meshcvt -c MODEL OUT,
// its whole run as a process), then the page, loaded afresh, its colour
// option ticked and the file chosen in #txt-file (playwright's
// setInputFiles, with the file's path), timed from the input's change event
// to the moment the `#download a` link appears (a MutationObserver in the
// page, on the page's clock). So the page's time holds the worker's start,
// its WebAssembly's load, the file's reads, the conversion, the RAW text
// gathered into Blobs and handed to the page, and the link; not the
// preview, drawn after the link (each round waits for it to end, and the
// program and the page each wait for Chromium's threads to be idle). The
// first round is a warm-up, not counted. Prints each round, the medians, the ratio
// page/program (the goal: at most 2x) and, from the worker's messages as the
// page gets them, when its conversion began and its RAW file came. The
// page's RAW file is saved through playwright's download API in the first
// counted round and the last, and compared with the program's, byte for
// byte.
//
// Then where the page's time goes, in 3 rounds more of the page alone: its
// worker runs behind bench/page_timing.mjs, which times inside it the
// library's load, the reads (FileReaderSync), the copies of the RAW text,
// the Blobs made and the messages posted, the rest being convertStream's
// own code; and the processor time of each of Chromium's threads over the
// conversion (bench/chromium_processes.mjs), by process type and thread.
//
// Pinned: Chromium is launched through a wrapper that runs it under taskset
// -c PAGE_CPUS, so that its processes (browser, zygote, renderer with the
// page's worker, GPU, network) and their threads run on the processors
// given, by default the one the program runs on; SwiftShader's threads in
// the GPU process, which set themselves each on a processor of their own,
// are put back, and every thread's affinity is checked before the rounds.
// On two processors, the page's worker converts while the browser's
// threads read the file and keep the Blobs beside it, as on a user's
// machine; on one, every thread of Chromium waits its turn. The Node process
// (playwright's driver and web/test/server.js, the static server of
// build-wasm/site, idle while the page works) runs where it is started:
// start it under taskset on a second processor, as below.
//
// Needs the program's build, the wasm preset's (the page in
// build-wasm/site), web/node_modules (playwright-core), Debian's chromium
// (CHROMIUM names another), taskset, and the 100 MB model of bench/run (its
// generator built by the benchmarks preset). From the repository's root:
//   (cd web && npm ci --no-audit --no-fund)
//   cmake --preset wasm && cmake --build --preset wasm -j4
//   cmake --preset program && cmake --build --preset program -j4
//   cmake --preset benchmarks && cmake --build --preset benchmarks -j4 --target generate_txt
//   build-bench/bench/generate_txt model 100 > /dev/shm/model.txt
//   taskset -c 3 node bench/web_page_vs_program.mjs /dev/shm/model.txt [ROUNDS=7] [CPU=2] [PAGE_CPUS=CPU]
// Work files go beside the model. MESHCVT_SITE names another folder of the
// page than build-wasm/site (an earlier build, to compare);
// MESHCVT_ISOLATED=1 serves it cross-origin isolated, so that its file is
// read ahead on a worker of its own from the first round (the page's
// service worker makes it so from the second load on anyway).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from '../web/node_modules/playwright-core/index.mjs';

import { serve } from '../web/test/server.js';
import { descendants, pinnedChromium, repin, threadTimes, timeBetween } from './chromium_processes.mjs';
import { instrument, timingSource } from './page_timing.mjs';

const repository = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const [model, roundsText = '7', cpu = '2', pageCpus = cpu] = process.argv.slice(2);
if (!model || !/^\d+$/.test(cpu) || !/^\d+(-\d+)?$/.test(pageCpus)) {
  console.error('usage: node bench/web_page_vs_program.mjs MODEL.txt [ROUNDS] [CPU] [PAGE_CPUS, as 6 or 6-7]');
  process.exit(2);
}
const rounds = Number(roundsText);
const insideRounds = 3;
const work = dirname(resolve(model));
const program = join(repository, 'build', 'meshcvt');
const site = process.env.MESHCVT_SITE ?? join(repository, 'build-wasm', 'site');
const expected = join(work, 'page-bench-program.raw');
for (const needed of [program, join(site, 'index.html')]) {
  if (!existsSync(needed)) throw new Error(`no ${needed}: build the program and the wasm preset`);
}

function runProgram() {
  const start = process.hrtime.bigint();
  execFileSync('taskset', ['-c', cpu, program, '-c', model, expected], {
    env: { ...process.env, MESHCVT_VECTOR_PATH: 'baseline' }, stdio: 'ignore' });
  return Number(process.hrtime.bigint() - start) / 1e9;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Checked as Chromium starts and once the page has converted a file, its
// renderer and worker running; threads that left the processor are put back.
let repinned = 0;
const onProcessors = pageCpus.includes('-') ? `processors ${pageCpus}` : `processor ${pageCpus}`;
// Threads that start meanwhile may set themselves elsewhere too: put back
// and looked at again, for up to a second.
async function checkPinned({ say = true } = {}) {
  let pinned = [];
  let stray = [];
  for (let attempt = 0; attempt < 10; ++attempt) {
    repinned += repin(pageCpus);
    pinned = descendants();
    stray = pinned.filter(({ cpus }) => cpus !== pageCpus);
    if (stray.length === 0) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  if (pinned.length === 0 || stray.length > 0) {
    throw new Error(`Chromium is not pinned: ${stray.map(({ name, cpus }) => `${name} (${cpus})`).join(', ')}`);
  }
  const types = [...new Set(pinned.filter(({ name }) => name !== 'sh').map(({ type }) => type))];
  if (say) console.log(`Chromium: ${pinned.length} processes (${types.join(', ')}), all on ${onProcessors}` +
              (repinned ? ` (${repinned} threads of theirs put back)` : ''));
}

const scratch = mkdtempSync(join(work, 'page-bench-'));
const server = await serve(site, { isolated: process.env.MESHCVT_ISOLATED === '1' });
const browser = await chromium.launch({
  executablePath: pinnedChromium(scratch, pageCpus, process.env.CHROMIUM),
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});

await checkPinned({ say: false });

async function openPage(inside) {
  const page = await browser.newPage({ acceptDownloads: true });
  page.on('pageerror', (error) => { console.error(`the page threw: ${error.message}`); process.exitCode = 1; });
  await page.addInitScript(instrument, { inside, timingSource });
  await page.exposeFunction('benchLinkShown', () => linkShown?.());
  return page;
}
let linkShown = null;

// Waits until Chromium's threads have run less than 5 ms in 100 ms: the
// GPU process may still draw the last preview after the page has taken it.
async function settle() {
  const ran = () => [...threadTimes().values()].reduce((sum, { ns }) => sum + ns, 0);
  for (let tries = 0, last = ran(); tries < 300; ++tries) {
    await new Promise((resolve) => { setTimeout(resolve, 100); });
    const now = ran();
    if (now - last < 5e6) return;
    last = now;
  }
  throw new Error('Chromium is never idle');
}

// One conversion on the page loaded afresh: its times in seconds from the
// file chosen, its RAW file compared with the program's if `check`, the
// processor time of Chromium's threads and the seconds, as this process
// sees them, from setInputFiles' call to the link's call of benchLinkShown
// (bench/page_timing.mjs). Each starts once Chromium is idle.
async function runPage(page, check) {
  await page.goto(server.url);
  await page.setChecked('#colour', true);
  await settle();
  const shown = new Promise((resolve) => { linkShown = resolve; });
  const before = threadTimes();
  const start = process.hrtime.bigint();
  await page.setInputFiles('#txt-file', model);
  await shown;
  const span = Number(process.hrtime.bigint() - start) / 1e9;
  const threads = timeBetween(before, threadTimes());
  linkShown = null;
  const link = page.locator('#download a');
  await link.waitFor({ timeout: 300_000 });
  const timing = await page.evaluate(() => window.timing);
  if (check) {
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    const same = readFileSync(await download.path()).equals(readFileSync(expected));
    await download.delete();
    if (!same) throw new Error("the page's RAW file has other bytes than the program's");
  }
  // The preview drawn, and the run over, before the next round.
  await page.waitForFunction(() => document.getElementById('cancel').disabled, null, { timeout: 300_000 });
  const since = (time) => (time - timing.chosen) / 1000;
  const { progress, converted } = timing.messages;
  return { page: since(timing.link), worker: since(timing.worker), started: since(progress.first),
           converted: since(converted.first), inside: timing.inside, threads, span };
}

const times = { program: [], page: [], span: [], worker: [], started: [], converted: [] };
const inside = [];
const threads = [];
try {
  let page = await openPage(false);
  for (let round = 0; round <= rounds; ++round) {
    await settle();
    const programTime = runProgram();
    const pageTimes = await runPage(page, round === 1 || round === rounds);
    if (round === 0) { // the warm-up
      await checkPinned();
      continue;
    }
    times.program.push(programTime);
    for (const key of Object.keys(times)) if (key !== 'program') times[key].push(pageTimes[key]);
    console.log(`  round ${round}: program ${programTime.toFixed(3)} s, page ${pageTimes.page.toFixed(3)} s, ` +
                `${(pageTimes.page / programTime).toFixed(2)}x`);
  }
  // Where the page's time goes: its worker timed inside, the threads' time.
  await page.close();
  page = await openPage(true);
  for (let round = 0; round <= insideRounds; ++round) {
    const pageTimes = await runPage(page, false);
    if (round === 0) continue;
    inside.push({ ...pageTimes.inside, page: pageTimes.page, span: pageTimes.span });
    threads.push(pageTimes.threads);
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
  rmSync(expected, { force: true });
}

const programTime = median(times.program);
const pageTime = median(times.page);
const ratios = times.page.map((time, i) => time / times.program[i]);
const s = (seconds) => `${seconds.toFixed(3)} s`;
const line = (indent, label, value) => console.log(`${' '.repeat(indent)}${label.padEnd(44 - indent)} ${value}`);
console.log(`${model}, -c, the program on processor ${cpu}, the page on ${onProcessors}, ${rounds} rounds interleaved after a warm-up (medians):`);
line(2, 'program, baseline path', s(programTime));
line(2, 'page, file chosen to download offered', `${s(pageTime)}: ${(pageTime / programTime).toFixed(2)}x the ` +
     `program (goal: at most 2x; the rounds' ratios' median ${median(ratios).toFixed(2)}x)`);
console.log("  the page's time, from the file chosen:");
line(4, 'worker made (before it: < 0)', s(median(times.worker)));
line(4, 'its first progress (conversion begun)', s(median(times.started)));
line(4, 'its RAW file received', s(median(times.converted)));
line(4, 'the link', s(pageTime));
line(2, "page, setInputFiles' call to the link, seen here", s(median(times.span)));
console.log("  the page's RAW file saved twice, with the program's bytes");

// The worker's own times, medians of the rounds with it timed inside.
const of = (take) => s(median(inside.map(take)) / 1000);
const conversion = (t) => t.converted - Math.max(t.received, t.loaded);
const [first] = inside;
console.log(`Where the page's time goes (${insideRounds} rounds more, the worker timed inside; medians):`);
line(2, 'page, file chosen to link (so timed)', s(median(inside.map((t) => t.page))));
line(2, `worker: library loaded (${first.vectorPath}), from its start`, of((t) => t.loaded - t.started));
line(2, 'worker: conversion, file to RAW Blob', of(conversion));
line(4, `reads (FileReaderSync, ${first.reads})`, of((t) => t.read));
line(4, `copies of the RAW text (${first.copies})`, of((t) => t.copy));
line(4, `Blobs made (${first.blobs})`, of((t) => t.blob));
line(4, `messages posted (${first.posts})`, of((t) => t.post));
line(4, "the rest: convertStream's own code", of((t) => conversion(t) - t.read - t.copy - t.blob - t.post));
console.log("  processor time of Chromium's threads, from setInputFiles' call to the link, seen here");
console.log(`  (${s(median(inside.map((t) => t.span)))}; medians):`);
const labels = [...new Set(threads.flatMap((spent) => [...spent.keys()]))];
const perLabel = labels.map((label) => [label, median(threads.map((spent) => spent.get(label) ?? 0))])
  .filter(([, seconds]) => seconds >= 0.002).sort((a, b) => b[1] - a[1]);
for (const [label, seconds] of perLabel) line(4, label, s(seconds));
line(4, 'all', s(median(threads.map((spent) => [...spent.values()].reduce((a, b) => a + b, 0)))));
