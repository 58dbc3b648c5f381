// The page as a person meets it, in headless Chromium, through its element
// ids only: it is served from build-wasm/site by Python's http.server, each
// input is chosen in `txt-file` with and without `colour`, and each link in
// `download` gives a file compared with the meshcvt program's bytes, its
// name with the one it derives, `summary` with its warnings. Several files
// at once; files with no triangles, and files changed or removed while
// read; large files cancelled, by `cancel` and by Esc, and the `progress`
// live region's pace. The `preview`: its colours, its framing, touch and
// keys; a phone's width; light and dark, kept as web/screenshot.png and
// web/screenshot-dark.png; offline, and on a server that never answers.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  createWriteStream, existsSync, mkdtempSync, readFileSync, rmSync, truncateSync, unlinkSync, writeFileSync,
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
const number = new Intl.NumberFormat('en-GB');
// A PNG image of one pixel, as a file chosen by mistake.
const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
                        'base64');

let server;
let aheadServer; // serves the page cross-origin isolated: its file is read ahead
let browser;
let page;
let folder;
let origin;
const elsewhere = []; // requests the page made to anywhere but its own server

// A new tab in a context of its own, on the page.
async function openPage(options) {
  const tab = await browser.newPage({ acceptDownloads: true, ...options });
  tab.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
  await tab.goto(`${origin}/`);
  return tab;
}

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
  origin = `http://127.0.0.1:${port}`;
  page = await browser.newPage({ viewport: { width: 900, height: 1150 }, acceptDownloads: true });
  page.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
  page.context().on('request', (request) => {
    if (!/^(data|blob):/.test(request.url()) && !request.url().startsWith(`${origin}/`))
      elsewhere.push(request.url());
  });
  await page.goto(`${origin}/`);
});

after(async () => {
  await browser?.close();
  server?.kill();
  await aheadServer?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Chooses the files, [name, bytes] each, or drops them on the page.
async function choose(tab, files, { drop = false } = {}) {
  if (drop) {
    const dataTransfer = await tab.evaluateHandle((given) => {
      const transfer = new DataTransfer();
      for (const [name, bytes] of given) transfer.items.add(new File([new Uint8Array(bytes)], name));
      return transfer;
    }, files.map(([name, txt]) => [name, [...txt]]));
    await tab.dispatchEvent('#preview', 'drop', { dataTransfer });
  } else {
    await tab.setInputFiles('#txt-file', files.map(([name, buffer]) => ({ name, mimeType: 'text/plain', buffer })));
  }
}

// Chooses the file (or drops it on the page) and saves the RAW file offered.
async function convert(name, txt, colour, { drop = false, tab = page } = {}) {
  await tab.setChecked('#colour', colour);
  await choose(tab, [[name, txt]], { drop });
  return save(tab.locator('#download a'));
}

// Waits for the link and saves its file: the name it is saved under, which
// must be the link's, and its bytes.
async function save(link) {
  await link.waitFor({ state: 'visible' });
  const [download] = await Promise.all([link.page().waitForEvent('download'), link.click()]);
  assert.equal(download.suggestedFilename(), await link.getAttribute('download'));
  return { name: download.suggestedFilename(), raw: readFileSync(await download.path()) };
}

const expectedFile = (name, txt, colour) => {
  const { outputName, raw } = runProgram(txt, colour, name);
  return { name: outputName, raw };
};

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
  assert.deepEqual(await convert('dropped.txt', txt, true, { drop: true }), expectedFile('dropped.txt', txt, true));
});

// A worker whose code could not load as the page opened (its script, the
// library or its WebAssembly) is passed over once the network is back; one
// that cannot load when a file comes says so.
for (const refused of ['worker.js', 'meshcvt.js', 'meshcvt-wasm-simd.wasm']) {
  test(`the worker starts as the page opens; one whose ${refused} could not load is not used`, async () => {
    const tab = await browser.newPage({ acceptDownloads: true, serviceWorkers: 'block' });
    tab.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
    const asked = new Promise((resolve) => {
      tab.route(`**/${refused}`, (route) => { resolve(); return route.abort(); });
    });
    await tab.goto(`${origin}/`);
    await asked; // the worker was started before any file was chosen
    await new Promise((resolve) => { setTimeout(resolve, 500); }); // its failure reaches the page
    await tab.unroute(`**/${refused}`);
    const txt = txtInputs.cube;
    assert.deepEqual(await convert('late.txt', txt, true, { tab }), expectedFile('late.txt', txt, true));
    await tab.close();
  });
}

test('a converter that cannot load when the file comes: said in plain words', async () => {
  const tab = await browser.newPage({ serviceWorkers: 'block' });
  tab.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
  for (const refused of ['worker.js', 'meshcvt.js']) {
    await tab.route(`**/${refused}`, (route) => route.abort());
    await tab.goto(`${origin}/`);
    await choose(tab, [['lost.txt', txtInputs.cube]]);
    await tab.waitForFunction(() => document.getElementById('cancel').disabled &&
                                    document.querySelector('#summary .failure'));
    assert.match(await tab.locator('#summary').innerText(),
                 /^The conversion of lost\.txt could not start: the page's converter could not be loaded\b.*Check the connection, then choose the file again\.$/s);
    assert.equal(await tab.locator('#download a').count(), 0);
    await tab.unroute(`**/${refused}`);
  }
  await tab.close();
});

for (const drop of [false, true]) {
  test(`several files ${drop ? 'dropped' : 'chosen'} at once: one after another, each with its download`, async () => {
    const files = [['first.txt', txtInputs.cube], ['second.v2.txt', txtInputs.colours_out_of_range],
                   ['third.txt', txtInputs.no_triangles], ['fourth.txt', txtInputs.utf16_little_endian]];
    await page.setChecked('#colour', true);
    await choose(page, files, { drop });
    const links = page.locator('#download a');
    await page.waitForFunction((count) => document.querySelectorAll('#download a').length === count &&
                                          document.getElementById('cancel').disabled, files.length);
    for (const [i, [name, txt]] of files.entries()) {
      assert.deepEqual(await save(links.nth(i)), expectedFile(name, txt, true));
    }
    const summary = await page.locator('#summary').innerText();
    for (const [name] of files) assert.ok(summary.includes(`${name}: `), summary);
  });
}

for (const [name, txt, words] of [
  ['photo.png', png, /^No triangles were found in photo\.png, so its RAW file is empty\./m],
  ['empty.txt', Buffer.alloc(0), /^empty\.txt is an empty file, so its RAW file is empty too\./m],
]) {
  test(`${name}: no triangles, said in plain words, and its download said to be empty`, async () => {
    assert.deepEqual(await convert(name, txt, false), expectedFile(name, txt, false));
    assert.match(await page.locator('#summary').innerText(), words);
    assert.match(await page.locator('#download a').innerText(), /\(empty: 0 bytes\)/);
  });
}

// The preview's pixels once the page says what it shows and has drawn it:
// the share of them unlike the background, and of those in a colour.
async function previewSeen(tab = page) {
  await tab.locator('#preview-note').filter({ hasText: /Showing/ }).waitFor();
  let seen;
  for (let tries = 0; tries < 50; ++tries) {
    await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const { width, pixels, channels } = decodePng(await tab.locator('#preview').screenshot());
    const background = pixels.subarray((5 * width + 5) * channels); // inside the border
    let [covered, coloured] = [0, 0];
    for (let at = 0; at < pixels.length; at += channels) {
      const [r, g, b] = pixels.subarray(at, at + 3);
      if (Math.abs(r - background[0]) + Math.abs(g - background[1]) + Math.abs(b - background[2]) > 24) ++covered;
      if (Math.max(r, g, b) - Math.min(r, g, b) > 40) ++coloured;
    }
    const count = pixels.length / channels;
    seen = { covered: covered / count, coloured: coloured / count, pixels, channels };
    if (seen.covered >= 0.02) break;
  }
  return seen;
}

// The share of pixels that differ between two pictures of the preview.
function changed(before, after) {
  const { pixels, channels } = before;
  let differing = 0;
  for (let at = 0; at < pixels.length; at += channels) {
    if (Math.abs(pixels[at] - after.pixels[at]) + Math.abs(pixels[at + 1] - after.pixels[at + 1]) +
        Math.abs(pixels[at + 2] - after.pixels[at + 2]) > 24) ++differing;
  }
  return differing / (pixels.length / channels);
}

for (const colour of [false, true]) {
  test(`the preview in the colours of the RAW file: ${colour ? 'its colours' : 'one neutral shade'}`, async () => {
    await convert('cube.txt', txtInputs.cube, colour);
    const { covered, coloured } = await previewSeen();
    assert.ok(covered >= 0.02, `the preview is blank: ${(100 * covered).toFixed(2)}% of it is drawn`);
    if (colour) assert.ok(coloured >= 0.02, `${(100 * coloured).toFixed(2)}% of the preview in a colour`);
    else assert.equal(coloured, 0);
  });
}

test('a triangle far from the model: the model framed, the far one said to be out of view', async () => {
  // A sheet of 10 by 10 squares, two triangles each.
  const lines = [];
  for (let x = 0; x < 10; ++x) {
    for (let y = 0; y < 10; ++y) {
      lines.push(`${x} ${y} 0 ${x + 1} ${y} 0 ${x + 1} ${y + 1} 0\n`,
                 `${x} ${y} 0 ${x + 1} ${y + 1} 0 ${x} ${y + 1} 0\n`);
    }
  }
  lines.push('100000 100000 100000 100001 100000 100000 100000 100001 100000\n');
  await convert('far.txt', Buffer.from(lines.join('')), false);
  const { covered } = await previewSeen();
  assert.ok(covered >= 0.05, `the model is lost: ${(100 * covered).toFixed(2)}% of the preview is drawn`);
  assert.match(await page.locator('#preview-note').innerText(),
               /^Showing all 201 triangles; 1 triangle far from the rest is out of view\./);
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

test('the preview from the keyboard: reached by Tab, turned by the arrows, zoomed by + and -', async () => {
  await convert('cube.txt', txtInputs.cube, true);
  await page.focus('#txt-file');
  for (let tabs = 0; tabs < 10 && !(await page.evaluate(() => document.activeElement.id === 'preview')); ++tabs) {
    await page.keyboard.press('Tab');
  }
  assert.equal(await page.evaluate(() => document.activeElement.id), 'preview');
  assert.match(await page.locator('#preview').getAttribute('aria-label'), /preview/i);
  for (const [keys, expected] of [
    [['ArrowRight'], (before, after) => changed(before, after) > 0.01],
    [['ArrowUp'], (before, after) => changed(before, after) > 0.01],
    [['+', '+'], (before, after) => after.covered > before.covered * 1.2],
    [['-', '-'], (before, after) => after.covered < before.covered / 1.2],
    [['ArrowLeft', '-', 'Home'], (before, after) => changed(before, after) < 0.001],
  ]) {
    await page.keyboard.press('Home');
    const before = await previewSeen();
    for (const key of keys) await page.keyboard.press(key);
    const after = await previewSeen();
    assert.ok(expected(before, after), `${keys.join(' ')}: ${before.covered} drawn before, ${after.covered} after, ` +
                                       `${changed(before, after)} changed`);
  }
});

test('on a phone: a long file name wraps, touch turns the preview and a pinch zooms it', async () => {
  const phone = await openPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  try {
    const name = `model${'x'.repeat(81)}.txt`; // 90 characters, no place to break
    await convert(name, txtInputs.cube, true, { tab: phone });
    const width = await phone.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `the page is ${width} px wide`);
    const touch = await phone.context().newCDPSession(phone);
    await phone.locator('#preview').scrollIntoViewIfNeeded();
    const box = await phone.locator('#preview').boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    // Each finger's places, one a step: touched, moved, lifted.
    const gesture = async (...fingers) => {
      const at = (step) => fingers.map((places, id) => ({ x: places[step][0], y: places[step][1], id }));
      await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0) });
      for (let step = 1; step < fingers[0].length; ++step) {
        await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(step) });
      }
      await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    };
    const steps = [0, 1, 2, 3, 4, 5];
    for (const [what, fingers, expected] of [
      ['a finger drawn across', [steps.map((i) => [x - 60 + 20 * i, y])],
       (before, after) => changed(before, after) > 0.01],
      ['two fingers spread apart', [steps.map((i) => [x - 20 - 2 * i, y]), steps.map((i) => [x + 20 + 2 * i, y])],
       (before, after) => after.covered > before.covered * 1.2],
    ]) {
      const before = await previewSeen(phone);
      await gesture(...fingers);
      const after = await previewSeen(phone);
      assert.ok(expected(before, after), `${what}: ${before.covered} drawn before, ${after.covered} after`);
    }
  } finally {
    await phone.context().close();
  }
});

test('the same file chosen again after it was saved anew: its new bytes', async () => {
  const path = join(folder, 'resaved.txt');
  for (const txt of [txtInputs.cube, Buffer.from('1 2 3 4 5 6 7 8 9\n')]) {
    writeFileSync(path, txt);
    await page.setChecked('#colour', false);
    await page.setInputFiles('#txt-file', path);
    assert.deepEqual((await save(page.locator('#download a'))).raw, runProgram(txt, false, 'resaved.txt').raw);
  }
});

// A file of `blocks` times 20,000 coloured lines (820 kB a block).
async function largeFile(name, blocks = 300) {
  const path = join(folder, name);
  const out = createWriteStream(path);
  const block = '0.5 1.25 -2 3 4.5 5 6 7 8.75 0.2 0.4 0.6\n'.repeat(20_000);
  for (let i = 0; i < blocks; ++i) if (!out.write(block)) await once(out, 'drain');
  out.end();
  await once(out, 'finish');
  return { path, size: blocks * block.length };
}

// Chooses the large file and waits until the page has read part of it.
async function startLarge(name, tab = page) {
  const big = await largeFile(name);
  await tab.setChecked('#colour', true);
  await tab.setInputFiles('#txt-file', big.path);
  await tab.waitForFunction(() => /[1-9][\d,]* of/.test(document.getElementById('progress').innerText));
  return big;
}

const progressText = (tab = page) => tab.locator('#progress').innerText();

async function assertCancelled(size, tab = page) {
  const read = Number((await progressText(tab)).match(/[\d,]+/)[0].replaceAll(',', ''));
  assert.ok(read > 0 && read < size, `cancelled after ${read} of ${size} bytes`);
  assert.match(await tab.locator('#summary').innerText(), /cancelled/i);
  assert.equal(await tab.locator('#download a').count(), 0);
  assert.ok(await tab.locator('#cancel').isDisabled());
}

// The page as served by most hosts, its worker reading the file as it
// converts; and served cross-origin isolated (as its service worker makes
// it from its second load on), the file read ahead by a worker of its own
// into memory the two share. A tab of each, opened once.
const tabs = new Map();
async function tabReading(ahead) {
  if (!ahead) return page;
  if (!tabs.has(ahead)) {
    aheadServer = await serve(site, { isolated: true });
    const tab = await browser.newPage({ viewport: { width: 900, height: 1150 }, acceptDownloads: true });
    tab.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
    await tab.goto(aheadServer.url);
    assert.equal(await tab.evaluate(() => crossOriginIsolated), true);
    tabs.set(ahead, tab);
  }
  return tabs.get(ahead);
}
const reading = (ahead) => (ahead ? ', read ahead' : '');

for (const ahead of [false, true]) {
  for (const [how, cancel] of [['by its button', (tab) => tab.click('#cancel')],
                               ['by Esc', (tab) => tab.keyboard.press('Escape')]]) {
    test(`a large file cancelled part-way ${how}${reading(ahead)}: no RAW file, the focus on the file input`, async () => {
      const tab = await tabReading(ahead);
      const big = await startLarge('big.txt', tab);
      await cancel(tab);
      await tab.waitForTimeout(500); // a late message from the conversion would show by now
      await assertCancelled(big.size, tab);
      assert.equal(await tab.evaluate(() => document.activeElement.id), 'txt-file');
    });
  }
}

test('a cancelled conversion stays cancelled when the option changes', async () => {
  const big = await startLarge('big.txt');
  await page.click('#cancel');
  const said = await progressText();
  await page.setChecked('#colour', false);
  await page.waitForTimeout(1000); // a conversion started again would have read some of the file by now
  assert.equal(await progressText(), said);
  await assertCancelled(big.size);
});

test('read ahead: a reader that cannot load, or no memory to share, and the worker reads the file itself', async () => {
  await tabReading(true); // its server
  const txt = txtInputs.colours_out_of_range;
  for (const trouble of ['reader', 'memory']) {
    const tab = await browser.newPage({ acceptDownloads: true });
    tab.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
    if (trouble === 'reader') {
      // Refused once the first file waits for it, and for every file after.
      await tab.route('**/reader.js', async (route) => {
        await new Promise((resolve) => { setTimeout(resolve, 1500); });
        await route.abort();
      });
    } else {
      await tab.addInitScript(() => {
        const Shared = SharedArrayBuffer;
        globalThis.SharedArrayBuffer = class extends Shared {
          constructor(size) {
            if (size > 1024) throw new RangeError('Array buffer allocation failed');
            super(size);
          }
        };
      });
    }
    await tab.goto(aheadServer.url);
    for (const name of ['first.txt', 'second.txt']) {
      assert.deepEqual(await convert(name, txt, true, { tab }), expectedFile(name, txt, true), `${trouble}, ${name}`);
      assert.equal(await tab.locator('#summary .result').count(), 1);
    }
    await tab.close();
  }
});

test('read ahead: every input to the program\'s bytes and name, and a file of many slots', async () => {
  const tab = await tabReading(true);
  for (const [name, txt] of Object.entries(txtInputs)) {
    for (const colour of [false, true]) {
      assert.deepEqual(await convert(`${name}.txt`, txt, colour, { tab }), expectedFile(`${name}.txt`, txt, colour),
                       `${name}, colour ${colour}`);
    }
  }
  // Lines that differ, so that a slot taken twice or out of turn shows.
  const lines = Array.from({ length: 2_000_000 }, (_, i) => `${i} 2.5 3 4 5 6 7 8 ${i % 9} 0.5 0.25 ${i % 2}\n`);
  const many = Buffer.from(lines.join(''));
  assert.ok(many.length > 3 * (16 << 20), many.length); // more than the ring's three slots of 16 MiB
  writeFileSync(join(folder, 'many.txt'), many);
  await tab.setChecked('#colour', true);
  await tab.setInputFiles('#txt-file', join(folder, 'many.txt'));
  const saved = await save(tab.locator('#download a'));
  assert.deepEqual(saved, expectedFile('many.txt', many, true));
  assert.ok(tab.workers().some((worker) => worker.url().endsWith('/reader.js')), 'no reader worker');
});

test('the progress live region speaks at most once a second, and at the end', async () => {
  const medium = await largeFile('big.txt'); // more than a second's work
  await page.evaluate(() => {
    const region = document.getElementById('progress');
    window.spoken = [];
    window.listener = new MutationObserver(() => window.spoken.push([performance.now(), region.textContent.trim()]));
    window.listener.observe(region, { subtree: true, childList: true, characterData: true });
  });
  await page.setChecked('#colour', false);
  await page.setInputFiles('#txt-file', medium.path);
  await page.locator('#download a').waitFor({ timeout: 120_000 });
  const spoken = await page.evaluate(() => {
    window.listener.disconnect();
    return window.spoken;
  });
  const gaps = spoken.slice(1).map(([time], i) => Math.round(time - spoken[i][0]));
  assert.ok(spoken.length >= 3, `spoken ${spoken.length} times`);
  assert.ok(gaps.slice(0, -1).every((gap) => gap >= 950), `milliseconds between: ${gaps}`);
  assert.match(spoken.at(-1)[1], new RegExp(`^${number.format(medium.size)} of ${number.format(medium.size)} bytes`));
});

for (const ahead of [false, true]) {
  // Read ahead, a file may be removed in the middle of a read, which the
  // browser tells as a file that can no longer be read.
  const removed = ahead ? /the file (was removed or moved while it was being read|changed while it was being read, or can no longer be read)/
    : /the file was removed or moved while it was being read/;
  for (const [name, change, words] of [
    ['changing.txt', (path) => truncateSync(path, 1000), /the file changed while it was being read/],
    ['removed.txt', (path) => unlinkSync(path), removed],
  ]) {
    const what = name === 'removed.txt' ? 'removed' : 'changed';
    test(`${name}, ${what} while it is read${reading(ahead)}: said in plain words`, async () => {
      const tab = await tabReading(ahead);
      const big = await startLarge(name, tab);
      change(big.path);
      await tab.locator('#summary').filter({ hasText: /\S/ }).waitFor();
      const summary = await tab.locator('#summary').innerText();
      assert.match(summary, new RegExp(`^Unable to read input file '${name.replace('.', '\\.')}' \\[read_failed\\]: `));
      assert.match(summary, words);
      assert.doesNotMatch(summary, /permission/i);
      assert.equal(await tab.locator('#download a').count(), 0);
    });
  }
}

test('the page fetches nothing from elsewhere, and converts offline once loaded', async () => {
  assert.deepEqual(elsewhere, []);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await page.context().setOffline(true);
  try {
    await page.reload();
    // Its service worker's answers make it cross-origin isolated.
    assert.equal(await page.evaluate(() => crossOriginIsolated), true);
    const txt = txtInputs.utf16_big_endian;
    assert.deepEqual(await convert('offline.txt', txt, true), expectedFile('offline.txt', txt, true));
  } finally {
    await page.context().setOffline(false);
  }
});

// The contrast of two colours, 1 to 21, by the formula of WCAG 2.
function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

for (const [scheme, picture] of [['light', 'screenshot.png'], ['dark', 'screenshot-dark.png']]) {
  test(`the example in the ${scheme} scheme, its text readable, kept as web/${picture}`, async () => {
    await page.emulateMedia({ colorScheme: scheme });
    try {
      await convert('cube.txt', txtInputs.cube, true);
      const { covered } = await previewSeen();
      assert.ok(covered >= 0.02, `the preview is blank: ${(100 * covered).toFixed(2)}% of it is drawn`);
      // The page's colours as the browser computes them, each [r, g, b].
      const colours = await page.evaluate(() => {
        const probe = document.body.appendChild(document.createElement('span'));
        const rgb = (value) => {
          probe.style.color = value;
          return getComputedStyle(probe).color.match(/[\d.]+/g).slice(0, 3).map(Number);
        };
        const root = getComputedStyle(document.documentElement);
        const names = ['text', 'background', 'quiet', 'link', 'warning', 'failure', 'private', 'preview', 'focus'];
        const named = Object.fromEntries(names.map((name) => [name, rgb(root.getPropertyValue(`--${name}`))]));
        const body = getComputedStyle(document.body);
        const seen = { body: rgb(body.color), bodyBackground: rgb(body.backgroundColor),
                       link: rgb(getComputedStyle(document.querySelector('#download a')).color) };
        probe.remove();
        return { named, seen };
      });
      const { named, seen } = colours;
      assert.deepEqual([seen.body, seen.bodyBackground, seen.link], [named.text, named.background, named.link]);
      const brightness = named.background.reduce((sum, c) => sum + c, 0) / 3;
      assert.ok(scheme === 'dark' ? brightness < 60 : brightness > 200, `background ${named.background}`);
      for (const [text, ground, least] of [['text', 'background', 7], ['quiet', 'background', 4.5],
                                           ['link', 'background', 4.5], ['warning', 'background', 4.5],
                                           ['failure', 'background', 4.5], ['text', 'private', 4.5],
                                           ['quiet', 'preview', 4.5], ['focus', 'background', 3]]) {
        const ratio = contrast(named[text], named[ground]);
        assert.ok(ratio >= least, `${text} on ${ground}: ${ratio.toFixed(2)} to 1`);
      }
      writeFileSync(join(repository, 'web', picture), await page.screenshot({ fullPage: true }));
    } finally {
      await page.emulateMedia({ colorScheme: 'light' });
    }
  });
}

test('a cached page opens within 3 s from a server that never answers, and updates when it answers', async () => {
  const flaky = await serve(site);
  const context = await browser.newContext();
  try {
    const tab = await context.newPage();
    tab.on('pageerror', (error) => assert.fail(`the page threw: ${error.message}`));
    await tab.goto(flaky.url);
    await tab.waitForFunction(() => navigator.serviceWorker.controller !== null);
    // A new version of the page, shown by the next load.
    const html = readFileSync(join(site, 'index.html'), 'utf8');
    flaky.replace('/index.html', html.replace('<h1>meshcvt</h1>', '<h1>meshcvt, updated</h1>'));
    await tab.reload();
    assert.equal(await tab.locator('h1').innerText(), 'meshcvt, updated');
    flaky.hang();
    const start = Date.now();
    await tab.reload({ timeout: 20_000 });
    await tab.waitForFunction(() => document.getElementById('needs-http').hidden, null, { timeout: 20_000 });
    const elapsed = Date.now() - start;
    assert.ok(elapsed < 3000, `the page took ${elapsed} ms to open`);
    assert.equal(await tab.locator('h1').innerText(), 'meshcvt, updated');
    assert.deepEqual(await convert('flaky.txt', txtInputs.cube, true, { tab }),
                     expectedFile('flaky.txt', txtInputs.cube, true));
  } finally {
    await context.close();
    await flaky.close();
  }
});
