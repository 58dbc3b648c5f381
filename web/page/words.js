// The page's own words: the sentences of a file's result, failure and
// preview, and a live region that speaks at most once a second. The
// library's words (its messages, warnings, where a file strays and the RAW
// names) come from the library, through the worker.
export const number = new Intl.NumberFormat('en-GB');

// "1 line", "2 lines": a count with its noun.
export const counted = (count, noun) => `${number.format(count)} ${noun}${count === 1 ? '' : 's'}`;

const spokenInterval = 1000; // milliseconds between changes of a live region's text

// The text of a live region, changed at most once a `spokenInterval`, so
// that a screen reader reads the progress rather than a stream of numbers;
// the latest text is said when the interval has passed, or at once with
// `now` (the end of a run).
export class Speaker {
  constructor(element) {
    this.element = element;
    this.latest = element.textContent;
    this.spokenAt = -Infinity;
    this.timer = 0;
  }

  say(text, { now = false } = {}) {
    this.latest = text;
    const wait = this.spokenAt + spokenInterval - performance.now();
    if (now || wait <= 0) this.speak();
    else if (!this.timer) this.timer = setTimeout(() => this.speak(), wait);
  }

  speak() {
    clearTimeout(this.timer);
    this.timer = 0;
    this.element.textContent = this.latest;
    this.spokenAt = performance.now();
  }
}

// A completed conversion's paragraphs, as [text, class name].
export function resultTexts(file, report, { warnings, strays }, colour) {
  const texts = [[`${file.name}: ${counted(report.linesRead, 'line')} read, ` +
                  `${counted(report.rawLinesWritten, 'triangle')} written` +
                  `${colour ? ', with their colours.' : '.'}`]];
  if (report.rawLinesWritten === 0) {
    texts.push([file.size === 0
      ? `${file.name} is an empty file, so its RAW file is empty too.`
      : `No triangles were found in ${file.name}, so its RAW file is empty. Is it a TXT file of triangles?`,
    'warning']);
  }
  for (const warning of warnings) texts.push([warning.join('\n'), 'warning']);
  for (const sentence of strays) texts.push([sentence, 'warning']);
  return texts;
}

// The browser's errors for a file that changed or went away after it was
// chosen, whose own messages speak of permissions.
const readProblems = {
  NotFoundError: 'was removed or moved while it was being read',
  NotReadableError: 'changed while it was being read, or can no longer be read',
};

// A failure's sentence: the library's message and status, with the cause
// in plain words where the page knows it. `data` is the worker's
// { report, detail, causeName }.
export function failureText(file, { report, detail, causeName }) {
  const problem = readProblems[causeName];
  if (!report) return `The conversion of ${file.name} stopped: ${detail}`;
  const said = `${report.message} '${file.name}'`;
  if (problem) {
    return `${said} [${report.status}]: the file ${problem}. Choose it again to convert it as it is now.`;
  }
  return `${said}${detail ? ` (${detail})` : ''} [${report.status}]`;
}

// The sentence for a worker that could not convert at all: its code could
// not be loaded (no detail, or the library's import's `detail`), or it
// stopped with an error of its own (`stopped`).
export function workerFailureText(file, { detail = '', stopped = '' } = {}) {
  if (stopped) return `The conversion of ${file.name} stopped: ${stopped}`;
  return `The conversion of ${file.name} could not start: the page's converter could not be loaded` +
         `${detail ? ` (${detail})` : ''}. Check the connection, then choose the file again.`;
}

export function previewFailureText(file, { detail, causeName }) {
  const problem = readProblems[causeName];
  return `No preview of ${file.name}: ${problem ? `the file ${problem}.` : detail}`;
}

// What the preview shows: `data` is the worker's sample, `far` and
// `notFinite` the preview's counts of triangles it left out of its frame;
// `name` names the file when a run has several.
export function previewText(data, { far, notFinite }, name) {
  const [shown, total] = [number.format(data.shown), number.format(data.total)];
  const step = number.format(Math.ceil(data.total / data.shown));
  const of = name ? ` of ${name}` : '';
  const clauses = [data.shown < data.total
    ? `Showing a sample of ${shown} of the ${total} triangles${of} (one in ${step})`
    : data.total === 1 ? `Showing the one triangle${of}` : `Showing all ${total} triangles${of}`];
  if (far > 0) clauses.push(`${counted(far, 'triangle')} far from the rest ${far === 1 ? 'is' : 'are'} out of view`);
  if (notFinite > 0) {
    clauses.push(`${counted(notFinite, 'triangle')} with coordinates that are not finite ` +
               `${notFinite === 1 ? 'is' : 'are'} not drawn`);
  }
  return `${clauses.join('; ')}.`;
}
