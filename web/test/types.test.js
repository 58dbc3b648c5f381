// The package's types, as TypeScript (the pinned devDependency) takes them
// with `tsc --noEmit --strict`, node16 and nodenext resolution: consumers of the ES
// module (.mts) and of the CommonJS entry (.cts) in a project whose
// node_modules/meshcvt is the package built in build-wasm/npm, or, with
// MESHCVT_PACKAGE_PROJECT, the one npm installed there. The good consumers
// pass, the package's declarations included; each wrong one fails with the
// error it should.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, symlinkSync, mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { repository } from './inputs.js';

const project = process.env.MESHCVT_PACKAGE_PROJECT;
const packageFolder = project ? join(project, 'node_modules', 'meshcvt') : join(repository, 'build-wasm', 'npm');
const tsc = createRequire(import.meta.url).resolve('typescript/bin/tsc');

const good = {
  'esm.mts': `
    import { convertBytes, convertStream, init, MeshcvtError, readTriangles, version, vectorPath,
             warnings, type Report } from 'meshcvt';
    const raw: Uint8Array = convertBytes('1 2 3 4 5 6 7 8 9\\n', { colour: true });
    const { count, coordinates }: { count: number; coordinates: Float32Array } = readTriangles(raw);
    const report: Report = convertStream((view) => 0, (view) => view.length, { progress: () => false });
    const lines: [string, string][] = warnings(report);
    const again: typeof convertBytes = (await init()).convertBytes;
    try { convertBytes(new ArrayBuffer(0)); } catch (error) {
      if (error instanceof MeshcvtError) console.log(error.status, error.report.linesRead);
    }
    console.log(count, coordinates, lines, again, version.length, vectorPath.length);
  `,
  'cjs.cts': `
    import { init, MeshcvtError, type Meshcvt, type Report } from 'meshcvt';
    async function main(): Promise<void> {
      const meshcvt: Meshcvt = await init();
      const raw: Uint8Array = meshcvt.convertBytes(new Uint8Array(0), { colour: false });
      const report: Report = meshcvt.readTrianglesStream(() => 0, (coordinates, colours, hasColour) =>
        coordinates.length + colours.length + hasColour.length === 0);
      try { meshcvt.rawName('scene.txt'); } catch (error) {
        if (error instanceof MeshcvtError) console.log(error.status);
      }
      console.log(raw.length, report.rawLinesWritten, meshcvt.version.length);
    }
    void main();
  `,
};

// Each wrong consumer, and the error that TypeScript must give it.
const wrong = {
  'input-a-number.mts': ["import { convertBytes } from 'meshcvt'; convertBytes(42);", 'TS2345'],
  'option-misspelt.mts': ["import { convertBytes } from 'meshcvt'; convertBytes('', { color: true });", 'TS2561'],
  'colour-not-boolean.mts': ["import { convertBytes } from 'meshcvt'; convertBytes('', { colour: 1 });", 'TS2322'],
  'read-without-count.mts': ["import { convertStream } from 'meshcvt'; convertStream(() => 'x', () => 0);", 'TS2322'],
  'report-field.mts': ["import { readTriangles } from 'meshcvt'; const n: string = readTriangles('').count;", 'TS2322'],
  'call-without-init.cts': ["import { convertBytes } from 'meshcvt'; convertBytes('');", 'TS2305'],
  'init-not-awaited.cts': ["import { init } from 'meshcvt'; init().convertBytes('');", 'TS2339'],
};

for (const resolution of ['node16', 'nodenext']) {
  test(`TypeScript (${resolution}) takes the good consumers of both entries and refuses each wrong one as it should`, () => {
    const folder = mkdtempSync(join(tmpdir(), 'meshcvt-types-'));
    try {
      mkdirSync(join(folder, 'node_modules'));
      symlinkSync(packageFolder, join(folder, 'node_modules', 'meshcvt'), 'dir');
      const files = { ...good, ...Object.fromEntries(Object.entries(wrong).map(([name, [source]]) => [name, source])) };
      for (const [name, source] of Object.entries(files)) writeFileSync(join(folder, name), source);
      writeFileSync(join(folder, 'tsconfig.json'), JSON.stringify({
        compilerOptions: { module: resolution, moduleResolution: resolution, target: 'es2022', strict: true,
                           noEmit: true, types: [] },
        files: Object.keys(files),
      }));
      let output = '';
      try {
        execFileSync(process.execPath, [tsc, '-p', folder, '--pretty', 'false'], { cwd: folder, encoding: 'utf8' });
      } catch (error) {
        output = error.stdout;
      }
      // file(line,col): error TSnnnn: message
      const errors = output.split('\n').filter((line) => line.includes(': error TS'));
      const inFile = (name) => errors.filter((line) => line.startsWith(`${name}(`));
      assert.deepEqual(errors.filter((line) => !Object.keys(wrong).some((name) => line.startsWith(`${name}(`))), [],
                       'errors outside the wrong consumers');
      for (const [name, [, code]] of Object.entries(wrong)) {
        assert.ok(inFile(name).some((line) => line.includes(`error ${code}:`)),
                  `${name}: ${code} expected, got ${JSON.stringify(inFile(name))}`);
      }
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
}
