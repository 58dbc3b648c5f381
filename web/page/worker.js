// Converts one file, off the page's thread, then reads a sample of its
// triangles for the preview. Messages to the page, in order:
//   {type: 'progress', lines, bytes}    now and then while converting
//   {type: 'converted', report, warnings, strays, name, raw}
//                                       raw: a Blob of the RAW bytes, name
//                                       the RAW file's name; warnings and
//                                       strays in the library's words
//   {type: 'failed', report, detail, causeName}
//                                       the conversion did not complete;
//                                       causeName names the read's error
//                                       (NotReadableError, ...) if one threw
//   {type: 'preview', shown, total, coordinates, colours, hasColour}
//                                       the colours only with the option,
//                                       as the RAW file has them
//   {type: 'preview-failed', detail, causeName}
//   {type: 'unavailable', detail}       the library could not be loaded; sent
//                                       as soon as that is known, before
//                                       any file, and nothing else is
// The page cancels by ending this worker (and its reader, if any): a call
// in progress cannot be told anything else, as it gives this worker's
// event loop no turn until it ends.
//
// The library is imported as the worker starts, and awaited when the file
// comes: the handler must be there from the start, or the page's message
// would be lost while the WebAssembly code loads.
import { fileReader, ringReader } from './file_reads.js';

const library = import('./meshcvt.js');
library.catch((error) => postMessage({ type: 'unavailable', detail: String(error?.message ?? error) }));

const blobPartSize = 16 << 20; // RAW text gathered into Blobs of 16 MiB
const progressInterval = 100;  // milliseconds between progress messages

// The RAW text as Blobs, which the browser may keep out of the page's
// memory, rather than one array the size of the output: gathered in one
// buffer of 16 MiB, which each Blob copies as it is made.
function blobWriter() {
  const blobs = [];
  const buffer = new Uint8Array(blobPartSize);
  let size = 0;
  const flush = () => {
    if (size > 0) blobs.push(new Blob([buffer.subarray(0, size)]));
    size = 0;
  };
  return {
    write(view) {
      if (size + view.length > buffer.length) flush();
      if (view.length > buffer.length) {
        blobs.push(new Blob([view]));
      } else {
        buffer.set(view, size);
        size += view.length;
      }
      return 0;
    },
    blob() {
      flush();
      return new Blob(blobs, { type: 'application/octet-stream' });
    },
  };
}

function progressSender() {
  let last = 0;
  return (lines, bytes) => {
    const now = Date.now();
    if (now - last >= progressInterval) {
      last = now;
      postMessage({ type: 'progress', lines, bytes });
    }
    return false;
  };
}

// Every step-th triangle, up to `limit` of the `total` the conversion wrote;
// without the colour option, none has a colour.
function samplePreview({ readTrianglesStream }, file, total, limit, colour) {
  const step = Math.max(1, Math.ceil(total / limit));
  const shown = Math.ceil(total / step);
  const coordinates = new Float32Array(9 * shown);
  const colours = new Float32Array(3 * shown);
  const hasColour = new Uint8Array(shown);
  let index = 0; // of the triangle, in the file
  let kept = 0;
  readTrianglesStream(fileReader(file), (batchCoordinates, batchColours, batchHasColour) => {
    for (let i = (step - (index % step)) % step; i < batchHasColour.length && kept < shown; i += step) {
      coordinates.set(batchCoordinates.subarray(9 * i, 9 * i + 9), 9 * kept);
      if (colour) {
        colours.set(batchColours.subarray(3 * i, 3 * i + 3), 3 * kept);
        hasColour[kept] = batchHasColour[i];
      }
      ++kept;
    }
    index += batchHasColour.length;
    return false;
  });
  return { shown: kept, total, coordinates, colours, hasColour };
}

// A failure's detail and the name of its cause: the error of the read,
// when the library's call failed because a read threw.
function described(error) {
  const cause = error?.name === 'MeshcvtError' ? error.cause : error;
  return { detail: String(cause?.message ?? cause ?? ''), causeName: String(cause?.name ?? '') };
}

onmessage = async ({ data: { file, colour, previewLimit, shared } }) => {
  const output = blobWriter();
  let meshcvt;
  try {
    meshcvt = await library;
  } catch {
    return; // said once, as 'unavailable'
  }
  let report;
  try {
    // The file read ahead by the page's reader worker, into memory shared
    // with it, where the page can share memory; else here.
    const read = shared ? ringReader(shared) : fileReader(file);
    report = meshcvt.convertStream(read, output.write, { colour, progress: progressSender() });
  } catch (error) {
    postMessage({ type: 'failed', report: error?.name === 'MeshcvtError' ? error.report : null,
                  ...described(error) });
    return;
  }
  postMessage({ type: 'converted', report, warnings: meshcvt.warnings(report), strays: meshcvt.strays(report),
                name: meshcvt.rawName(file.name), raw: output.blob() });
  if (report.rawLinesWritten === 0) return;
  try {
    const preview = samplePreview(meshcvt, file, report.rawLinesWritten, previewLimit, colour);
    postMessage({ type: 'preview', ...preview },
                [preview.coordinates.buffer, preview.colours.buffer, preview.hasColour.buffer]);
  } catch (error) {
    const { detail, causeName } = described(error);
    postMessage({ type: 'preview-failed', detail: detail || String(error?.message ?? error), causeName });
  }
};
