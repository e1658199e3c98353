// Threads in a page (SharedArrayBuffer) need the page cross-origin isolated:
// served with Cross-Origin-Opener-Policy: same-origin and
// Cross-Origin-Embedder-Policy: require-corp. Where the host sends them
// (make serve-web does), the viewer starts at once. Where it cannot (many
// static hosts), this same file, registered as the page's service worker,
// adds them to every response of the site, and the page is loaded once
// more under it. Over plain http from elsewhere than this machine browsers
// allow neither, and the page says so.
if (typeof window === 'undefined') {
  // The service worker.
  self.addEventListener('install', function () { self.skipWaiting(); });
  self.addEventListener('activate', function (event) { event.waitUntil(self.clients.claim()); });
  self.addEventListener('fetch', function (event) {
    var request = event.request;
    if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
    event.respondWith(fetch(request).then(function (response) {
      if (response.status === 0) return response;
      var headers = new Headers(response.headers);
      headers.set('Cross-Origin-Opener-Policy', 'same-origin');
      headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
      return new Response(response.body,
                          { status: response.status, statusText: response.statusText, headers: headers });
    }));
  });
} else {
  var quendrikIsolator = document.currentScript.src;
  // Runs start() once the page has threads; until then says why not.
  // The page loaded once more for them carries a mark in its address
  // (sessionStorage would not do: the browser gives an isolated page
  // storage of its own, so a mark cleared there stays set for the next
  // load without the headers, and every other shift-reload stopped).
  window.quendrikWhenIsolated = function (start) {
    var status = document.getElementById('status');
    var MARK = 'isolating';
    var address = new URL(window.location.href);
    var retried = address.searchParams.has(MARK);
    if (window.crossOriginIsolated) {
      if (retried) {
        address.searchParams.delete(MARK);
        window.history.replaceState(window.history.state, '', address.href);
      }
      start();
      return;
    }
    var why = 'This page needs threads, which the browser gives only to a page served with ' +
              'the headers Cross-Origin-Opener-Policy: same-origin and ' +
              'Cross-Origin-Embedder-Policy: require-corp';
    if (!window.isSecureContext || !navigator.serviceWorker) {
      status.textContent = why + ', or over https (see the README).';
      return;
    }
    // Once loaded again under the service worker and still without them,
    // the page stops there instead of loading itself over and over.
    if (retried) {
      status.textContent = why + ' (see the README).';
      return;
    }
    // Loaded without the worker: the first visit, before it was there, or
    // a reload that bypassed the cache (shift-reload), which passes any
    // service worker by. The page is then loaded once more, as a new
    // navigation to the same address with the mark: a reload would bypass
    // the worker again after a shift-reload.
    status.textContent = 'Setting up threads for this page…';
    navigator.serviceWorker.register(quendrikIsolator).then(function () {
      return navigator.serviceWorker.ready;
    }).then(function () {
      address.searchParams.set(MARK, '1');
      window.location.replace(address.href);
    }, function (error) {
      status.textContent = why + ' (the service worker that adds them failed: ' + error + ').';
    });
  };
}
