// The page's service worker: every file of the site cached at the first
// visit, so that the page starts and plays with the network off. The network
// is asked first, so a new build is taken at the next visit that reaches it;
// the cache answers only when it does not.
'use strict';

const CACHE = 'quorvane-site';
const SITE = ['./', 'index.html', 'qv.css', 'qv.js', 'quorvane.js', 'quorvane.wasm', 'quorvane.data',
  'manifest.webmanifest', 'favicon.png', 'icon-64.png', 'icon-192.png', 'icon-512.png'];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE)
    .then((c) => c.addAll(SITE.map((u) => new Request(u, { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (e) => {
  const req = e.request;
  const url = new URL(req.url);
  const scope = new URL(self.registration.scope);
  // The server's own answers (its API) are never the site's to keep.
  if (req.method !== 'GET' || url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname) ||
      url.pathname.startsWith(scope.pathname + 'api/') || req.headers.has('range')) return;
  const nav = req.mode === 'navigate';
  // A page's address with parameters is the one page.
  const key = nav ? new Request(scope.href) : req;
  e.respondWith(fetch(req).then((res) => {
    if (res.status === 200 && res.type === 'basic') {
      const copy = res.clone();
      e.waitUntil(caches.open(CACHE).then((c) => c.put(key, copy)));
    }
    return res;
  }).catch(() => caches.match(key).then((hit) => hit || Response.error())));
});
