// A service worker that keeps the page's files, so that the page opens and
// converts without a network once it has been loaded. Each request goes to
// the network first, and its answer refreshes the kept copy; when the
// network fails, or has not answered within `patience`, the kept copy
// answers instead. A network that once kept the page waiting is not waited
// for again while `slowFor` lasts, so that a page whose files load one
// after another still opens within about `patience`.
const store = 'meshcvt-page';
const patience = 2000; // milliseconds a request waits for the network
const slowFor = 30_000; // milliseconds the kept copies answer at once after a wait
const giveUp = 60_000; // milliseconds after which a request that never answers is ended

let slowUntil = 0;

// Every answer carries the headers that make the page cross-origin
// isolated, whatever its server sends: its workers may then share memory,
// and the file is read ahead of its conversion on a thread of its own. The
// page loads nothing from elsewhere, which isolation would refuse.
function isolated(response) {
  if (response.type !== 'basic' && response.type !== 'default') return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(store).then((cache) => cache.addAll([
    './', 'index.html', 'style.css', 'app.js', 'words.js', 'worker.js', 'file_reads.js', 'reader.js',
    'preview.js', 'mesh.js',
    'meshcvt.js', 'meshcvt-wasm.js', 'meshcvt-wasm.wasm', 'meshcvt-wasm-simd.js',
    'meshcvt-wasm-simd.wasm'])));
  self.skipWaiting();
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

const kept = (request) => caches.match(request, { ignoreSearch: true });

// The network's answer, which refreshes the kept copy; it fails on a
// network error and once `giveUp` has passed.
async function fromNetwork(request) {
  const response = await fetch(request, { signal: AbortSignal.timeout(giveUp) });
  slowUntil = 0;
  if (response.ok) {
    const cache = await caches.open(store);
    await cache.put(request, response.clone());
  }
  return response;
}

async function answer(event) {
  const network = fromNetwork(event.request);
  event.waitUntil(network.catch(() => {})); // a late answer still refreshes the copy
  const waited = new Promise((resolve) => {
    setTimeout(resolve, Date.now() < slowUntil ? 0 : patience);
  });
  const first = await Promise.race([network.then(() => 'network', () => 'failed'), waited.then(() => 'late')]);
  if (first === 'network') return isolated(await network);
  if (first === 'late') slowUntil = Date.now() + slowFor;
  // A request the store has no copy of waits for the network after all.
  return isolated((await kept(event.request)) ?? await network);
}

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(answer(event));
});
