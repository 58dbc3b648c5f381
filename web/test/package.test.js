// The npm package through its public import: the module built in
// build-wasm/npm, or, with MESHCVT_PACKAGE_PROJECT, the package `meshcvt` as
// npm installed it into that project folder. Its bytes, triangles and
// warnings are compared with what the meshcvt program makes of each input.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { rawValues, repository, runProgram, txtInputs } from './inputs.js';

const project = process.env.MESHCVT_PACKAGE_PROJECT;
const where = project
  ? pathToFileURL(createRequire(join(project, 'package.json')).resolve('meshcvt'))
  : pathToFileURL(join(repository, 'build-wasm', 'npm', 'meshcvt.js'));
const meshcvt = await import(where.href);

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

test('the output name is the one the program derives', () => {
  for (const name of ['scene.txt', 'scene.v2.txt', 'SCENE.TXT', 'scene.dat']) {
    assert.equal(meshcvt.rawName(name), runProgram(txtInputs.cube, false, name).outputName);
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

test('input that is not bytes or text is refused', () => {
  assert.throws(() => meshcvt.convertBytes(42), TypeError);
});
