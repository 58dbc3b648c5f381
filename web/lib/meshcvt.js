// meshcvt for JavaScript: libmeshcvt's conversion compiled to WebAssembly,
// for browsers (the page in web/ runs it in a Web Worker) and for Node. The
// same rules and the same bytes as the meshcvt program; one thread.
//
// The ES module entry: importing it loads the WebAssembly code (its top
// level awaits init()), so that its calls are ready once imported. The
// CommonJS entry, meshcvt.cjs, imports this module from its own init().
import * as api from './meshcvt.js';

// Two builds of the code: one with 128-bit SIMD, for the engines that have
// it, and one without. MESHCVT_VECTOR_PATH=baseline in Node's environment
// takes the one without, whatever the engine has, as the program's variable
// of that name takes its baseline path: for tests and benchmarks.
const builds = {
  simd: { url: new URL('./meshcvt-wasm-simd.wasm', import.meta.url),
          glue: () => import('./meshcvt-wasm-simd.js') },
  scalar: { url: new URL('./meshcvt-wasm.wasm', import.meta.url),
            glue: () => import('./meshcvt-wasm.js') },
};

// A module of one function that makes a 128-bit vector (i32.const 0;
// i8x16.splat): only an engine with WebAssembly SIMD validates it.
const simdProbe = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, 0x03, 0x02, 0x01, 0x00,
  0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b]);

function chosenBuild() {
  if (globalThis.process?.env?.MESHCVT_VECTOR_PATH === 'baseline') return builds.scalar;
  return WebAssembly.validate(simdProbe) ? builds.simd : builds.scalar;
}

// A build's code, read by Node from beside this file, fetched by a browser.
async function wasmBinary(url) {
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

let wasm = null;
let loading = null;

/** The library's version, "2.1.0". */
export let version;

/** The number reader's path in the code loaded: "wasm_simd", or
 * "baseline" where the engine has no SIMD. */
export let vectorPath;

/** Loads the WebAssembly code, once: the promise of this module's exports,
 * already resolved once it is imported (a module whose load failed cannot
 * be imported). */
export function init() {
  loading ??= (async () => {
    const build = chosenBuild();
    const [{ default: createMeshcvtModule }, binary] =
      await Promise.all([build.glue(), wasmBinary(build.url)]);
    wasm = await createMeshcvtModule({ wasmBinary: binary });
    version = wasm.UTF8ToString(wasm._meshcvt_version_string());
    vectorPath = wasm.UTF8ToString(wasm._meshcvt_wasm_vector_path());
    return api;
  })();
  return loading;
}

await init();

/** The status's name, "read_failed", and the program's message for it,
 * "Unable to read input file"; statuses are the library's numbers. */
function statusName(status) {
  return wasm.UTF8ToString(wasm._meshcvt_status_name(status));
}
function statusMessage(status) {
  return wasm.UTF8ToString(wasm._meshcvt_status_message(status));
}

/** The message of a status given by name: statusMessage('cancelled') is
 * "Conversion cancelled". */
export function messageFor(name) {
  for (let status = 0; ; ++status) {
    const found = statusName(status);
    if (found === name) return statusMessage(status);
    if (found === 'unknown') return statusMessage(status);
  }
}

/** A conversion that did not complete; `status` is the library's name for
 * why, `report` what was done until then, `cause` the error of a function
 * given to the call, if one threw. */
export class MeshcvtError extends Error {
  constructor(report, cause) {
    super(cause ? `${report.message}: ${cause.message ?? cause}` : report.message,
          cause ? { cause } : undefined);
    this.name = 'MeshcvtError';
    this.status = report.status;
    this.report = report;
  }
}

// What a read function returned, which must be the count of bytes it put
// in the view: a whole number from 0 to the view's length. Anything else
// fails the read, so that no byte the caller did not give, such as an
// earlier call's, can reach the output.
function counted(result, view) {
  if (typeof result !== 'number') {
    throw new TypeError('read must return the number of bytes it put in the view, ' +
                        `not ${result instanceof Promise ? 'a Promise' : typeof result}`);
  }
  if (!Number.isInteger(result) || result < 0 || result > view.length) {
    throw new RangeError(`read returned ${result}: the number of bytes it put in the view, ` +
                         `a whole number from 0 to ${view.length}, was expected`);
  }
  return result;
}

// A write function has taken the view once it returns, whatever it returns
// (push's new length, a stream's write's true or false): it fails by
// throwing. A Promise (an async function) cannot take the view in time.
function written(result) {
  if (result instanceof Promise) {
    throw new TypeError('write must take the view at once, not with a Promise');
  }
  return 0;
}

// Whether a take or progress function asks to cancel: only true does; a
// Promise (an async function) cannot answer in time and is refused.
function decided(result, name) {
  if (result instanceof Promise) {
    throw new TypeError(`${name} must answer at once, not with a Promise`);
  }
  return result === true;
}

// The options a call knows.
const optionNames = ['colour', 'progress'];

// A call's function argument, refused at once when it is none.
function checkFunction(value, name) {
  if (typeof value !== 'function') throw new TypeError(`${name} must be a function`);
}

// The options of a call: none (undefined or null), or an object of the
// known options alone, whose colour, when set, is true or false, and whose
// progress, when set, a function.
function optionsOf(given) {
  if (given === undefined || given === null) return {};
  if (typeof given !== 'object') throw new TypeError('options must be an object');
  for (const name of Object.keys(given)) {
    if (!optionNames.includes(name)) {
      throw new TypeError(`unknown option ${JSON.stringify(name)}: the options are ` +
                          optionNames.join(' and '));
    }
  }
  if (given.colour !== undefined && typeof given.colour !== 'boolean') {
    throw new TypeError('colour must be true or false');
  }
  if (given.progress !== undefined && given.progress !== null) checkFunction(given.progress, 'progress');
  return given;
}

// Runs one call of the module with the given functions; a function that
// throws fails the call as the library knows to (a read as a read failure,
// a write as a write failure, the others cancel), and the error is kept.
function run(call, io) {
  if (wasm.meshcvtIo) {
    // Called again from one of the functions given to a call in progress:
    // the module has one stack, which the inner call would tear.
    throw new Error('meshcvt: a call cannot be made from within another');
  }
  let thrown = null;
  const guard = (fn, failure) => (...args) => {
    try {
      return fn(...args);
    } catch (error) {
      thrown ??= error;
      return failure;
    }
  };
  wasm.meshcvtIo = {
    read: guard((view) => counted(io.read(view), view), -1),
    write: guard((view) => written(io.write(view)), 1),
    take: guard((...views) => (decided(io.take(...views), 'take') ? 1 : 0), 1),
    progress: guard((lines, bytes) => (io.progress && decided(io.progress(lines, bytes), 'progress')
      ? 1 : 0), 1),
  };
  let status;
  try {
    status = call();
  } finally {
    wasm.meshcvtIo = null;
  }
  const fields = JSON.parse(wasm.UTF8ToString(wasm._meshcvt_wasm_report()));
  const report = {
    status: statusName(fields.status),
    message: statusMessage(fields.status),
    linesRead: fields.lines_read,
    bytesRead: fields.bytes_read,
    rawLinesWritten: fields.raw_lines_written,
    colourWarning: fields.colour_warning !== 0,
    warnings: fields.warnings,
    skippedLines: fields.skipped_lines,
    firstSkippedLine: fields.first_skipped_line,
    firstColourWarningLine: fields.first_colour_warning_line,
  };
  if (report.status !== 'completed') throw new MeshcvtError(report, thrown);
  return report;
}

/** Converts TXT text into RAW text, as `meshcvt [-c] in out` does, in
 * bounded memory: `read(view)` puts up to view.length bytes of the input
 * into the Uint8Array `view` and returns how many (0 at the end; any other
 * answer fails the read); `write(view)` takes RAW text, whole lines, in a
 * view that holds only until it returns (copy what you keep), and fails by
 * throwing, whatever it returns; `progress(lines, bytes)`, called at
 * least once every 48 KiB, cancels by returning true. Returns the report:
 * { status, message, linesRead, bytesRead, rawLinesWritten, colourWarning };
 * throws MeshcvtError when the conversion does not complete. */
export function convertStream(read, write, options) {
  const { colour = false, progress } = optionsOf(options);
  checkFunction(read, 'read');
  checkFunction(write, 'write');
  return run(() => wasm._meshcvt_wasm_convert(colour ? 1 : 0), { read, write, progress });
}

/** The triangles of TXT text, by the conversion's rules, in batches:
 * `take(coordinates, colours, hasColour)` gets Float32Arrays of 9 and 3
 * values a triangle and a Uint8Array of 1 or 0 (the line had a colour),
 * views that hold until it returns; returning true cancels. `read` and
 * `progress` as for convertStream. Returns the report, whose
 * rawLinesWritten counts the triangles. */
export function readTrianglesStream(read, take, options) {
  const { progress } = optionsOf(options);
  checkFunction(read, 'read');
  checkFunction(take, 'take');
  return run(() => wasm._meshcvt_wasm_read_triangles(), { read, take, progress });
}

function bytesOf(txt) {
  if (typeof txt === 'string') return new TextEncoder().encode(txt);
  if (txt instanceof ArrayBuffer) return new Uint8Array(txt);
  if (ArrayBuffer.isView(txt)) return new Uint8Array(txt.buffer, txt.byteOffset, txt.byteLength);
  throw new TypeError('TXT input must be a string, an ArrayBuffer or a typed array');
}

function memoryReader(txt) {
  const bytes = bytesOf(txt);
  let at = 0;
  return (view) => {
    const size = Math.min(view.length, bytes.length - at);
    view.set(bytes.subarray(at, at + size));
    at += size;
    return size;
  };
}

function concatenate(parts, size) {
  const whole = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    whole.set(part, at);
    at += part.length;
  }
  return whole;
}

/** The RAW bytes for TXT bytes (a Uint8Array, any typed array or
 * ArrayBuffer, or a string, taken as UTF-8): exactly the file that
 * `meshcvt in out`, or with `colour` `meshcvt -c in out`, writes. */
export function convertBytes(txt, options) {
  const { colour = false } = optionsOf(options);
  const parts = [];
  let size = 0;
  convertStream(memoryReader(txt), (view) => {
    parts.push(view.slice());
    size += view.length;
    return 0;
  }, { colour });
  return concatenate(parts, size);
}

/** The triangles of TXT bytes: { count, coordinates: Float32Array of 9 a
 * triangle (three corners of x, y, z), colours: Float32Array of 3 a
 * triangle (red, green, blue; 0 where the line had none), hasColour:
 * Uint8Array of 1 or 0 }. */
export function readTriangles(txt) {
  const batches = [];
  const report = readTrianglesStream(memoryReader(txt), (coordinates, colours, hasColour) => {
    batches.push([coordinates.slice(), colours.slice(), hasColour.slice()]);
    return false;
  });
  const count = report.rawLinesWritten;
  const join = (index, width, Type) => {
    const whole = new Type(count * width);
    let at = 0;
    for (const batch of batches) {
      whole.set(batch[index], at);
      at += batch[index].length;
    }
    return whole;
  };
  return {
    count,
    coordinates: join(0, 9, Float32Array),
    colours: join(1, 3, Float32Array),
    hasColour: join(2, 1, Uint8Array),
  };
}

/** The warnings that the program prints after a completed conversion with
 * this report, in its words (the library's), each of its two lines a
 * string; in the order of the report's warning bits, each of which the
 * library has a message for. */
export function warnings(report) {
  const found = [];
  for (let bit = 1; wasm._meshcvt_warning_message(bit) !== 0; bit *= 2) {
    if ((report.warnings & bit) === 0) continue;
    const text = wasm.UTF8ToString(wasm._meshcvt_warning_message(bit));
    found.push(text.split('\n').filter((line) => line !== ''));
  }
  return found;
}

/** Where the input of the call with this report strays, in the library's
 * words, a sentence each: "First colour out of range on line N." and
 * "N lines passed over, the first on line M.", those that apply, in that
 * order; none when it strays nowhere. */
export function strays(report) {
  const lines = ['skippedLines', 'firstSkippedLine', 'firstColourWarningLine'].map((name) => {
    const value = report?.[name];
    if (!Number.isSafeInteger(value) || value < 0) {
      throw new TypeError(`strays takes a report, whose ${name} is a whole number from 0`);
    }
    return value;
  });
  const text = wasm.UTF8ToString(wasm._meshcvt_wasm_strays_text(...lines));
  return text.split('\n').filter((sentence) => sentence !== '');
}

/** The RAW file's name that the program derives from a TXT file's name, by
 * the library's rule: the file name's extension, from its first point (not
 * a point that starts it), replaced by ".raw", its folders kept
 * ("scene.txt" and "scene.v2.txt" give "scene.raw", "v1.2/scene.txt"
 * gives "v1.2/scene.raw"); "" for a name that names no file. */
export function rawName(txtName) {
  if (typeof txtName !== 'string') throw new TypeError('rawName takes a string');
  return wasm.ccall('meshcvt_wasm_raw_name', 'string', ['string'], [txtName]);
}
