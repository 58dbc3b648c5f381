// The npm package through require(): the CommonJS entry of the module built
// in build-wasm/npm, or, with MESHCVT_PACKAGE_PROJECT, require('meshcvt')
// from that project folder, where npm installed the package (its exports
// map then chooses each entry). The calls throw until init() has resolved;
// then they are the ES module's, on the one copy of the code that both
// entries share. The conversions' rules are package.test.js's to check.
'use strict';
const assert = require('node:assert/strict');
const { writeFileSync } = require('node:fs');
const { join } = require('node:path');
const { test } = require('node:test');
const { pathToFileURL } = require('node:url');

const repository = join(__dirname, '..', '..');
const project = process.env.MESHCVT_PACKAGE_PROJECT;
const folder = join(repository, 'build-wasm', 'npm');

// What require(name) gives a module of the project, or the built folder's file.
function requirePackage(name, file) {
  return project ? require(require.resolve(name, { paths: [project] })) : require(join(folder, file));
}

// What `import ... from 'meshcvt'` gives a module of the project.
async function importPackage() {
  if (!project) return import(pathToFileURL(join(folder, 'meshcvt.js')).href);
  const user = join(project, 'meshcvt-user.mjs');
  writeFileSync(user, "export * as meshcvt from 'meshcvt';\n");
  return (await import(pathToFileURL(user).href)).meshcvt;
}

const meshcvt = requirePackage('meshcvt', 'meshcvt.cjs');

test('before init() has resolved, every call throws, saying to await init()', () => {
  const calls = [['convertBytes', 'x'], ['readTriangles', 'x'], ['convertStream', () => 0, () => 0],
                 ['readTrianglesStream', () => 0, () => false], ['warnings', { warnings: 0 }],
                 ['rawName', 'scene.txt'], ['messageFor', 'cancelled']];
  for (const [name, ...args] of calls) {
    assert.throws(() => meshcvt[name](...args), /call and await init\(\) first/, name);
  }
  assert.deepEqual([meshcvt.version, meshcvt.vectorPath], [undefined, undefined]);
});

test('init() loads once and resolves to the module; the calls give the program\'s bytes', async () => {
  const { runProgram, txtInputs } = await import('./inputs.js');
  const promise = meshcvt.init();
  assert.equal(meshcvt.init(), promise);
  assert.equal(await promise, meshcvt);
  assert.equal(meshcvt.version, requirePackage('meshcvt/package.json', 'package.json').version);
  assert.deepEqual(Buffer.from(meshcvt.convertBytes(txtInputs.utf16_big_endian, { colour: true })),
                   runProgram(txtInputs.utf16_big_endian, true).raw);
  assert.equal(meshcvt.rawName('v1.2/scene.txt'), 'v1.2/scene.raw');
});

test('the ES module entry offers the same, on the same copy of the code', async () => {
  await meshcvt.init();
  const es = await importPackage();
  assert.deepEqual(Object.keys(meshcvt).sort(), Object.keys(es).sort());
  assert.equal(meshcvt.vectorPath, es.vectorPath);
  // One copy: a call through one entry from within a call through the
  // other is refused, as any call within another is.
  const line = Buffer.from('1 2 3 4 5 6 7 8 9\n');
  let at = 0;
  const read = (view) => {
    const size = Math.min(view.length, line.length - at);
    view.set(line.subarray(at, at + size));
    at += size;
    return size;
  };
  assert.throws(() => meshcvt.convertStream(read, () => es.convertBytes(line)), (error) =>
    error instanceof meshcvt.MeshcvtError && error instanceof es.MeshcvtError &&
    error.status === 'write_failed' && /within another/.test(error.message));
  assert.ok(!(new Error('other') instanceof meshcvt.MeshcvtError));
});
