// A service worker that keeps the page's files, so that the page opens and
// converts without a network once it has been loaded: each request goes to
// the network first, and to the kept copy when the network fails.
const store = 'meshcvt-page';

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(store).then((cache) => cache.addAll([
    './', 'index.html', 'style.css', 'app.js', 'worker.js', 'preview.js', 'meshcvt.js',
    'meshcvt-wasm.js', 'meshcvt-wasm.wasm', 'meshcvt-wasm-simd.js', 'meshcvt-wasm-simd.wasm'])));
  self.skipWaiting();
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(fetch(event.request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(store).then((cache) => cache.put(event.request, copy));
    }
    return response;
  }).catch(() => caches.match(event.request, { ignoreSearch: true })));
});
