// The npm package through its ES module entry: the module built in
// build-wasm/npm, or, with MESHCVT_PACKAGE_PROJECT, the package `meshcvt` as
// npm installed it into that project folder, imported by a module of that
// project. Its bytes, triangles and warnings are compared with what the
// meshcvt program makes of each input. On the build with SIMD, or with
// MESHCVT_VECTOR_PATH=baseline on the one without: web/ci.sh runs both.
// (package.test.cjs takes the package through require.)
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { rawValues, repository, runProgram, txtInputs } from './inputs.js';

// The package's ES module, as `import ... from 'meshcvt'` gives it.
async function importPackage(project) {
  if (!project) return import(pathToFileURL(join(repository, 'build-wasm', 'npm', 'meshcvt.js')).href);
  const user = join(project, 'meshcvt-user.mjs');
  writeFileSync(user, "export * as meshcvt from 'meshcvt';\n");
  return (await import(pathToFileURL(user).href)).meshcvt;
}
const meshcvt = await importPackage(process.env.MESHCVT_PACKAGE_PROJECT);

test('the module is ready once imported, init() resolves to it, and the build is the one asked for', async () => {
  const promise = meshcvt.init();
  assert.equal(await promise, meshcvt);
  assert.equal(meshcvt.init(), promise);
  const scalar = process.env.MESHCVT_VECTOR_PATH === 'baseline';
  assert.equal(meshcvt.vectorPath, scalar ? 'baseline' : 'wasm_simd');
});

function reader(bytes) {
  let at = 0;
  return (view) => {
    const size = Math.min(view.length, bytes.length - at);
    view.set(bytes.subarray(at, at + size));
    at += size;
    return size;
  };
}

for (const [name, txt] of Object.entries(txtInputs)) {
  for (const colour of [false, true]) {
    test(`${name}${colour ? ' with colour' : ''}: the program's bytes and warnings`, () => {
      const expected = runProgram(txt, colour);
      assert.deepEqual(Buffer.from(meshcvt.convertBytes(txt, { colour })), expected.raw);
      const report = meshcvt.convertStream(reader(txt), () => 0, { colour });
      assert.deepEqual(meshcvt.warnings(report), expected.warnings);
    });
  }

  test(`${name}: readTriangles gives the values the program writes`, () => {
    const lines = rawValues(runProgram(txt, true).raw);
    const { count, coordinates, colours, hasColour } = meshcvt.readTriangles(txt);
    assert.equal(count, lines.length);
    assert.equal(coordinates.length, 9 * count);
    lines.forEach((values, t) => {
      assert.equal(hasColour[t], values.length === 12 ? 1 : 0, `triangle ${t}: has colour`);
      const written = values.length === 12 ? [...values.slice(3), ...values.slice(0, 3)] : values;
      const read = [...coordinates.subarray(9 * t, 9 * t + 9), ...colours.subarray(3 * t, 3 * t + 3)];
      written.forEach((value, i) => {
        // "%f" keeps six decimals: the value read lies within half a millionth.
        const close = Object.is(value, read[i]) || Math.abs(value - read[i]) <= 5e-7 * Math.max(1, Math.abs(value) * 1e-6);
        assert.ok(close || (Number.isNaN(value) && Number.isNaN(read[i])),
                  `triangle ${t}, value ${i}: ${read[i]} read, ${value} written`);
      });
    });
  });
}

// Decimals at, just below and just above the midpoints between neighbouring
// floats from 8 to 2^128, where "%f" shows every float apart: the numbers
// that the library rounds through from_chars, which this build of it takes
// from the C library.
function midpointLines(count) {
  let seed = 12345;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const lines = [];
  for (let i = 0; i < count; ++i) {
    const mantissa = 0x800000 + Math.floor(random() * 0x7fffff);
    const exponent = -20 + Math.floor(random() * 124); // of the float's last bit
    // (2 mantissa + 1) 2^(exponent - 1), written as digits and a power of ten
    const odd = 2n * BigInt(mantissa) + 1n;
    const [digits, power] = exponent >= 1
      ? [odd << BigInt(exponent - 1), 0n]
      : [odd * 5n ** BigInt(1 - exponent), BigInt(exponent - 1)];
    const wide = digits * 10n ** 20n;
    const numbers = [`${digits}e${power}`, `${wide - 1n}e${power - 20n}`, `${wide + 1n}e${power - 20n}`];
    lines.push(`${numbers.join(' ')} ${numbers.join(' ')} ${numbers.join(' ')}\n`);
  }
  return Buffer.from(lines.join(''));
}

test('numbers at and beside the midpoints between floats round as the program rounds them', () => {
  const txt = midpointLines(3000);
  assert.deepEqual(Buffer.from(meshcvt.convertBytes(txt)), runProgram(txt, false).raw);
});

test('the output name is the one the program derives', () => {
  for (const name of ['scene.txt', 'scene.v2.txt', 'SCENE.TXT', 'scene.dat', '.tetra.txt', '..txt']) {
    assert.equal(meshcvt.rawName(name), runProgram(txtInputs.cube, false, name).outputName);
  }
  // Folders are kept, points in them are no extension: the library's rule.
  assert.equal(meshcvt.rawName('v1.2/scene.txt'), 'v1.2/scene.raw');
  assert.equal(meshcvt.rawName('../scene.txt'), '../scene.raw');
  assert.equal(meshcvt.rawName('models/'), '');
  assert.throws(() => meshcvt.rawName(42), TypeError);
});

test('the report names where the input strays', () => {
  const txt = new TextEncoder().encode('object 1\n1 2 3 4 5 6 7 8 9 2 0 0\nend\n');
  const report = meshcvt.convertStream(reader(txt), () => 0, { colour: true });
  assert.deepEqual([report.skippedLines, report.firstSkippedLine, report.firstColourWarningLine,
                    report.warnings], [2, 1, 2, 1]);
  assert.deepEqual(meshcvt.warnings(report),
                   [['WARNING: Input file contains one or more illegal colour values.',
                     'Input file may not be in the correct format']]);
  assert.deepEqual(meshcvt.strays(report),
                   ['First colour out of range on line 2.', '2 lines passed over, the first on line 1.']);
  assert.deepEqual(meshcvt.strays({ ...report, skippedLines: 1, firstColourWarningLine: 0 }),
                   ['1 line passed over, the first on line 1.']);
  assert.deepEqual(meshcvt.strays({ ...report, skippedLines: 0, firstColourWarningLine: 2 ** 53 - 1 }),
                   ['First colour out of range on line 9007199254740991.']);
  for (const wrong of [null, {}, { ...report, skippedLines: -1 }, { ...report, firstSkippedLine: 1.5 },
                       { ...report, firstColourWarningLine: NaN }, { ...report, skippedLines: 2 ** 53 },
                       { ...report, skippedLines: '2' }]) {
    assert.throws(() => meshcvt.strays(wrong), TypeError, JSON.stringify(wrong));
  }
});

test('a read that fails is the library\'s read failure, with its message and the cause', () => {
  const failing = () => { throw new Error('the disk went away'); };
  assert.throws(() => meshcvt.convertStream(failing, () => 0), (error) =>
    error instanceof meshcvt.MeshcvtError && error.status === 'read_failed' &&
    error.message === 'Unable to read input file: the disk went away');
});

test('progress that returns true cancels, and the lines written stay whole', () => {
  const txt = Buffer.from('0.5 1 2 3 4 5 6 7 8\n'.repeat(100_000));
  const written = [];
  assert.throws(() => meshcvt.convertStream(reader(txt), (view) => written.push(view.slice()) && 0,
                                            { progress: (lines) => lines > 1000 }),
                (error) => error.status === 'cancelled' && error.message === 'Conversion cancelled');
  const text = Buffer.concat(written).toString('latin1');
  assert.ok(text.length < txt.length && text.endsWith('\r\n'));
});

test('input that is not bytes or text is refused, and so are functions that are none', () => {
  assert.throws(() => meshcvt.convertBytes(42), TypeError);
  const read = reader(txtInputs.cube);
  const calls = [['read', () => meshcvt.convertStream(undefined, () => 0)],
                 ['write', () => meshcvt.convertStream(read, 'out')],
                 ['progress', () => meshcvt.convertStream(read, () => 0, { progress: 5 })],
                 ['read', () => meshcvt.readTrianglesStream(null, () => false)],
                 ['take', () => meshcvt.readTrianglesStream(read, {})],
                 ['progress', () => meshcvt.convertBytes(txtInputs.cube, { progress: 'often' })]];
  for (const [name, call] of calls) {
    assert.throws(call, (error) => error instanceof TypeError && error.message === `${name} must be a function`);
  }
  assert.equal(meshcvt.convertBytes(txtInputs.cube, { progress: null }).length,
               runProgram(txtInputs.cube, false).raw.length);
});

test('options: none, null, or a colour that is true or false', () => {
  assert.deepEqual(Buffer.from(meshcvt.convertBytes(txtInputs.cube, null)),
                   runProgram(txtInputs.cube, false).raw);
  for (const colour of ['yes', 'false', 1]) {
    assert.throws(() => meshcvt.convertBytes(txtInputs.cube, { colour }), TypeError);
  }
});

test('a call made from within another fails the outer one, and the module works on', () => {
  const nested = () => {
    meshcvt.convertBytes('1 2 3 4 5 6 7 8 9\n');
    return 0;
  };
  for (let i = 0; i < 500; ++i) {
    assert.throws(() => meshcvt.convertStream(reader(Buffer.from('1 2 3 4 5 6 7 8 9\n')), nested),
                  (error) => error instanceof meshcvt.MeshcvtError && error.status === 'write_failed' &&
                    /within another/.test(error.message));
  }
  assert.deepEqual(Buffer.from(meshcvt.convertBytes(txtInputs.cube, { colour: true })),
                   runProgram(txtInputs.cube, true).raw);
});

test('a read that claims more than it gave, or no count, fails; no earlier byte leaks', () => {
  const earlier = Buffer.from('1 2 3 4 5 6 7 8 9 0.5 0.5 0.5\n'.repeat(5000));
  assert.ok(meshcvt.convertBytes(earlier).length > 30_000);
  const line = Buffer.from('9 9 9 9 9 9 9 9 9\n'.repeat(2));
  // Each answer to a read that put `size` bytes in the view.
  const answers = [[(size) => size + 30_000, RangeError], [() => NaN, RangeError],
                   [() => Infinity, RangeError], [() => -1, RangeError], [() => 1.5, RangeError],
                   [(size) => String(size), TypeError], [() => undefined, TypeError]];
  for (const [answer, kind] of answers) {
    const parts = [];
    let given = false;
    const read = (view) => {
      if (given) return 0;
      given = true;
      const size = Math.min(view.length, line.length);
      view.set(line.subarray(0, size));
      return answer(size);
    };
    assert.throws(() => meshcvt.convertStream(read, (view) => parts.push(view.slice())),
                  (error) => error.status === 'read_failed' && error.cause instanceof kind &&
                    error.report.rawLinesWritten === 0, String(answer));
    assert.equal(parts.length, 0, `${answer}: bytes reached the output`);
  }
});

test('a write is done when it returns, whatever it returns, and fails by throwing', () => {
  const txt = Buffer.from('1 2 3 4 5 6 7 8 9\n'.repeat(3));
  const expected = runProgram(txt, false).raw;
  for (const write of [(parts) => (view) => parts.push(view.slice()),
                       (parts) => (view) => { parts.push(view.slice()); },
                       (parts) => (view) => parts.push(view.slice()) > 0]) {
    const parts = [];
    meshcvt.convertStream(reader(txt), write(parts));
    assert.deepEqual(Buffer.concat(parts), expected);
  }
  const full = new Error('the disk is full');
  assert.throws(() => meshcvt.convertStream(reader(txt), () => { throw full; }),
                (error) => error.status === 'write_failed' && error.cause === full);
  assert.throws(() => meshcvt.convertStream(reader(txt), async () => 0),
                (error) => error.status === 'write_failed' && error.cause instanceof TypeError);
  assert.throws(() => meshcvt.convertBytes(txt, { color: true }), /unknown option "color"/);
});

test('a read or progress function that answers with a Promise is refused', () => {
  const txt = Buffer.from('0.5 1 2 3 4 5 6 7 8\n'.repeat(100_000));
  assert.throws(() => meshcvt.convertStream(async () => 0, () => 0),
                (error) => error.status === 'read_failed' && error.cause instanceof TypeError);
  assert.throws(() => meshcvt.convertStream(reader(txt), () => 0, { progress: async () => false }),
                (error) => error.status === 'cancelled' && error.cause instanceof TypeError);
});
