// The page: takes a file from the picker or a drop, converts it in a worker
// (worker.js), shows the progress, the summary and the download, and hands
// the worker's sample of triangles to the preview.
import { Preview } from './preview.js';

// The library, for a status's message on this thread; imported when first
// needed, so that the page's controls work before its WebAssembly loads.
const library = () => import('./meshcvt.js');

const previewLimit = 200_000; // triangles drawn at most; a larger model is sampled

const fileInput = document.getElementById('txt-file');
const colourOption = document.getElementById('colour');
const progress = document.getElementById('progress');
const progressBar = progress.querySelector('progress');
const progressText = progress.querySelector('.progress-text');
const cancelButton = document.getElementById('cancel');
const summary = document.getElementById('summary');
const download = document.getElementById('download');
const previewNote = document.getElementById('preview-note');
const preview = new Preview(document.getElementById('preview'));
const previewHelp = previewNote.textContent;

const number = new Intl.NumberFormat('en-GB');

// Shown by the page's HTML for as long as this script has not run.
document.getElementById('needs-http').hidden = true;

// "1 line", "2 lines": a count with its noun.
const counted = (count, noun) => `${number.format(count)} ${noun}${count === 1 ? '' : 's'}`;

let worker = null;
let conversions = 0; // counts the conversions started, so that a late message knows its own
let downloadUrl = null;
let chosen = null; // the file last chosen, converted again when the option changes

function paragraph(text, className) {
  const p = document.createElement('p');
  p.textContent = text;
  if (className) p.className = className;
  summary.append(p);
}

function showProgress(bytes, lines, size) {
  progressBar.max = Math.max(size, 1);
  progressBar.value = bytes;
  progressText.textContent =
    `${number.format(bytes)} of ${number.format(size)} bytes read, ${counted(lines, 'line')}`;
}

function stopWorker() {
  worker?.terminate();
  worker = null;
  cancelButton.disabled = true;
}

function clearResult() {
  summary.replaceChildren();
  download.hidden = true;
  download.removeAttribute('href');
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
  preview.show(null);
  previewNote.textContent = previewHelp;
}

function convert(file) {
  chosen = file;
  ++conversions;
  stopWorker();
  clearResult();
  const colour = colourOption.checked;
  showProgress(0, 0, file.size);
  cancelButton.disabled = false;
  const current = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  worker = current;
  current.onmessage = ({ data }) => {
    if (worker !== current) return; // a message sent before the worker was ended
    if (data.type === 'progress') {
      showProgress(data.bytes, data.lines, file.size);
    } else if (data.type === 'converted') {
      const { report } = data;
      cancelButton.disabled = true;
      showProgress(report.bytesRead, report.linesRead, file.size);
      paragraph(`${file.name}: ${counted(report.linesRead, 'line')} read, ` +
                `${counted(report.rawLinesWritten, 'triangle')} written` +
                (colour ? ', with their colours.' : '.'));
      for (const warning of data.warnings) paragraph(warning.join('\n'), 'warning');
      // Where the file strays, by the library's line numbers.
      if (report.firstColourWarningLine > 0) {
        paragraph(`First colour out of range on line ${number.format(report.firstColourWarningLine)}.`,
                  'warning');
      }
      if (report.skippedLines > 0) {
        paragraph(`${counted(report.skippedLines, 'line')} passed over, the first on line ` +
                  `${number.format(report.firstSkippedLine)}.`);
      }
      downloadUrl = URL.createObjectURL(data.raw);
      download.href = downloadUrl;
      download.download = data.name;
      download.textContent = `Download ${data.name} (${number.format(data.raw.size)} bytes)`;
      download.hidden = false;
      if (report.rawLinesWritten > 0) previewNote.textContent = 'Drawing the preview…';
      else stopWorker();
    } else if (data.type === 'failed') {
      stopWorker();
      const report = data.report;
      const detail = data.detail ? ` (${data.detail})` : '';
      paragraph(report ? `${report.message} '${file.name}'${detail} [${report.status}]`
                       : `The conversion stopped: ${data.detail}`, 'failure');
    } else if (data.type === 'preview') {
      stopWorker();
      preview.show(data);
      const [shown, total] = [number.format(data.shown), number.format(data.total)];
      const step = number.format(Math.ceil(data.total / data.shown));
      const sample = data.shown < data.total
        ? `Showing a sample of ${shown} of the ${total} triangles (one in ${step}).`
        : data.total === 1 ? 'Showing the one triangle.' : `Showing all ${total} triangles.`;
      previewNote.textContent = `${sample} ${previewHelp}`;
      if (!preview.available) previewNote.textContent = 'This browser has no WebGL, which the preview needs.';
    } else if (data.type === 'preview-failed') {
      stopWorker();
      previewNote.textContent = `No preview: ${data.detail}`;
    }
  };
  current.onerror = (event) => {
    if (worker !== current) return;
    stopWorker();
    paragraph(`The conversion stopped: ${event.message}`, 'failure');
  };
  current.postMessage({ file, colour, previewLimit });
}

cancelButton.addEventListener('click', async () => {
  if (!worker) return;
  const cancelled = conversions;
  stopWorker();
  clearResult();
  progressText.textContent += ', cancelled';
  const { messageFor } = await library();
  if (conversions !== cancelled) return; // another file was chosen meanwhile
  paragraph(`${messageFor('cancelled')}: no RAW file was made.`, 'failure');
});

fileInput.addEventListener('change', () => {
  if (fileInput.files.length === 0) return;
  convert(fileInput.files[0]);
  // Emptied, so that choosing the same file again, saved anew since,
  // converts it again.
  fileInput.value = '';
});
colourOption.addEventListener('change', () => {
  if (chosen) convert(chosen);
});

// A file dropped anywhere on the page.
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
  const file = event.dataTransfer?.files[0];
  if (file) convert(file);
});

if ('serviceWorker' in navigator) navigator.serviceWorker.register('./offline.js');
