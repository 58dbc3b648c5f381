// The page as a user meets it, in headless Chromium, through its element
// ids only: it is served from build-wasm/site by Python's http.server, each
// input is chosen in `txt-file` with and without `colour`, and the file that
// `download` gives is compared with the meshcvt program's bytes, the name
// with the one it derives, `summary` with its warnings; a large file is
// cancelled part-way; the `preview` of the example must not be blank, and
// the page's picture is kept in web/screenshot.png.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  createWriteStream, existsSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync,
} from 'node:fs';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { decodePng } from './png.js';
import { repository, runProgram, txtInputs } from './inputs.js';
import { serve } from './server.js';

const site = join(repository, 'build-wasm', 'site');
const screenshot = join(repository, 'web', 'screenshot.png');
const number = new Intl.NumberFormat('en-GB');

let server;
let browser;
let page;
let folder;
let origin;
const elsewhere = []; // requests the page made to anywhere but its own server

before(async () => {
  assert.ok(existsSync(join(site, 'index.html')), `no page in ${site}: build the wasm preset`);
  folder = mkdtempSync(join(tmpdir(), 'meshcvt-page-'));
  server = spawn('/usr/bin/python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '-d', site, '0'],
                 { stdio: ['ignore', 'pipe', 'ignore'] });
  // The port it chose, from its first line; its output is read to the end.
  const port = await new Promise((resolve, reject) => {
    let announced = '';
    server.stdout.on('data', (chunk) => {
      announced += chunk;
      const found = announced.match(/ port (\d+) /);
      if (found) resolve(found[1]);
    });
    server.on('exit', (status) => reject(new Error(`http.server ended with status ${status}`)));
  });
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  page = await browser.newPage({ viewport: { width: 900, height: 1150 }, acceptDownloads: true });
  page.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
  origin = `http://127.0.0.1:${port}`;
  page.context().on('request', (request) => {
    if (!/^(data|blob):/.test(request.url()) && !request.url().startsWith(`${origin}/`))
      elsewhere.push(request.url());
  });
  await page.goto(`${origin}/`);
});

after(async () => {
  await browser?.close();
  server?.kill();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Chooses the file (or drops it on the page) and waits until the page
// offers its RAW file.
async function convert(name, txt, colour, { drop = false, tab = page } = {}) {
  const page = tab;
  await page.setChecked('#colour', colour);
  if (drop) {
    const dataTransfer = await page.evaluateHandle(([fileName, bytes]) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], fileName));
      return transfer;
    }, [name, [...txt]]);
    await page.dispatchEvent('#preview', 'drop', { dataTransfer });
  } else {
    await page.setInputFiles('#txt-file', { name, mimeType: 'text/plain', buffer: txt });
  }
  await page.locator('#download').waitFor({ state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  return { name: download.suggestedFilename(), raw: readFileSync(await download.path()) };
}

for (const [name, txt] of Object.entries(txtInputs)) {
  for (const colour of [false, true]) {
    test(`${name}${colour ? ' with colour' : ''}: the program's bytes, name and warnings`, async () => {
      const fileName = `${name}.v1.txt`;
      const expected = runProgram(txt, colour, fileName);
      const got = await convert(fileName, txt, colour);
      assert.equal(got.name, expected.outputName);
      assert.deepEqual(got.raw, expected.raw);
      const summary = await page.locator('#summary').innerText();
      const triangles = expected.raw.toString('latin1').split('\r\n').length - 1;
      assert.match(summary, new RegExp(`\\b${number.format(triangles)} triangles? written`));
      for (const warning of expected.warnings) {
        for (const line of warning) assert.ok(summary.includes(line), `summary lacks "${line}":\n${summary}`);
      }
      assert.equal(summary.includes('WARNING'), expected.warnings.length > 0, summary);
    });
  }
}

test('the page says where the file strays', async () => {
  const txt = Buffer.from('a scene\n1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6 7 8 9 2 0 0\nend\n');
  await convert('strays.txt', txt, true);
  const summary = await page.locator('#summary').innerText();
  assert.ok(summary.includes('First colour out of range on line 3.'), summary);
  assert.ok(summary.includes('2 lines passed over, the first on line 1.'), summary);
});

test('a file dropped on the page converts as one chosen', async () => {
  const txt = txtInputs.colours_out_of_range;
  const expected = runProgram(txt, true, 'dropped.txt');
  const got = await convert('dropped.txt', txt, true, { drop: true });
  assert.deepEqual(got, { name: expected.outputName, raw: expected.raw });
});

test('a model too large to draw whole: the preview says which sample it shows', async () => {
  // A wavy sheet of 500 by 250 squares, two triangles each.
  const lines = [];
  const corner = (x, y) => `${x} ${y} ${Math.sin(x / 40) * Math.cos(y / 30) * 20}`;
  for (let x = 0; x < 500; ++x) {
    for (let y = 0; y < 250; ++y) {
      lines.push(`${corner(x, y)} ${corner(x + 1, y)} ${corner(x + 1, y + 1)}\n`,
                 `${corner(x, y)} ${corner(x + 1, y + 1)} ${corner(x, y + 1)} 0.2 0.6 0.9\n`);
    }
  }
  const total = lines.length;
  const txt = Buffer.from(lines.join(''));
  await convert('large.txt', txt, true);
  const note = page.getByText(/Showing a sample of [\d,]+ of the [\d,]+ triangles/);
  await note.waitFor();
  const [shown, of] = (await note.innerText()).match(/[\d,]+/g).map((n) => Number(n.replaceAll(',', '')));
  assert.equal(of, total);
  assert.ok(shown > 0 && shown < total, `${shown} of ${of}`);
});

// A file large enough to be caught part-way.
test('the same file chosen again after it was saved anew: its new bytes', async () => {
  const path = join(folder, 'resaved.txt');
  for (const txt of [txtInputs.cube, Buffer.from('1 2 3 4 5 6 7 8 9\n')]) {
    writeFileSync(path, txt);
    await page.setChecked('#colour', false);
    await page.setInputFiles('#txt-file', path);
    await page.locator('#download').waitFor({ state: 'visible' });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.deepEqual(readFileSync(await download.path()), runProgram(txt, false, 'resaved.txt').raw);
  }
});

async function largeFile(name) {
  const path = join(folder, name);
  const out = createWriteStream(path);
  const block = '0.5 1.25 -2 3 4.5 5 6 7 8.75 0.2 0.4 0.6\n'.repeat(20_000);
  for (let i = 0; i < 300; ++i) if (!out.write(block)) await once(out, 'drain');
  out.end();
  await once(out, 'finish');
  return { path, size: 300 * block.length };
}

// Chooses the large file and waits until the page has read part of it.
async function startLarge(name) {
  const big = await largeFile(name);
  await page.setChecked('#colour', true);
  await page.setInputFiles('#txt-file', big.path);
  await page.waitForFunction(() => /[1-9][\d,]* of/.test(document.getElementById('progress').innerText));
  return big;
}

async function bytesRead() {
  return Number((await page.locator('#progress').innerText()).match(/[\d,]+/)[0].replaceAll(',', ''));
}

async function assertNoDownload() {
  assert.equal(await page.locator('#download').isVisible(), false);
  assert.equal(await page.locator('#download').getAttribute('href'), null);
  assert.ok(await page.locator('#cancel').isDisabled());
}

test('a large file cancelled part-way: the page says so and offers no RAW file', async () => {
  const big = await startLarge('big.txt');
  await page.click('#cancel');
  const read = await bytesRead();
  assert.ok(read > 0 && read < big.size, `cancelled after ${read} of ${big.size} bytes`);
  await page.waitForTimeout(500); // a late message from the conversion would show by now
  assert.match(await page.locator('#summary').innerText(), /cancelled/i);
  await assertNoDownload();
});

test('a file changed while it is read: the library\'s read failure, and no RAW file', async () => {
  const big = await startLarge('changing.txt');
  truncateSync(big.path, 1000);
  await page.locator('#summary').filter({ hasText: /\S/ }).waitFor();
  assert.match(await page.locator('#summary').innerText(), /^Unable to read input file 'changing\.txt'.*\[read_failed\]/);
  await assertNoDownload();
});

test('the page fetches nothing from elsewhere, and converts offline once loaded', async () => {
  assert.deepEqual(elsewhere, []);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await page.context().setOffline(true);
  try {
    await page.reload();
    const expected = runProgram(txtInputs.utf16_big_endian, true, 'offline.txt');
    assert.deepEqual(await convert('offline.txt', txtInputs.utf16_big_endian, true),
                     { name: expected.outputName, raw: expected.raw });
  } finally {
    await page.context().setOffline(false);
  }
});

test('the example drawn in the preview, kept as web/screenshot.png', async () => {
  await convert('cube.txt', txtInputs.cube, true);
  const canvas = page.locator('#preview');
  let share = 0;
  for (let tries = 0; tries < 50 && share < 0.02; ++tries) {
    await page.waitForTimeout(100);
    const { pixels, channels } = decodePng(await canvas.screenshot());
    const corner = pixels.subarray(0, 3);
    let differing = 0;
    for (let at = 0; at < pixels.length; at += channels) {
      if (Math.abs(pixels[at] - corner[0]) + Math.abs(pixels[at + 1] - corner[1]) +
          Math.abs(pixels[at + 2] - corner[2]) > 24) ++differing;
    }
    share = differing / (pixels.length / channels);
  }
  assert.ok(share >= 0.02, `the preview is blank: ${(100 * share).toFixed(2)}% of it differs from its corner`);
  writeFileSync(screenshot, await page.screenshot({ fullPage: true }));
});

test('a cached page opens within 3 s from a server that never answers, and updates when it answers', async () => {
  const server = await serve(site);
  const context = await browser.newContext();
  try {
    const tab = await context.newPage();
    tab.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
    await tab.goto(server.url);
    await tab.waitForFunction(() => navigator.serviceWorker.controller !== null);
    // A new version of the page, shown by the next load.
    const html = readFileSync(join(site, 'index.html'), 'utf8');
    server.replace('/index.html', html.replace('<h1>meshcvt</h1>', '<h1>meshcvt, updated</h1>'));
    await tab.reload();
    assert.equal(await tab.locator('h1').innerText(), 'meshcvt, updated');
    server.hang();
    const start = Date.now();
    await tab.reload({ timeout: 20_000 });
    await tab.waitForFunction(() => document.getElementById('needs-http').hidden, null, { timeout: 20_000 });
    const elapsed = Date.now() - start;
    assert.ok(elapsed < 3000, `the page took ${elapsed} ms to open`);
    assert.equal(await tab.locator('h1').innerText(), 'meshcvt, updated');
    const expected = runProgram(txtInputs.cube, true, 'flaky.txt');
    assert.deepEqual(await convert('flaky.txt', txtInputs.cube, true, { tab }),
                     { name: expected.outputName, raw: expected.raw });
  } finally {
    await context.close();
    await server.close();
  }
});
