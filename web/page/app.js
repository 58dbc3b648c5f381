// The page: takes files from the picker or a drop and converts them one
// after another, each in a worker of its own (worker.js); shows the
// progress, a summary and a download for each, and hands each worker's
// sample of triangles to the preview. The next worker is started before
// it is needed, so that a file chosen finds its library loaded.
import { newRing, readsAhead } from './file_reads.js';
import { Preview } from './preview.js';
import {
  Speaker, counted, failureText, number, previewFailureText, previewText, resultTexts, workerFailureText,
} from './words.js';

// The library, for a status's message on this thread; imported when first
// needed, so that the page's controls work before its WebAssembly loads.
const library = () => import('./meshcvt.js');

const previewLimit = 200_000; // triangles drawn at most; a larger model is sampled

const fileInput = document.getElementById('txt-file');
const colourOption = document.getElementById('colour');
const progressBar = document.querySelector('#progress progress');
const progressText = new Speaker(document.querySelector('#progress .progress-text'));
const cancelButton = document.getElementById('cancel');
const summary = document.getElementById('summary');
const downloads = document.getElementById('download');
const previewNote = document.getElementById('preview-note');
const preview = new Preview(document.getElementById('preview'));
const previewHelp = previewNote.textContent.replace(/\s+/g, ' ').trim();

// Shown by the page's HTML for as long as this script has not run.
document.getElementById('needs-http').hidden = true;

let worker = null;
let reader = null; // the worker that reads the file ahead of `worker`, or none
let spare = null; // the next workers, started ahead: { worker, reader, failed }
let noReader = false; // set once a reader could not load: files are then read by their worker
let run = null; // the files being converted: { files, index, colour, result, link }
let runs = 0; // counts the runs started, so that a late answer knows its own
let chosen = null; // the files last chosen, converted again when the option changes
const downloadUrls = [];

function paragraph(block, text, className) {
  const p = document.createElement('p');
  p.textContent = text;
  if (className) p.className = className;
  block.append(p);
}

function showProgress(bytes, lines, { now = false } = {}) {
  const { files, index } = run;
  const file = files[index];
  progressBar.max = Math.max(file.size, 1);
  progressBar.value = bytes;
  const which = files.length > 1 ? `File ${index + 1} of ${files.length}, ${file.name}: ` : '';
  progressText.say(`${which}${number.format(bytes)} of ${number.format(file.size)} bytes read, ` +
                   counted(lines, 'line'), { now });
}

// A converting worker, and where memory can be shared, its reader.
function startWorker() {
  const started = {
    worker: new Worker(new URL('./worker.js', import.meta.url), { type: 'module' }),
    reader: readsAhead() && !noReader ? new Worker(new URL('./reader.js', import.meta.url), { type: 'module' })
      : null,
    failed: false,
  };
  // A worker whose code could not load (its script, or the library it
  // imports) before it has a file is kept here, since its own handlers
  // are not yet set, and is not used.
  started.worker.onerror = () => { started.failed = true; };
  started.worker.onmessage = ({ data }) => { if (data.type === 'unavailable') started.failed = true; };
  if (started.reader) started.reader.onerror = () => { noReader = true; };
  return started;
}

function prepareSpare() {
  spare ??= startWorker();
}

function takeWorker() {
  let taken = spare;
  spare = null;
  if (noReader && taken?.reader) {
    // Reading ahead only makes it faster: the worker reads the file itself.
    taken.reader.terminate();
    taken.reader = null;
  }
  if (!taken || taken.failed) {
    taken?.worker.terminate();
    taken?.reader?.terminate();
    taken = startWorker();
  }
  return taken;
}

function stopWorker() {
  worker?.terminate();
  reader?.terminate();
  worker = null;
  reader = null;
}

function clearResults() {
  summary.replaceChildren();
  downloads.replaceChildren();
  downloads.hidden = true;
  for (const url of downloadUrls.splice(0)) URL.revokeObjectURL(url);
  preview.show(null);
  previewNote.textContent = previewHelp;
}

// A link that saves the RAW file under its name.
function offer(name, raw) {
  const url = URL.createObjectURL(raw);
  downloadUrls.push(url);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.textContent = raw.size === 0 ? `Download ${name} (empty: 0 bytes)`
    : `Download ${name} (${number.format(raw.size)} bytes)`;
  const item = document.createElement('li');
  item.append(link);
  downloads.append(item);
  downloads.hidden = false;
  return link;
}

// The run ends; the focus, if it was on the Cancel button that is now
// disabled, moves to the last download or else the file input.
function endRun() {
  const hadFocus = document.activeElement === cancelButton;
  stopWorker();
  prepareSpare();
  run = null;
  cancelButton.disabled = true;
  if (hadFocus) (downloads.querySelector('li:last-child a') ?? fileInput).focus();
}

// Converts the files given, one after another, with the option as it is.
function start(files) {
  chosen = files;
  ++runs;
  stopWorker();
  clearResults();
  run = { files, index: -1, colour: colourOption.checked };
  cancelButton.disabled = false;
  next();
}

function next() {
  stopWorker();
  if (++run.index === run.files.length) {
    endRun();
    return;
  }
  const file = run.files[run.index];
  const last = run.index === run.files.length - 1;
  const { colour } = run;
  const result = document.createElement('div');
  result.className = 'result';
  summary.append(result);
  Object.assign(run, { result, link: null });
  showProgress(0, 0, { now: run.index === 0 }); // said at once as a run starts
  const taken = takeWorker();
  const current = taken.worker;
  worker = current;
  reader = taken.reader;
  current.onmessage = ({ data }) => {
    if (worker !== current) return; // a message sent before the worker was ended
    if (data.type === 'progress') {
      showProgress(data.bytes, data.lines);
    } else if (data.type === 'converted') {
      prepareSpare(); // while this one draws the preview
      const { report } = data;
      showProgress(report.bytesRead, report.linesRead, { now: last });
      for (const [text, className] of resultTexts(file, report, data, colour)) {
        paragraph(result, text, className);
      }
      run.link = offer(data.name, data.raw);
      if (report.rawLinesWritten === 0) next();
      else previewNote.textContent = `Drawing the preview of ${file.name}…`;
    } else if (data.type === 'failed') {
      if (last) progressText.say(progressText.latest, { now: true });
      paragraph(result, failureText(file, data), 'failure');
      next();
    } else if (data.type === 'preview') {
      const left = preview.show(data);
      previewNote.textContent = preview.available
        ? `${previewText(data, left, run.files.length > 1 ? file.name : '')} ${previewHelp}`
        : 'This browser has no WebGL, which the preview needs.';
      next();
    } else if (data.type === 'preview-failed') {
      previewNote.textContent = previewFailureText(file, data);
      next();
    } else if (data.type === 'unavailable') {
      paragraph(result, workerFailureText(file, data), 'failure');
      next();
    }
  };
  // A reader that could not load would leave the worker waiting: the file
  // is converted again from the start, by a worker that reads it itself.
  if (reader) {
    reader.onerror = () => {
      if (worker !== current) return;
      noReader = true;
      result.remove();
      --run.index;
      next();
    };
  }
  // An error thrown in the worker has a message; a script that could not
  // load, none.
  current.onerror = (event) => {
    if (worker !== current) return;
    paragraph(result, workerFailureText(file, { stopped: event.message ?? '' }), 'failure');
    next();
  };
  // The reader, when there is one, fills the ring that the worker takes;
  // without the memory for a ring, the worker reads the file itself.
  let shared = null;
  try {
    if (reader) shared = newRing(file.size);
  } catch {
    // read by the worker
  }
  if (shared) reader.postMessage({ file, shared });
  current.postMessage({ file, colour, previewLimit, shared });
}

// Ends the run: the file being converted makes no RAW file (one already
// offered, whose preview was being drawn, is kept), and the files after it
// are not converted. Changing the option converts nothing until files are
// chosen again.
async function cancel() {
  if (!run) return;
  const { files, index, result, link } = run;
  const cancelled = runs;
  chosen = null;
  endRun();
  fileInput.focus();
  progressText.say(`${progressText.latest}, cancelled`, { now: true });
  const rest = files.slice(index + 1).map((file) => file.name);
  if (rest.length > 0) paragraph(summary, `Not converted: ${rest.join(', ')}.`);
  if (link) {
    previewNote.textContent = `The preview of ${files[index].name} was cancelled. ${previewHelp}`;
    return;
  }
  result.replaceChildren();
  let said = 'Cancelled'; // when the library cannot be loaded to word it
  try {
    said = (await library()).messageFor('cancelled');
  } catch {
    // said as it is
  }
  if (runs !== cancelled) return; // other files were chosen meanwhile
  paragraph(result, `${said}: no RAW file was made from ${files[index].name}.`, 'failure');
}

cancelButton.addEventListener('click', cancel);
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && run) {
    event.preventDefault();
    cancel();
  }
});

fileInput.addEventListener('change', () => {
  if (fileInput.files.length === 0) return;
  start([...fileInput.files]);
  // Emptied, so that choosing the same file again, saved anew since,
  // converts it again.
  fileInput.value = '';
});
colourOption.addEventListener('change', () => {
  if (chosen) start(chosen);
});

// Files dropped anywhere on the page.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) document.body.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const files = [...(event.dataTransfer?.files ?? [])];
  if (files.length > 0) start(files);
});

prepareSpare();
if ('serviceWorker' in navigator) navigator.serviceWorker.register('./offline.js');
