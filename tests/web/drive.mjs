// Drives the browser's viewer in Debian's chromium, headless, through the
// browser's own input, as a user would: serves the built site from this
// process with the headers threads need, runs the actions given, and
// writes what the page shows after each into OUT_DIR for the test that
// compares it with the desktop viewer (tests/web_test.cpp):
//   NN.rgba   the canvas, 800x600 red, green, blue, alpha bytes
//   NN.title  the page's title
// and, on asking, the saved pictures' list and files, the about line, the
// titles seen while a picture was drawn, the page's word at the end, the
// console's lines, and whether the page cancelled keys.
// Any page error, failed request or console error ends it with status 1
// and says what it was. QUENDRIK_WEB_HEADERS=0 serves the site as a static
// host that cannot send the headers threads need.
//   node drive.mjs SITE_DIR OUT_DIR ACTION...
// ACTION: window:W,H,S | load | open | to:N | reload | hardreload | key:K | hold:K,N | move:X,Y |
//         drag:X0,Y0,[XV,YV,]X1,Y1 | watch:K | end | list | about | save:NAME |
//         console | cancelled:K1 K2... | screen | list[:FILE] | copies | keeping |
//         block:none|refused | clear | dragclose:X0,Y0,X1,Y1 | delete:NAME | deleteall |
//         oldfolder
// window:W,H,S, before the first load, makes the window W x H CSS pixels
// at S device pixels to one; open loads the site in a new page of the same
// context (a second tab), which the actions then go to; to:N goes back to
// the Nth page, written down only after its next action; hardreload is a shift-reload; screen writes screen.rgba and screen.size, the canvas as
// the screen shows it in device pixels. copies appends to the file
// "copies" how many bytes the page copied into Blobs since it was loaded or
// last asked; keeping writes the page's note on keeping its pictures;
// block:, before the first load, leaves the pages without the browser's
// storage (IndexedDB) or has it refused; clear clears the site's stored
// data meanwhile; dragclose drags and closes the page the moment the
// picture's link appears; delete and deleteall use the page's buttons;
// oldfolder leaves the kept pictures as an earlier page kept them (IDBFS).
// hold:K,N presses K and holds it for N key-downs (the browser's repeats);
// cancelled:... presses each key and appends to the file "cancelled" a
// line "K yes" when the page cancelled its key-down, "K no" when not.
import { appendFile, writeFile, mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { serveSite } from './serve.mjs';

const [site, out, ...actions] = process.argv.slice(2);
const CHROMIUM = process.env.QUENDRIK_CHROMIUM || '/usr/bin/chromium';
const SETTLE_MS = 120000;

const problems = [];
const consoleLines = [];
function problem(text) {
  problems.push(text);
  process.stderr.write(`page problem: ${text}\n`);
}

// QUENDRIK_WEB_HEADERS=0: served as a static host without the headers
// for threads, which the page then gets through its service worker.
const server = await serveSite(site, process.env.QUENDRIK_WEB_HEADERS !== '0');
const address = server.address;

const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--disable-dev-shm-usage'] });
let status = 0;
try {
  // The browser's window (window:W,H,S before the first page: its size in
  // CSS pixels and device pixels to one), and its pages, all of one
  // context, so that they share the site's storage as a browser's tabs do;
  // the actions go to the current one.
  let size = { width: 1000, height: 1200, scale: 1 };
  let context = null;
  const pages = [];
  let page = null;
  const makeContext = async () => {
    if (context !== null) return;
    context = await browser.newContext({
      acceptDownloads: true,
      viewport: { width: size.width, height: size.height },
      deviceScaleFactor: size.scale,
    });
    // The bytes the page copies into Blobs, counted (the word copies).
    await context.addInitScript(() => {
      window.quendrikCopied = 0;
      window.Blob = new Proxy(window.Blob, {
        construct(target, args) {
          for (const part of args[0] || []) {
            window.quendrikCopied += part.byteLength ?? part.size ?? part.length ?? 0;
          }
          return Reflect.construct(target, args);
        },
      });
    });
  };
  const openPage = async () => {
    await makeContext();
    const opened = await context.newPage();
    // Deleting every picture asks first; the visitor says yes.
    opened.on('dialog', (dialog) => dialog.accept());
    const which = `page ${pages.length + 1}`;
    opened.on('pageerror', (e) => problem(`${which}: page error: ${e.stack || e.message}`));
    opened.on('console', (m) => {
      if (m.type() === 'error') problem(`${which}: console error: ${m.text()} (${m.location().url})`);
      else process.stderr.write(`${which}: console ${m.type()}: ${m.text()}\n`);
      consoleLines.push(`${m.type()}: ${m.text()}`);
    });
    opened.on('requestfailed', (r) => problem(`${which}: request failed: ${r.url()} ${r.failure()?.errorText}`));
    opened.on('response', (r) => {
      if (r.status() >= 400) problem(`${which}: HTTP ${r.status()} for ${r.url()}`);
    });
    pages.push(opened);
    page = opened;
  };

  // The page may load itself once more as it starts (isolate.js), which
  // ends a wait begun before.
  const settled = async () => {
    const until = Date.now() + SETTLE_MS;
    for (;;) {
      try {
        // A page that says it cannot start ends the wait at once.
        const state = await page.waitForFunction(() => {
          const status = document.getElementById('status');
          if (status && /^This page needs threads/.test(status.textContent)) return status.textContent;
          return window.Module && Module.quendrikSettled && Module.quendrikSettled();
        }, null, { timeout: Math.max(1, until - Date.now()), polling: 20 });
        const value = await state.jsonValue();
        if (typeof value === 'string') throw new Error(`the page did not start: ${value}`);
        return state;
      } catch (e) {
        if (!/context was destroyed|navigation/i.test(e.message) || Date.now() > until) throw e;
      }
    }
  };
  // Canvas pixels to the page's coordinates: the middle of the pixel,
  // wherever the canvas is and however large the page shows it.
  const at = async (x, y) => {
    const box = await page.locator('#canvas').boundingBox();
    const [w, h] = await page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
    return [box.x + (x + 0.5) * (box.width / w), box.y + (y + 0.5) * (box.height / h)];
  };
  let step = 0;
  const shown = async () => {
    await settled();
    const pixels = await page.evaluate(() => {
      // Read through a copy, so that the page's own canvas is never read
      // back (which the browser would warn of on the console).
      const c = document.getElementById('canvas');
      const copy = document.createElement('canvas');
      copy.width = c.width;
      copy.height = c.height;
      const context = copy.getContext('2d');
      context.drawImage(c, 0, 0);
      const data = context.getImageData(0, 0, c.width, c.height).data;
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      }
      return btoa(text);
    });
    const name = String(step++).padStart(2, '0');
    await writeFile(join(out, `${name}.rgba`), Buffer.from(pixels, 'base64'));
    await writeFile(join(out, `${name}.title`), await page.title());
  };

  await mkdir(join(out, 'files'), { recursive: true });
  for (const action of actions) {
    const [verb, arg] = action.split(/:(.*)/s);
    if (verb === 'window') {
      const [width, height, scale] = arg.split(',').map(Number);
      size = { width, height, scale };
    } else if (verb === 'load') {
      if (page === null) await openPage();
      await page.goto(address);
      await shown();
    } else if (verb === 'open') {
      await openPage();
      await page.goto(address);
      await shown();
    } else if (verb === 'to') {
      page = pages[Number(arg) - 1];
      await page.bringToFront();
      await settled();
    } else if (verb === 'screen') {
      // The canvas as the screen shows it, in device pixels, decoded by the
      // page without any change of colour.
      const png = await page.locator('#canvas').screenshot({ scale: 'device' });
      const [width, height, pixels] = await page.evaluate(async (png) => {
        const blob = await (await fetch('data:image/png;base64,' + png)).blob();
        const image = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        const c = new OffscreenCanvas(image.width, image.height);
        const context = c.getContext('2d');
        context.drawImage(image, 0, 0);
        const data = context.getImageData(0, 0, image.width, image.height).data;
        let text = '';
        for (let i = 0; i < data.length; i += 0x8000) {
          text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
        }
        return [image.width, image.height, btoa(text)];
      }, png.toString('base64'));
      await writeFile(join(out, 'screen.rgba'), Buffer.from(pixels, 'base64'));
      await writeFile(join(out, 'screen.size'), `${width} ${height}`);
    } else if (verb === 'reload') {
      await page.reload();
      await shown();
    } else if (verb === 'hardreload') {
      // A reload that bypasses the cache (shift-reload), and with it any
      // service worker, as browsers do.
      const session = await context.newCDPSession(page);
      await session.send('Page.reload', { ignoreCache: true });
      await session.detach();
      await shown();
    } else if (verb === 'key') {
      await page.keyboard.press(arg);
      await shown();
    } else if (verb === 'hold') {
      const [key, downs] = arg.split(',');
      for (let i = 0; i < Number(downs); ++i) await page.keyboard.down(key);
      await page.keyboard.up(key);
      await shown();
    } else if (verb === 'cancelled') {
      // The page's verdict on each key, read after every listener of the
      // page has had it (a listener of the window's, in the last phase).
      await page.evaluate(() => {
        if (window.quendrikCancelled) return;
        window.quendrikCancelled = [];
        window.addEventListener('keydown', (e) => window.quendrikCancelled.push(e.defaultPrevented));
      });
      const lines = [];
      for (const key of arg.split(' ')) {
        await page.evaluate(() => { window.quendrikCancelled.length = 0; });
        await page.keyboard.press(key);
        const seen = await page.evaluate(() => window.quendrikCancelled.slice());
        lines.push(`${key} ${seen.some((c) => c) ? 'yes' : 'no'}`);
      }
      await appendFile(join(out, 'cancelled'), lines.join('\n') + '\n\n');
    } else if (verb === 'console') {
      await writeFile(join(out, 'console'), consoleLines.map((line) => line + '\n').join(''));
    } else if (verb === 'move') {
      const [x, y] = arg.split(',').map(Number);
      await page.mouse.move(...(await at(x, y)));
      await shown();
    } else if (verb === 'drag') {
      // X0,Y0,X1,Y1, or X0,Y0,XV,YV,X1,Y1 by way of (XV, YV).
      const points = arg.split(',').map(Number);
      await page.mouse.move(...(await at(points[0], points[1])));
      await page.mouse.down();
      for (let i = 2; i < points.length; i += 2) {
        await page.mouse.move(...(await at(points[i], points[i + 1])), { steps: 4 });
      }
      await page.mouse.up();
      await shown();
    } else if (verb === 'watch') {
      // The key pressed without waiting, and the page's title read from the
      // page itself until the picture is finished: a page that answers
      // while the picture is drawn sees it in progress.
      // The title from before the key, until the key is taken, is not
      // written down.
      // The page writes the titles down itself, as each task that changed
      // it ends: a page whose thread drew the picture would see only the
      // last, however quickly the picture is done.
      await page.evaluate(() => {
        window.quendrikTitles = [];
        new MutationObserver(() => {
          const seen = window.quendrikTitles;
          if (seen[seen.length - 1] !== document.title) seen.push(document.title);
        }).observe(document.querySelector('title'),
                   { childList: true, characterData: true, subtree: true });
      });
      await page.keyboard.press(arg);
      await page.waitForFunction(
          () => window.quendrikTitles.some((title) => title.endsWith('Finished!')), null,
          { timeout: SETTLE_MS });
      const titles = await page.evaluate(() => window.quendrikTitles);
      await writeFile(join(out, 'titles'), titles.join('\n') + '\n');
      await shown();
    } else if (verb === 'end') {
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => /ended/.test(document.getElementById('status').textContent),
                                 null, { timeout: SETTLE_MS });
      await writeFile(join(out, 'status'), await page.textContent('#status'));
    } else if (verb === 'list') {
      const names = await page.locator('#pictures a').allTextContents();
      await writeFile(join(out, arg || 'list'), names.join('\n') + '\n');
    } else if (verb === 'copies') {
      const copied = await page.evaluate(() => {
        const bytes = window.quendrikCopied;
        window.quendrikCopied = 0;
        return bytes;
      });
      await appendFile(join(out, 'copies'), `${copied}\n`);
    } else if (verb === 'keeping') {
      await writeFile(join(out, 'keeping'), await page.textContent('#keeping'));
    } else if (verb === 'block') {
      // The browser's storage as some browsers and settings leave it to a
      // page: none at all, or refused when the page opens it.
      await makeContext();
      await context.addInitScript((how) => {
        if (how === 'none') {
          Object.defineProperty(window, 'indexedDB', { get: () => undefined, configurable: true });
        } else {
          IDBFactory.prototype.open = function () {
            const request = new EventTarget();
            setTimeout(() => {
              request.error = new DOMException('The user denied permission to access the database.',
                                               'UnknownError');
              const event = new Event('error', { cancelable: true });
              request.dispatchEvent(event);
              if (request.onerror) request.onerror(event);
            }, 0);
            return request;
          };
        }
      }, arg);
    } else if (verb === 'oldfolder') {
      // The pictures kept as an earlier page kept them: all in one folder
      // of emscripten's IDBFS (the database "/pictures", version 21, the
      // files' paths to their bytes), the page's own database deleted.
      await page.evaluate(async () => {
        const opened = (name, version, make) => new Promise((resolve, reject) => {
          const request = indexedDB.open(name, version);
          request.onupgradeneeded = () => make && make(request.result);
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        const ended = (request) => new Promise((resolve, reject) => {
          request.onsuccess = request.oncomplete = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        const db = await opened('quendrik');
        const records = await ended(db.transaction('pictures').objectStore('pictures').getAll());
        db.close();
        const files = [];
        for (const r of records) files.push([r.name, new Uint8Array(await r.blob.arrayBuffer())]);
        const old = await opened('/pictures', 21, (made) => {
          made.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp', { unique: false });
        });
        const transaction = old.transaction('FILE_DATA', 'readwrite');
        const store = transaction.objectStore('FILE_DATA');
        store.put({ timestamp: new Date(), mode: 0o40777 }, '/pictures');
        for (const [name, contents] of files) {
          store.put({ timestamp: new Date(), mode: 0o100666, contents }, '/pictures/' + name);
        }
        await ended(transaction);
        old.close();
        await ended(indexedDB.deleteDatabase('quendrik'));
      });
    } else if (verb === 'clear') {
      // The site's data cleared as the browser's settings do it, the page
      // still open.
      const session = await context.newCDPSession(page);
      await session.send('Storage.clearDataForOrigin',
                         { origin: new URL(address).origin, storageTypes: 'indexeddb' });
      await session.detach();
    } else if (verb === 'dragclose') {
      // The page closed the moment the new picture's link appears.
      const points = arg.split(',').map(Number);
      const before = await page.locator('#pictures a').count();
      await page.mouse.move(...(await at(points[0], points[1])));
      await page.mouse.down();
      await page.mouse.move(...(await at(points[2], points[3])), { steps: 4 });
      await page.mouse.up();
      await page.waitForFunction((n) => document.querySelectorAll('#pictures a').length > n, before,
                                 { timeout: SETTLE_MS, polling: 'raf' });
      await page.close({ runBeforeUnload: false });
      pages[pages.indexOf(page)] = null;
      page = null;
    } else if (verb === 'delete') {
      await page.locator('#pictures li', { has: page.locator('a', { hasText: arg }) })
          .getByRole('button').click();
      await page.locator('#pictures a', { hasText: arg }).waitFor({ state: 'detached' });
      await settled();
    } else if (verb === 'deleteall') {
      await page.locator('#delete-all').click();
      await page.locator('#pictures a').first().waitFor({ state: 'detached' });
      await settled();
    } else if (verb === 'about') {
      await writeFile(join(out, 'about'), await page.textContent('#about'));
    } else if (verb === 'save') {
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.locator('#pictures a', { hasText: arg }).first().click(),
      ]);
      await download.saveAs(join(out, 'files', download.suggestedFilename()));
    } else {
      throw new Error(`unknown action ${action}`);
    }
  }
} catch (e) {
  problem(`the run stopped: ${e.stack || e.message}`);
} finally {
  await browser.close();
  server.close();
}
if (problems.length > 0) status = 1;
process.exit(status);
