// Times the npm package's convertStream under Node against the program, on
// one processor, with the colour option (-c): in each round, one after the
// other, the program on its baseline path (MESHCVT_VECTOR_PATH=baseline
// taskset -c CPU build/meshcvt -c MODEL OUT), then a Node process on the
// same processor converting the same file with the package's SIMD module,
// then with its module without SIMD (MESHCVT_VECTOR_PATH=baseline). Prints
// the medians over the rounds and their ratios to the program's; the goal
// is convertStream at most 1.5 times the program. The program's time is
// its whole run as a process; the package's, the convertStream call alone
// (reading the file with fs.readSync into the views it is given, writing
// with fs.writeSync), as a program that has loaded the package would see
// it; its load (WebAssembly compiled once) is printed apart. Every output
// is compared with the program's, byte for byte.
//
// Usage, from the repository's root, after `cmake --workflow --preset wasm`
// and the program's build (cmake --preset program; cmake --build --preset
// program), with the 100 MB model of bench/run (its generator built by the
// benchmarks preset: cmake --preset benchmarks; cmake --build --preset
// benchmarks --target generate_txt):
//   build-bench/bench/generate_txt model 100 > /dev/shm/model.txt
//   node bench/web_vs_program.mjs /dev/shm/model.txt [ROUNDS=7] [CPU=2]
// Work files go beside the model. MESHCVT_PACKAGE names another folder of
// the package than build-wasm/npm (an earlier build, to compare).
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, openSync, readFileSync, readSync, rmSync, writeSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const repository = resolve(dirname(fileURLToPath(import.meta.url)), '..');

// The child's part: one conversion with the package, its times as JSON.
if (process.argv[2] === '--convert') {
  const [, , , input, output] = process.argv;
  const loadStart = performance.now();
  const folder = process.env.MESHCVT_PACKAGE ?? join(repository, 'build-wasm', 'npm');
  const meshcvt = await import(pathToFileURL(join(folder, 'meshcvt.js')).href);
  const loaded = performance.now();
  const from = openSync(input, 'r');
  const to = openSync(output, 'w');
  const start = performance.now();
  meshcvt.convertStream((view) => readSync(from, view), (view) => { writeSync(to, view); },
                        { colour: true });
  const seconds = (performance.now() - start) / 1000;
  closeSync(from);
  closeSync(to);
  const load = (loaded - loadStart) / 1000;
  console.log(JSON.stringify({ seconds, load, path: meshcvt.vectorPath }));
  process.exit(0);
}

const [model, roundsText = '7', cpu = '2'] = process.argv.slice(2);
if (!model) {
  console.error('usage: node bench/web_vs_program.mjs MODEL.txt [ROUNDS] [CPU]');
  process.exit(2);
}
const rounds = Number(roundsText);
const work = dirname(resolve(model));
const program = join(repository, 'build', 'meshcvt');
const expected = join(work, 'web-bench-program.raw');
const output = join(work, 'web-bench-package.raw');

function runProgram() {
  const start = process.hrtime.bigint();
  execFileSync('taskset', ['-c', cpu, program, '-c', model, expected], {
    env: { ...process.env, MESHCVT_VECTOR_PATH: 'baseline' }, stdio: 'ignore' });
  return Number(process.hrtime.bigint() - start) / 1e9;
}

function runPackage(scalar) {
  const env = { ...process.env };
  if (scalar) env.MESHCVT_VECTOR_PATH = 'baseline';
  else delete env.MESHCVT_VECTOR_PATH;
  const child = spawnSync('taskset', ['-c', cpu, process.execPath, fileURLToPath(import.meta.url),
                                      '--convert', model, output], { env, encoding: 'utf8' });
  if (child.status !== 0) throw new Error(`the package's run failed: ${child.stderr}`);
  const times = JSON.parse(child.stdout);
  if (!readFileSync(output).equals(readFileSync(expected))) {
    throw new Error(`the package (${times.path}) wrote other bytes than the program`);
  }
  return times;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const times = { program: [], simd: [], scalar: [], simdLoad: [], scalarLoad: [] };
const paths = {};
for (let round = 0; round < rounds; ++round) {
  times.program.push(runProgram());
  for (const kind of ['simd', 'scalar']) {
    const run = runPackage(kind === 'scalar');
    times[kind].push(run.seconds);
    times[`${kind}Load`].push(run.load);
    paths[kind] = run.path ?? 'one';
  }
}
rmSync(expected, { force: true });
rmSync(output, { force: true });

const programTime = median(times.program);
console.log(`${model}, -c, on processor ${cpu}, ${rounds} rounds interleaved (medians):`);
console.log(`  program, baseline path:        ${programTime.toFixed(3)} s`);
for (const kind of ['simd', 'scalar']) {
  const time = median(times[kind]);
  const load = median(times[`${kind}Load`]);
  console.log(`  convertStream, ${paths[kind].padEnd(9)} module: ${time.toFixed(3)} s, ` +
              `${(time / programTime).toFixed(2)}x the program (load ${load.toFixed(3)} s)`);
}
