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
  window.quendrikWhenIsolated = function (start) {
    var status = document.getElementById('status');
    var RETRIED = 'quendrik-isolating';
    if (window.crossOriginIsolated) {
      sessionStorage.removeItem(RETRIED);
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
    if (sessionStorage.getItem(RETRIED)) {
      sessionStorage.removeItem(RETRIED);
      status.textContent = why + ' (see the README).';
      return;
    }
    status.textContent = 'Setting up threads for this page…';
    navigator.serviceWorker.register(quendrikIsolator).then(function () {
      return navigator.serviceWorker.ready;
    }).then(function () {
      sessionStorage.setItem(RETRIED, '1');
      window.location.reload();
    }, function (error) {
      status.textContent = why + ' (the service worker that adds them failed: ' + error + ').';
    });
  };
}
