// The page's clock, for bench/web_page_vs_program.mjs: `instrument` runs in
// the page before its own scripts (playwright's addInitScript) and keeps in
// window.timing the times, on the page's clock, of the file input's change
// event, of the first `#download a` link, of the worker's making and of its
// messages (each type's first and last). With `inside`, the page's worker
// runs its worker.js behind `workerTiming`, which times, on the worker's
// clock, the library's load, the file's reads (FileReaderSync), the copies
// of the RAW text (Uint8Array slice), the Blobs made and the messages
// posted, and posts them in a message of its own after `converted`, kept in
// window.timing.inside. The link calls window.benchLinkShown, when the
// page has it (playwright's exposeFunction), as it appears.

// In the worker, before worker.js: wraps the calls it times.
function workerTiming(library) {
  const spent = { read: 0, reads: 0, copy: 0, copies: 0, blob: 0, blobs: 0, post: 0, posts: 0 };
  const timed = (key, count, call) => function (...args) {
    const start = performance.now();
    try {
      return call.apply(this, args);
    } finally {
      spent[key] += performance.now() - start;
      ++spent[count];
    }
  };
  FileReaderSync.prototype.readAsArrayBuffer = timed('read', 'reads', FileReaderSync.prototype.readAsArrayBuffer);
  Uint8Array.prototype.slice = timed('copy', 'copies', Uint8Array.prototype.slice);
  const NativeBlob = Blob;
  self.Blob = class extends NativeBlob {
    constructor(...args) {
      const start = performance.now();
      super(...args);
      spent.blob += performance.now() - start;
      ++spent.blobs;
    }
  };
  const post = timed('post', 'posts', self.postMessage.bind(self));
  self.postMessage = (message, transfer) => {
    if (message?.type === 'converted') spent.converted = performance.now();
    post(message, transfer);
    if (message?.type === 'converted') postMessage({ type: 'bench-timing', spent });
  };
  self.addEventListener('message', () => { spent.received = performance.now(); });
  spent.started = performance.now();
  import(library).then((meshcvt) => {
    spent.loaded = performance.now();
    spent.vectorPath = meshcvt.vectorPath;
  });
}

export function instrument({ inside, timingSource }) {
  window.timing = { messages: {} };
  const NativeWorker = window.Worker;
  window.Worker = class extends NativeWorker {
    constructor(url, options) {
      let given = url;
      if (inside) {
        // Two modules, so that the timing's runs before worker.js, which
        // must set its onmessage as the worker starts.
        const page = new URL(url, location.href);
        const module = (source) => URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
        const timing = module(`(${timingSource})(${JSON.stringify(new URL('meshcvt.js', page).href)});`);
        given = module(`import ${JSON.stringify(timing)};\nimport ${JSON.stringify(page.href)};\n`);
      }
      super(given, options);
      window.timing.worker ??= performance.now(); // the first, started as the page opens
      this.addEventListener('message', ({ data }) => {
        const now = performance.now();
        if (data.type === 'bench-timing') window.timing.inside = data.spent;
        const seen = window.timing.messages[data.type] ??= { first: now };
        seen.last = now;
      });
    }
  };
  window.addEventListener('change', (event) => {
    if (event.target.id === 'txt-file') window.timing.chosen = performance.now();
  }, { capture: true });
  const watch = () => new MutationObserver(() => {
    if (window.timing.link === undefined && document.querySelector('#download a')) {
      window.timing.link = performance.now();
      window.benchLinkShown?.(); // tells playwright at once, if it listens
    }
  }).observe(document.getElementById('download'), { childList: true, subtree: true });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
}

export const timingSource = workerTiming.toString();
