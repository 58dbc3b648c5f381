// A file's reads, a slice at a time: by the worker that converts it or,
// ahead of its conversion, on a thread of its own. Ahead, a reader worker
// (reader.js) fills the slots of a ring in memory shared with the
// converting worker, which takes them in turn, so that the file's reads
// and its conversion go on side by side; only where the page is
// cross-origin isolated, which SharedArrayBuffer needs. The page starts both
// workers and hands each the ring: a worker started by the converting one
// would not start while that one waits for it.
//
// The ring: `slots` slots of a slice each, no larger than the file, after
// a header of Int32s:
// the slots filled and taken so far (each only grows), a signal that grows
// with every fill and at the end, the reading's state, each slot's length,
// and the length of the failure's detail, a JSON text of { name, message }
// of at most detailSize bytes after the header.
const sliceSize = 16 << 20; // read from the file 16 MiB at a time
const slots = 3;
const field = { filled: 0, taken: 1, signal: 2, state: 3, detailLength: 4, lengths: 5 };
const state = { reading: 0, ended: 1, failed: 2 };
const headerSize = 4 * (field.lengths + slots);
const detailSize = 1024;

// The file's bytes, a slice at a time: memory stays bounded whatever its size.
export function fileReader(file) {
  const reader = new FileReaderSync();
  let position = 0;
  let slice = new Uint8Array(0);
  let at = 0;
  return (view) => {
    if (at === slice.length) {
      if (position >= file.size) return 0;
      slice = new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + sliceSize)));
      position += slice.length;
      at = 0;
      if (slice.length === 0) return 0;
    }
    const size = Math.min(view.length, slice.length - at);
    view.set(slice.subarray(at, at + size));
    at += size;
    return size;
  };
}

// Only with a processor more for the reader: on one, the reads would take
// turns with the conversion all the same, and cost a copy more.
export const readsAhead = () => globalThis.crossOriginIsolated === true && navigator.hardwareConcurrency > 1;

// The shared memory for a file of `size` bytes; it throws a RangeError
// when there is not that much memory to be had.
export function newRing(size) {
  const slotSize = Math.max(1, Math.min(sliceSize, size));
  return new SharedArrayBuffer(headerSize + detailSize + slots * slotSize);
}

// Views of the ring.
export function ring(shared) {
  const slotSize = (shared.byteLength - headerSize - detailSize) / slots;
  return {
    slotSize,
    header: new Int32Array(shared, 0, headerSize / 4),
    detail: new Uint8Array(shared, headerSize, detailSize),
    bytes: new Uint8Array(shared, headerSize + detailSize, slots * slotSize),
  };
}

// The failure as the reader saw it, an error of the same name and message.
function failure({ header, detail }) {
  const length = Atomics.load(header, field.detailLength);
  const { name, message } = JSON.parse(new TextDecoder().decode(detail.slice(0, length)));
  const error = new Error(message);
  error.name = name;
  return error;
}

// A read function for the library over the file that a reader worker reads
// into the ring: it waits for the next slot, and throws the reader's error
// when the reading failed.
export function ringReader(shared) {
  const memory = ring(shared);
  const { header, bytes, slotSize } = memory;
  let taken = 0;
  let at = 0;
  let left = -1; // in the slot being taken; -1 before the first
  return (view) => {
    if (left <= 0) {
      if (left === 0) {
        Atomics.store(header, field.taken, ++taken);
        Atomics.notify(header, field.taken);
      }
      for (;;) {
        const signal = Atomics.load(header, field.signal);
        const reading = Atomics.load(header, field.state);
        if (Atomics.load(header, field.filled) > taken) break;
        if (reading === state.ended) return 0;
        if (reading === state.failed) throw failure(memory);
        Atomics.wait(header, field.signal, signal);
      }
      const slot = taken % slots;
      at = slot * slotSize;
      left = Atomics.load(header, field.lengths + slot);
    }
    const size = Math.min(view.length, left);
    view.set(bytes.subarray(at, at + size));
    at += size;
    left -= size;
    return size;
  };
}

// The reader worker's side: fills the slots in turn, a slice each, waiting
// while all are full, until the file's end or a failure.
export function fillRing(file, memory) {
  const { header, detail, bytes, slotSize } = memory;
  const end = (reached) => {
    Atomics.store(header, field.state, reached);
    Atomics.add(header, field.signal, 1);
    Atomics.notify(header, field.signal);
  };
  const read = fileReader(file);
  let filled = 0;
  try {
    for (;;) {
      for (;;) {
        const taken = Atomics.load(header, field.taken);
        if (filled - taken < slots) break;
        Atomics.wait(header, field.taken, taken);
      }
      const slot = filled % slots;
      const length = read(bytes.subarray(slot * slotSize, (slot + 1) * slotSize));
      if (length === 0) break;
      Atomics.store(header, field.lengths + slot, length);
      Atomics.store(header, field.filled, ++filled);
      Atomics.add(header, field.signal, 1);
      Atomics.notify(header, field.signal);
    }
  } catch (error) {
    const name = String(error?.name ?? 'Error').slice(0, 60);
    let text = new TextEncoder().encode(JSON.stringify({ name, message: String(error?.message ?? error) }));
    if (text.length > detail.length) text = new TextEncoder().encode(JSON.stringify({ name, message: '' }));
    detail.set(text);
    Atomics.store(header, field.detailLength, text.length);
    end(state.failed);
    return;
  }
  end(state.ended);
}
