// Types of meshcvt.js, the ES module entry, for editors and TypeScript: its
// calls are ready once it is imported (it awaits init() at its top level).
// The types and the calls' signatures are declared once, in meshcvt.d.cts.
import type { Meshcvt } from './meshcvt.cjs';

export type { Meshcvt, Progress, Read, Report, Take, Triangles, Txt, Write } from './meshcvt.cjs';
export { MeshcvtError } from './meshcvt.cjs';

/** Resolved once the module is imported: the module's calls. */
export function init(): Promise<Meshcvt>;
/** The library's version, "2.1.0". */
export const version: string;
/** The number reader's path in the code loaded: "wasm_simd", or
 * "baseline" where the engine has no WebAssembly SIMD. */
export const vectorPath: string;
/** The RAW bytes for TXT bytes, as `meshcvt [-c] in out` writes them. */
export const convertBytes: Meshcvt['convertBytes'];
/** The triangles of TXT bytes, by the conversion's rules. */
export const readTriangles: Meshcvt['readTriangles'];
/** convertBytes in bounded memory, through read and write functions. */
export const convertStream: Meshcvt['convertStream'];
/** readTriangles in bounded memory, in batches to a take function. */
export const readTrianglesStream: Meshcvt['readTrianglesStream'];
/** The program's warnings for a completed conversion, each as its two lines. */
export const warnings: Meshcvt['warnings'];
/** Where the input strays, in the library's words, a sentence each. */
export const strays: Meshcvt['strays'];
/** The RAW file's name the program derives, by the library's rule. */
export const rawName: Meshcvt['rawName'];
/** The program's message for a status name. */
export const messageFor: Meshcvt['messageFor'];
