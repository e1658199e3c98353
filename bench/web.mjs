// make bench-web: the benchmark's pictures (bench/cases.h) timed on this
// machine by quendrik-web-bench and in headless chromium by the same file
// built for the browser, in one run, each browser time as a ratio to the
// native one on the same number of threads; and whether the two pictures
// are the same (their checksums). First the ceilings: the bare step loop on
// every thread (no tests, no pixels), whose ratio is the nearest the two
// builds' pictures could come, since every picture is made of those steps.
//   node bench/web.mjs NATIVE_PROGRAM BENCH_SITE_DIR
import { execFileSync } from 'node:child_process';

const here = new URL('.', import.meta.url);
const { chromium } = await import(new URL('../tests/web/node_modules/playwright-core/index.mjs', here));
const { serveSite } = await import(new URL('../tests/web/serve.mjs', here));

const [program, site] = process.argv.slice(2);
const CHROMIUM = process.env.QUENDRIK_CHROMIUM || '/usr/bin/chromium';

// "target", "ceiling" and "case" lines into
// { target, threads, ceilings: { quadratic, cubic }, cases: [{ name, ms, checksum }] }.
function parse(lines) {
  const result = { target: '?', threads: 0, ceilings: {}, cases: [] };
  for (const line of lines) {
    const f = line.split('\t');
    if (f[0] === 'target') {
      result.target = f[1];
      result.threads = Number(f[2]);
    } else if (f[0] === 'ceiling') {
      result.ceilings[f[1]] = Number(f[2]);
    } else if (f[0] === 'case') {
      result.cases.push({ name: f[1], ms: Number(f[2]), checksum: f[3] });
    }
  }
  return result;
}

const native = parse(execFileSync(program, { encoding: 'utf8' }).split('\n'));

const server = await serveSite(site);
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--disable-dev-shm-usage'] });
const lines = [];
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => { throw e; });
  const done = new Promise((resolve) => {
    page.on('console', (m) => {
      lines.push(m.text());
      if (m.text() === 'done') resolve();
    });
  });
  await page.goto(server.address);
  await done;
} finally {
  await browser.close();
  server.close();
}
const web = parse(lines);

console.log(`native: ${native.target} on ${native.threads} threads; ` +
            `browser (chromium): ${web.target} on ${web.threads} workers`);
console.log('ratio: browser time over native time, best of 7 runs each');
for (const iteration of ['quadratic', 'cubic']) {
  const n = native.ceilings[iteration], w = web.ceilings[iteration];
  console.log(`ceiling, ${iteration}: the bare step loop, native ${(n / 1e6).toFixed(2)} and browser ` +
              `${(w / 1e6).toFixed(2)} lane-steps/ns: ratio ${(n / w).toFixed(2)}x`);
}
console.log('pictures, 800x600:');
console.log(`${'case'.padEnd(46)} ${'native ms'.padStart(10)} ${'browser ms'.padStart(11)} ` +
            `${'ratio'.padStart(7)}  pictures`);
let same = true;
for (const n of native.cases) {
  const w = web.cases.find((c) => c.name === n.name);
  if (!w) {
    console.log(`${n.name.padEnd(46)} ${n.ms.toFixed(2).padStart(10)}  (no browser time)`);
    same = false;
    continue;
  }
  const identical = w.checksum === n.checksum;
  same &&= identical;
  console.log(`${n.name.padEnd(46)} ${n.ms.toFixed(2).padStart(10)} ${w.ms.toFixed(2).padStart(11)} ` +
              `${(w.ms / n.ms).toFixed(2).padStart(6)}x  ${identical ? 'identical' : 'DIFFERENT'}`);
}
process.exit(same ? 0 : 1);
