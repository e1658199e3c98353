// The page around the viewer, run before it starts: the folder the viewer
// saves into (kept in the browser's IndexedDB, so that the numbering goes on
// across visits as in a folder on disk), the palette the viewer reads at
// its start, the list of saved pictures with a download link each, the
// about line, the keys the viewer takes, what it prints, a drag's hold on
// the pointer, and the page's word when the viewer has ended.
// The page alone: the render workers load this script too, without a
// document (and before emscripten has said which they are).
if (typeof document !== 'undefined') {
  var PICTURES = '/pictures';

  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(function () {
    FS.mkdir(PICTURES);
    FS.mount(IDBFS, {}, PICTURES);
    addRunDependency('pictures');
    FS.syncfs(true, function (error) {
      if (error) console.warn('Quendrik: the saved pictures could not be read back', error);
      removeRunDependency('pictures');
    });
  });
  // The palette comes with the site, and the viewer reads it from its
  // folder. Files packed into the site are there once the runtime has
  // started (newer emscripten makes them as the program's constructors
  // run, after preRun), and before the viewer's main.
  Module['onRuntimeInitialized'] = function () {
    FS.chdir(PICTURES);
    if (!FS.analyzePath('Color Maps').exists) FS.mkdir('Color Maps');
    FS.writeFile('Color Maps/A Distant Fire.png', FS.readFile('/site/Color Maps/A Distant Fire.png'));
  };

  // The names the viewer saves under, in the order a listing shows them.
  var SNAPSHOT = /^Fractal number (0|[1-9][0-9]*)\.bmp$/;
  function savedPicture(name) { return name === 'Save.bmp' || SNAPSHOT.test(name); }
  function pictureOrder(a, b) {
    var m = SNAPSHOT.exec(a), n = SNAPSHOT.exec(b);
    if (!m || !n) return m ? 1 : n ? -1 : 0;
    return Number(m[1]) - Number(n[1]);
  }

  // Keeping the folder: one write to IndexedDB at a time, and one more
  // after it when something changed meanwhile.
  var keeping = false, keepAgain = false;
  function keepPictures() {
    if (keeping) { keepAgain = true; return; }
    keeping = true;
    FS.syncfs(false, function (error) {
      if (error) console.warn('Quendrik: the saved pictures could not be kept', error);
      keeping = false;
      if (keepAgain) { keepAgain = false; keepPictures(); }
    });
  }

  var listed = '', links = [];
  Module['quendrikPictures'] = function () {
    var names = FS.readdir(PICTURES).filter(savedPicture).sort(pictureOrder);
    var state = names.map(function (name) {
      return name + '@' + FS.stat(PICTURES + '/' + name).mtime.getTime();
    }).join('\n');
    if (state === listed) return;
    listed = state;
    links.forEach(function (url) { URL.revokeObjectURL(url); });
    links = [];
    var list = document.getElementById('pictures');
    list.textContent = '';
    names.forEach(function (name) {
      var bytes = FS.readFile(PICTURES + '/' + name);
      var url = URL.createObjectURL(new Blob([bytes], { type: 'image/bmp' }));
      links.push(url);
      var a = document.createElement('a');
      a.href = url;
      a.download = name;
      a.textContent = name;
      var item = document.createElement('li');
      item.appendChild(a);
      item.appendChild(document.createTextNode(' (' + bytes.length + ' bytes)'));
      list.appendChild(item);
    });
    keepPictures();
  };

  // What the viewer prints: its word that the palette loaded is for a
  // terminal, and the browser's SDL says which calls it ignores; neither is
  // for a visitor's console. Anything else it says goes there.
  var QUIET = [/^IMG_Load Successful!/, / called \(and ignored\)$/];
  Module['print'] = function (text) {
    if (!QUIET.some(function (quiet) { return quiet.test(text); })) console.log(text);
  };

  // The viewer's keys as the browser codes them (keyCode, which SDL reads):
  // 1 to 7, the command letters b, c, m, o, p, t, z (the table of keys in
  // src/app/app.cpp) and Escape. The page takes them, without Ctrl, Alt or
  // Meta, only while the viewer runs; every other key, and every key
  // before the start and after the end, is the browser's, never seen by SDL
  // (which would cancel it). A held key's repeats are dropped, as the
  // desktop's window, where SDL 1.2 leaves key repeat off, never has them.
  var VIEWER_KEYS = [49, 50, 51, 52, 53, 54, 55, 66, 67, 77, 79, 80, 84, 90, 27];
  var viewerRunning = false;
  function viewersKey(event) {
    return viewerRunning && event.type !== 'keypress' && !event.ctrlKey && !event.altKey &&
           !event.metaKey && VIEWER_KEYS.indexOf(event.keyCode) >= 0;
  }
  ['keydown', 'keyup', 'keypress'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (!viewersKey(event)) {
        event.stopImmediatePropagation();
      } else if (event.repeat) {
        event.preventDefault();
        event.stopImmediatePropagation();
      }
    }, true);
  });

  Module['quendrikAbout'] = function (target, threads) {
    viewerRunning = true;
    document.getElementById('about').textContent =
      'Kernel: Highway ' + target + ' on ' + threads + (threads === 1 ? ' thread' : ' threads') +
      ', the same pictures as the desktop viewer, pixel for pixel.';
    document.getElementById('status').textContent = '';
    Module['canvas'].focus();
  };

  // Whether the viewer waits for the next event with none queued: what it
  // was asked has been done and shown.
  Module['quendrikWaiting'] = false;
  Module['quendrikSettled'] = function () {
    return Module['quendrikWaiting'] && SDL.events.length === 0 && !keeping;
  };

  // A drag holds the pointer, as the desktop's window does: released off
  // the canvas, the button counts where it was released (a column past
  // the edge), not where the pointer left the canvas.
  Module['canvas'].addEventListener('pointerdown', function (event) {
    Module['canvas'].setPointerCapture(event.pointerId);
  });

  Module['quendrikEnded'] = function () {
    viewerRunning = false;
    document.getElementById('status').textContent =
      'The viewer has ended. Reload the page to start it again.';
  };
}
