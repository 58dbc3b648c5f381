// Types of meshcvt.cjs, the CommonJS entry, for editors and TypeScript;
// meshcvt.d.ts, the ES module's, takes its types from here. From CommonJS
// every call throws until init() has resolved, so these types give the
// calls only on what it resolves to: `const meshcvt = await init();`, then
// `meshcvt.convertBytes(...)`. The ES module has awaited it as it was
// imported, and its types give the calls at its top level.

/** What a call did; throws MeshcvtError instead when it did not complete. */
export interface Report {
  /** The library's name for how the call ended: "completed", "read_failed", ... */
  status: string;
  /** The program's message for it: "Unable to read input file", ... */
  message: string;
  linesRead: number;
  bytesRead: number;
  /** RAW lines written; for readTrianglesStream, the triangles taken. */
  rawLinesWritten: number;
  /** With the colour option: a colour written lies outside -0.01 to 1.01. */
  colourWarning: boolean;
  /** The library's warning bits of a completed call: 1 a colour out of
   * range, 2 no triangles (see warnings()). */
  warnings: number;
  /** Lines that hold more than white space yet make no triangle. */
  skippedLines: number;
  /** Where the input strays, by line numbers from 1; 0 when there is none. */
  firstSkippedLine: number;
  firstColourWarningLine: number;
}

export type Txt = string | ArrayBuffer | ArrayBufferView;

/** Puts up to view.length bytes into view and returns how many, a whole
 * number from 0 (the end) to view.length; any other answer fails the read. */
export type Read = (view: Uint8Array) => number;
/** Takes whole RAW lines, in a view that holds only until it returns;
 * whatever it returns, it has taken them unless it throws. */
export type Write = (view: Uint8Array) => unknown;
/** Returns true to cancel. */
export type Progress = (lines: number, bytes: number) => boolean | void;
/** 9 coordinates and 3 colour values a triangle; returns true to cancel. */
export type Take = (coordinates: Float32Array, colours: Float32Array, hasColour: Uint8Array) => boolean | void;

export interface Triangles {
  count: number;
  coordinates: Float32Array;
  colours: Float32Array;
  hasColour: Uint8Array;
}

export class MeshcvtError extends Error {
  status: string;
  report: Report;
}

/** The module's calls, once its WebAssembly code has loaded. */
export interface Meshcvt {
  /** The library's version, "2.1.0". */
  readonly version: string;
  /** The number reader's path in the code loaded: "wasm_simd", or
   * "baseline" where the engine has no WebAssembly SIMD. */
  readonly vectorPath: string;
  readonly MeshcvtError: typeof MeshcvtError;
  /** The RAW bytes for TXT bytes, as `meshcvt [-c] in out` writes them. */
  convertBytes(txt: Txt, options?: { colour?: boolean }): Uint8Array;
  /** The triangles of TXT bytes, by the conversion's rules. */
  readTriangles(txt: Txt): Triangles;
  /** convertBytes in bounded memory, through read and write functions. */
  convertStream(read: Read, write: Write,
                options?: { colour?: boolean; progress?: Progress }): Report;
  /** readTriangles in bounded memory, in batches to a take function. */
  readTrianglesStream(read: Read, take: Take, options?: { progress?: Progress }): Report;
  /** The program's warnings for a completed conversion, each as its two lines. */
  warnings(report: Report): [string, string][];
  /** Where the input strays, in the library's words, a sentence each:
   * "First colour out of range on line N.", "N lines passed over, the
   * first on line M."; none when it strays nowhere. */
  strays(report: Report): string[];
  /** The RAW file's name the program derives, by the library's rule:
   * "scene.txt" gives "scene.raw", "v1.2/scene.txt" "v1.2/scene.raw"; ""
   * for a name that names no file. */
  rawName(txtName: string): string;
  /** The program's message for a status name: "cancelled" gives
   * "Conversion cancelled". */
  messageFor(status: string): string;
}

/** Loads the WebAssembly code, once, and resolves to the module's calls:
 * await it before the first call (a call made before it has resolved
 * throws). */
export function init(): Promise<Meshcvt>;
