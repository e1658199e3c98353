// The page around the viewer, run before it starts: the folder the viewer
// saves into, the keeping of each picture it saves in the browser's
// IndexedDB (so that the numbering goes on across visits and tabs as in a
// folder on disk), the list of kept pictures with a download link and a
// delete button each, the palette the viewer reads at its start, the about
// line, the keys the viewer takes, what it prints, a drag's hold on the
// pointer, and the page's word when the viewer has ended.
// The page alone: the render workers load this script too, without a
// document (and before emscripten has said which they are).
if (typeof document !== 'undefined') {
  // The viewer's folder, in memory: a picture the viewer saves there is
  // taken out of it at once by the page, kept and listed (see below).
  var PICTURES = '/pictures';

  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(function () { FS.mkdir(PICTURES); });
  // The palette comes with the site, and the viewer reads it from its
  // folder. Files packed into the site are there once the runtime has
  // started (newer emscripten makes them as the program's constructors
  // run, after preRun), and before the viewer's main.
  Module['onRuntimeInitialized'] = function () {
    FS.chdir(PICTURES);
    if (!FS.analyzePath('Color Maps').exists) FS.mkdir('Color Maps');
    FS.writeFile('Color Maps/A Distant Fire.png', FS.readFile('/site/Color Maps/A Distant Fire.png'));
  };

  // The names the viewer saves under, and the snapshots' numbers.
  var START_PICTURE = 'Save.bmp';
  var SNAPSHOT = /^Fractal number (0|[1-9][0-9]*)\.bmp$/;
  var HIGHEST_NUMBER = 2147483647;  // the viewer's numbers are C ints
  function savedPicture(name) { return name === START_PICTURE || SNAPSHOT.test(name); }
  function snapshotName(number) { return 'Fractal number ' + number + '.bmp'; }
  function numberOf(name) {
    var m = SNAPSHOT.exec(name);
    return m ? Number(m[1]) : -1;
  }

  // ---- The kept pictures ---------------------------------------------------
  // Each picture is a record of its own in IndexedDB ({name, number, size,
  // blob}; the snapshots' numbers indexed), written alone, in one
  // transaction that also picks its number: one after the highest kept at
  // that moment, whatever other tabs have kept meanwhile, and added, never
  // put over another. Save.bmp alone is replaced, as the desktop's is. A
  // picture is listed once its transaction has been written to disk, its
  // link made from the kept copy; nothing kept is read back to list it,
  // and other tabs are told (a BroadcastChannel) to list it too.
  // Without storage (none, refused, cleared or failing during the visit)
  // the viewer goes on all the same: its pictures are listed from the
  // page's memory, numbered after the highest listed, and the page says
  // plainly that they are not kept.
  var DATABASE = 'quendrik', STORE = 'pictures', BY_NUMBER = 'number';
  var OPENING_MS = 10000;  // a browser that never answers the opening: none
  var shelf = { db: null, state: 'opening', why: '' };  // opening, kept, unkept, lost
  var busy = 0;  // keepings and deletions under way, and the first listing
  var keeping = Promise.resolve();  // the viewer's pictures, one after another
  var channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('quendrik-pictures') : null;

  function reasonOf(error) {
    if (!error) return 'no reason given';
    return error.message ? error.message : String(error);
  }

  // fn's promise, or its exception as a rejected one: a closed connection
  // throws when a transaction is asked of it.
  function attempt(fn) {
    return new Promise(function (resolve) { resolve(fn()); });
  }

  function work(promise) {
    busy++;
    return promise.then(function (value) { busy--; return value; },
                        function (error) { busy--; throw error; });
  }

  // A request or transaction as a promise.
  function done(request) {
    return new Promise(function (resolve, reject) {
      request.onsuccess = function () { resolve(request.result); };
      request.onerror = function (event) { event.preventDefault(); reject(request.error); };
    });
  }
  function written(transaction) {
    return new Promise(function (resolve, reject) {
      transaction.oncomplete = function () { resolve(); };
      transaction.onabort = function () {
        reject(transaction.error || new Error('the browser did not write the picture'));
      };
    });
  }

  var shelfReady = work(new Promise(function (resolve) {
    var request;
    try {
      if (typeof indexedDB === 'undefined' || !indexedDB) {
        resolve({ why: 'the browser gives this page no storage (IndexedDB)' });
        return;
      }
      request = indexedDB.open(DATABASE, 1);
    } catch (error) {
      resolve({ why: reasonOf(error) });
      return;
    }
    var timer = setTimeout(function () {
      resolve({ why: 'the browser did not open its storage' });
    }, OPENING_MS);
    var made = false;
    request.onupgradeneeded = function () {
      var store = request.result.createObjectStore(STORE, { keyPath: 'name' });
      store.createIndex(BY_NUMBER, 'number', { unique: true });
      made = true;
    };
    request.onsuccess = function () { clearTimeout(timer); resolve({ db: request.result, made: made }); };
    request.onerror = function (event) {
      if (event && event.preventDefault) event.preventDefault();
      clearTimeout(timer);
      resolve({ why: 'the browser refused its storage: ' + reasonOf(request.error) });
    };
  }).then(function (opened) {
    if (!opened.db) {
      shelf.state = 'unkept';
      shelf.why = opened.why;
      tellKeeping();
      return;
    }
    var db = opened.db;
    shelf.db = db;
    shelf.state = 'kept';
    // Site data cleared while the page is open closes the database under
    // it (or asks it to close, to delete it).
    db.onclose = function () { lose('the browser closed its storage, as when site data is cleared'); };
    db.onversionchange = function () {
      db.close();
      lose('the kept pictures are being deleted, as when site data is cleared');
    };
    tellKeeping();
    return (opened.made ? bringOver(db) : Promise.resolve()).then(function () {
      return listKept(db);
    });
  }));

  // The pictures kept, listed at the start of a visit.
  function listKept(db) {
    if (shelf.state !== 'kept') return Promise.resolve();
    return new Promise(function (resolve) {
      var request = db.transaction(STORE, 'readonly').objectStore(STORE).openCursor();
      request.onsuccess = function () {
        var cursor = request.result;
        if (!cursor) { resolve(); return; }
        var record = cursor.value;
        if (savedPicture(record.name)) list(record.name, record.size, record.blob, true);
        cursor.continue();
      };
      request.onerror = function (event) {
        event.preventDefault();
        lose(reasonOf(request.error));
        resolve();
      };
    });
  }

  // The pictures an earlier page kept all in one folder (emscripten's
  // IDBFS: the database named after the folder, the files' paths to their
  // bytes), brought over once, by the visit that makes the new database,
  // and the old database then deleted. A picture of the same name kept
  // meanwhile by another tab stays.
  var OLD_DATABASE = '/pictures', OLD_STORE = 'FILE_DATA';
  function bringOver(db) {
    if (typeof indexedDB.databases !== 'function') return Promise.resolve();
    return indexedDB.databases().then(function (databases) {
      if (!databases.some(function (d) { return d.name === OLD_DATABASE; })) return;
      return done(indexedDB.open(OLD_DATABASE)).then(function (old) {
        var records = [];
        var reading = !old.objectStoreNames.contains(OLD_STORE) ? Promise.resolve() :
          new Promise(function (resolve, reject) {
            var request = old.transaction(OLD_STORE, 'readonly').objectStore(OLD_STORE).openCursor();
            request.onsuccess = function () {
              var cursor = request.result;
              if (!cursor) { resolve(); return; }
              var name = String(cursor.key).slice(OLD_DATABASE.length + 1);
              var file = cursor.value;
              if (savedPicture(name) && file && file.contents) {
                var record = { name: name, size: file.contents.length,
                               blob: new Blob([file.contents], { type: 'image/bmp' }) };
                if (name !== START_PICTURE) record.number = numberOf(name);
                records.push(record);
              }
              cursor.continue();
            };
            request.onerror = function () { reject(request.error); };
          });
        return reading.then(function () {
          old.close();
          var transaction = db.transaction(STORE, 'readwrite', { durability: 'strict' });
          var pictures = transaction.objectStore(STORE);
          records.forEach(function (record) {
            pictures.add(record).onerror = function (event) { event.preventDefault(); };
          });
          return written(transaction);
        }).then(function () {
          indexedDB.deleteDatabase(OLD_DATABASE);
        });
      });
    }).catch(function (error) {
      console.warn('Quendrik: the pictures kept by an earlier page could not be brought over:', error);
    });
  }

  // The storage fails during the visit: said once, and nothing more is
  // kept in this visit.
  function lose(why) {
    if (shelf.state !== 'kept') return;
    shelf.state = 'lost';
    shelf.why = why;
    try { shelf.db.close(); } catch (error) { /* closed already */ }
    shelf.db = null;
    tellKeeping();
  }

  function tellKeeping() {
    var note = document.getElementById('keeping');
    var warn = shelf.state === 'unkept' || shelf.state === 'lost';
    note.className = warn ? 'warning' : '';
    if (shelf.state === 'opening') {
      note.textContent = 'Looking for the pictures kept in this browser…';
    } else if (shelf.state === 'kept') {
      note.textContent = 'Kept in this browser for this address, each listed once it is kept; ' +
                         'nothing is downloaded unless asked.';
    } else {
      note.textContent = 'These pictures ' +
          (shelf.state === 'unkept' ? 'cannot be kept in this browser' : 'can no longer be kept in this browser') +
          ' (' + shelf.why + '): they are gone once this page is closed or reloaded. ' +
          'Download the ones you want.';
    }
  }

  // The next snapshot's number after the highest kept, in the transaction
  // that adds it; past the highest number the C int holds, the first free
  // one from 0 (as the desktop's numbering starts over).
  function nextNumber(store) {
    return done(store.index(BY_NUMBER).openKeyCursor(null, 'prev')).then(function (cursor) {
      if (!cursor) return 0;
      if (cursor.key < HIGHEST_NUMBER) return cursor.key + 1;
      return new Promise(function (resolve, reject) {
        var free = 0;
        var request = store.index(BY_NUMBER).openKeyCursor();
        request.onsuccess = function () {
          var c = request.result;
          if (!c || c.key !== free) { resolve(free); return; }
          free++;
          c.continue();
        };
        request.onerror = function () { reject(request.error); };
      });
    });
  }

  // Keeps one picture: the name it is kept under.
  function store(name, blob) {
    var transaction = shelf.db.transaction(STORE, 'readwrite', { durability: 'strict' });
    var pictures = transaction.objectStore(STORE);
    var record = { name: name, size: blob.size, blob: blob };
    var writing = written(transaction);
    if (name === START_PICTURE) {
      pictures.put(record);
    } else {
      nextNumber(pictures).then(function (number) {
        record.number = number;
        record.name = snapshotName(number);
        pictures.add(record);
      }, function () { transaction.abort(); });
    }
    return writing.then(function () { return record.name; });
  }

  // The kept copy of a picture (a handle on the browser's file, not its
  // bytes), or null.
  function keptCopy(name) {
    if (shelf.state !== 'kept') return Promise.resolve(null);
    return attempt(function () {
      return done(shelf.db.transaction(STORE, 'readonly').objectStore(STORE).get(name));
    }).then(function (record) { return record ? record : null; }, function () { return null; });
  }

  function keep(name, blob) {
    return shelfReady.then(function () {
      if (shelf.state !== 'kept') return listUnkept(name, blob);
      return attempt(function () { return store(name, blob); }).then(function (kept) {
        return keptCopy(kept).then(function (record) {
          list(kept, blob.size, record ? record.blob : blob, true);
          if (channel) channel.postMessage({ kept: kept });
        });
      }, function (error) {
        lose('the browser did not keep a picture: ' + reasonOf(error));
        return listUnkept(name, blob);
      });
    });
  }

  // A picture not kept: listed from the page's memory, a snapshot under
  // the number after the highest listed.
  function listUnkept(name, blob) {
    if (name !== START_PICTURE) {
      var highest = -1;
      listed.forEach(function (entry, listedName) { highest = Math.max(highest, numberOf(listedName)); });
      name = snapshotName(highest + 1);
    }
    list(name, blob.size, blob, false);
  }

  // What the viewer saved since the page last looked: taken out of its
  // folder at once (so that the page holds one copy of each), and kept in
  // the order saved. Called whenever the viewer waits for an event.
  Module['quendrikPictures'] = function () {
    FS.readdir(PICTURES).filter(savedPicture).forEach(function (name) {
      var path = PICTURES + '/' + name;
      var blob = new Blob([FS.readFile(path)], { type: 'image/bmp' });
      FS.unlink(path);
      keeping = work(keeping.then(function () { return keep(name, blob); }))
          .catch(function (error) { console.error('Quendrik: a picture was lost:', error); });
    });
  };

  // ---- The list -------------------------------------------------------------
  // name -> { item, url, kept }, shown in the viewer's order.
  var listed = new Map();

  function order(a, b) {
    var m = numberOf(a), n = numberOf(b);
    return m - n;  // Save.bmp, -1, first
  }

  function list(name, size, blob, kept) {
    unlist(name);
    var url = URL.createObjectURL(blob);
    var item = document.createElement('li');
    var a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.textContent = name;
    item.appendChild(a);
    item.appendChild(document.createTextNode(' (' + size + ' bytes' + (kept ? '' : ', not kept') + ') '));
    var remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Delete';
    remove.setAttribute('aria-label', 'Delete ' + name);
    remove.addEventListener('click', function () { deletePicture(name); });
    item.appendChild(remove);
    var next = null;
    listed.forEach(function (entry, other) {
      if (order(other, name) > 0 && (next === null || order(other, next) < 0)) next = other;
    });
    document.getElementById('pictures').insertBefore(item, next === null ? null : listed.get(next).item);
    listed.set(name, { item: item, url: url, kept: kept });
    document.getElementById('delete-all').hidden = false;
  }

  function unlist(name) {
    var entry = listed.get(name);
    if (!entry) return;
    entry.item.remove();
    URL.revokeObjectURL(entry.url);
    listed.delete(name);
    document.getElementById('delete-all').hidden = listed.size === 0;
  }

  function deleteKept(remove) {
    if (shelf.state !== 'kept') return Promise.resolve();
    return attempt(function () {
      var transaction = shelf.db.transaction(STORE, 'readwrite', { durability: 'strict' });
      remove(transaction.objectStore(STORE));
      return written(transaction);
    }).catch(function (error) {
      lose('the browser did not delete a picture: ' + reasonOf(error));
      throw error;
    });
  }

  function deletePicture(name) {
    var entry = listed.get(name);
    if (!entry) return;
    var deleting = entry.kept ? deleteKept(function (pictures) { pictures.delete(name); }) : Promise.resolve();
    work(deleting.then(function () {
      unlist(name);
      if (entry.kept && channel) channel.postMessage({ deleted: name });
    })).catch(function () {});
  }

  function deleteAll() {
    if (!window.confirm('Delete every picture listed here' +
                        (shelf.state === 'kept' ? ', and from this browser' : '') + '?')) return;
    work(deleteKept(function (pictures) { pictures.clear(); }).then(function () {
      Array.from(listed.keys()).forEach(unlist);
      if (channel) channel.postMessage({ deletedAll: true });
    })).catch(function () {});
  }
  document.getElementById('delete-all').addEventListener('click', deleteAll);

  // Another tab kept or deleted pictures.
  if (channel) {
    channel.onmessage = function (event) {
      var message = event.data;
      if (message.kept) {
        work(keptCopy(message.kept).then(function (record) {
          if (record) list(record.name, record.size, record.blob, true);
        }));
      } else if (message.deleted) {
        var entry = listed.get(message.deleted);
        if (entry && entry.kept) unlist(message.deleted);
      } else if (message.deletedAll) {
        listed.forEach(function (entry, name) { if (entry.kept) unlist(name); });
      }
    };
  }

  // ---- The viewer's words and keys --------------------------------------------
  // What the viewer prints: its word that the palette loaded is for a
  // terminal, and the browser's SDL says which calls it ignores; neither is
  // for a visitor's console. Anything else it says goes there.
  var QUIET = [/^IMG_Load Successful!/, / called \(and ignored\)$/];
  Module['print'] = function (text) {
    if (!QUIET.some(function (quiet) { return quiet.test(text); })) console.log(text);
  };

  // The viewer's keys as the browser codes them (keyCode, which SDL reads),
  // as the viewer tells them at its start (its key table and Escape). The
  // page takes them, without Ctrl, Alt or Meta, only while the viewer
  // runs; every other key, and every key before the start and after the
  // end, is the browser's, never seen by SDL (which would cancel it). A
  // held key's repeats are dropped, as the desktop's window, where SDL 1.2
  // leaves key repeat off, never has them.
  var VIEWER_KEYS = [];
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

  Module['quendrikAbout'] = function (target, threads, keys) {
    VIEWER_KEYS = keys.split(',').map(Number);
    viewerRunning = true;
    document.getElementById('about').textContent =
      'Kernel: Highway ' + target + ' on ' + threads + (threads === 1 ? ' thread' : ' threads') +
      ', the same pictures as the desktop viewer, pixel for pixel.';
    document.getElementById('status').textContent = '';
    Module['canvas'].focus();
  };

  // Whether the viewer waits for the next event with none queued: what it
  // was asked has been done and shown, its pictures kept and listed.
  Module['quendrikWaiting'] = false;
  Module['quendrikSettled'] = function () {
    return Module['quendrikWaiting'] && SDL.events.length === 0 && busy === 0;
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
