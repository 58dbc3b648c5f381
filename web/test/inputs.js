// The TXT inputs that the tests convert, by name: each one a rule of the
// file format that a reader of its own would be likely to get wrong (the
// same cases as the Python module's tests), and the meshcvt program that
// gives the bytes, warnings and names to compare with.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repository = fileURLToPath(new URL('../../', import.meta.url));

function utf16(text, littleEndian) {
  const units = Buffer.from(text, 'utf16le');
  if (!littleEndian) units.swap16();
  return Buffer.concat([Buffer.from(littleEndian ? [0xff, 0xfe] : [0xfe, 0xff]), units]);
}

const line = '1 2 3 4 5 6 7 8 9';
const coloured = '0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 0.5 0.25 1';

export const txtInputs = {
  cube: readFileSync(join(repository, 'examples', 'cube.txt')),
  utf8_mark_and_crlf: Buffer.from(`\ufeff${line}\r\n${coloured}\r\n`),
  utf16_little_endian: utf16(`${line}\r\n${coloured}\r\n`, true),
  utf16_big_endian: utf16(`${coloured}\n${line}\n`, false),
  carriage_return_inside_a_number: Buffer.from('1\r2 3 4 5 6 7 8 9 10\n'),
  ctrl_z_ends_the_file: Buffer.from(`${line}\n\x1a${coloured}\n`),
  no_line_feed_at_the_end: Buffer.from(line),
  long_lines: Buffer.from(`${' '.repeat(300_000)}${line}\n${'7 '.repeat(40_000)}\n${coloured}\n`),
  no_triangles: Buffer.from('a scene\n1 2 3\n\n'),
  empty: Buffer.alloc(0),
  colours_out_of_range: Buffer.from(`1 2 3 4 5 6 7 8 9 255 128 0\n${coloured}\n`),
  words_and_extremes: Buffer.from(
    '+INF -INF +NAN -NAN 1e39 -1e-50 -0 3.4028235e38 8388608.50000000000000001\n' +
    '0.9999995 1e-7 -0.0000005 1. .5 -.25 +1 1e 9e+-5 1.5e3\n'),
  ten_and_eleven_numbers: Buffer.from(`1 2 3 4 5 6 7 8 9 10\n1 2 3 4 5 6 7 8 9 10 11\n${line}`),
};

export const program = process.env.MESHCVT_PROGRAM ?? join(repository, 'build', 'meshcvt');

// What `meshcvt [-c] NAME` does with these bytes saved as NAME: the output's
// name as it derives it, the bytes it writes there, and the warnings it
// prints (each as its two lines).
export function runProgram(txt, colour, name = 'model.txt') {
  const folder = mkdtempSync(join(tmpdir(), 'meshcvt-'));
  try {
    writeFileSync(join(folder, name), txt);
    const console = execFileSync(program, colour ? ['-c', name] : [name],
                                 { cwd: folder, encoding: 'utf8', maxBuffer: 1 << 28 });
    const [outputName] = readdirSync(folder).filter((file) => file !== name);
    const lines = console.split('\n');
    const warnings = [];
    lines.forEach((text, i) => {
      if (text.startsWith('WARNING:')) warnings.push([text, lines[i + 1]]);
    });
    return { outputName, raw: readFileSync(join(folder, outputName)), warnings };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The RAW lines of the program's output, each as its numbers.
export function rawValues(raw) {
  const words = { '+INF': Infinity, '-INF': -Infinity, '+NAN': NaN, '-NAN': NaN };
  return raw.toString('latin1').split('\r\n').slice(0, -1)
    .map((text) => text.split(' ').map((word) => (word in words ? words[word] : Number(word))));
}
