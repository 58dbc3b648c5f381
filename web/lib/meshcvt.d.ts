// Types of meshcvt.js, for editors and TypeScript.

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

export const version: string;
export function convertBytes(txt: Txt, options?: { colour?: boolean }): Uint8Array;
export function readTriangles(txt: Txt): Triangles;
export function convertStream(read: Read, write: Write,
                              options?: { colour?: boolean; progress?: Progress }): Report;
export function readTrianglesStream(read: Read, take: Take, options?: { progress?: Progress }): Report;
/** The program's warnings for a completed conversion, each as its two lines. */
export function warnings(report: Report): [string, string][];
/** The RAW file's name the program derives, by the library's rule:
 * "scene.txt" gives "scene.raw", "v1.2/scene.txt" "v1.2/scene.raw"; "" for
 * a name that names no file. */
export function rawName(txtName: string): string;
/** The program's message for a status name: "cancelled" gives "Conversion cancelled". */
export function messageFor(status: string): string;
