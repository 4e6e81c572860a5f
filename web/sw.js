// The page's service worker: keeps one build in the cache so the game starts and plays offline.
//
// The build step (web/pack.mjs) writes the build's name and its files' SHA-256 digests into the
// copy of this file that is served, so a new build is a new worker. Installing it fetches every
// file of the build once (revalidating what the browser already has, so a first visit does not
// download twice), checks each against its digest (a file from a half-updated server fails the
// install, and the worker that works stays), and only then takes over; the old build's cache is
// dropped when the new one is active. Saved progress lives in IndexedDB, which this never
// touches, so it survives every update.
const BUILD = /*BUILD*/ { version: 'dev', files: {} } /*END*/;
const PREFIX = 'chainrunner-';
const CACHE = PREFIX + BUILD.version;
const PAGE = 'chainrunner.html';

function hex(buffer) {
  return [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

async function fetchChecked(name, digest) {
  const response = await fetch(new Request(name, { cache: 'no-cache' }));
  if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
  const body = await response.clone().arrayBuffer();
  const got = hex(await crypto.subtle.digest('SHA-256', body));
  if (got !== digest) throw new Error(`${name}: not this build's file (the server is mid-update?)`);
  return response;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    const names = Object.keys(BUILD.files);
    const responses = await Promise.all(names.map((n) => fetchChecked(n, BUILD.files[n])));
    await Promise.all(names.map((n, i) => cache.put(n, responses[i])));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const key of await caches.keys())
      if (key.startsWith(PREFIX) && key !== CACHE) await caches.delete(key);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope);
  let name = url.pathname.startsWith(scope.pathname) ? url.pathname.slice(scope.pathname.length) : null;
  if (name === '') name = PAGE;
  if (name === null || !(name in BUILD.files)) return; // not part of the build: the network's
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const hit = await cache.match(name); // the page's query (?scene=...) does not make another page
    return hit || fetch(request);
  })());
});
