// The built-in page in headless Chromium against the real `quillfern --web 0`, on synthetic
// libraries of 1,000 and 100,000 videos, side by side with the browser's own fetch + JSON.parse
// of the same "/api/library" document in the same run:
//   - load: from navigation start until the status shows the video count;
//   - keystroke: a filter text that matches nothing, and the filter cleared again, each from the
//     input event until style and layout are done (and, for comparison, until the next frame,
//     which also waits for the display's frame clock).
// Goals: load within 3x the reference, each keystroke within half of it. Prints medians.
// A second floor, "fresh", times a new same-origin document that only fetches and parses the
// document, since at 1,000 videos a new document costs more than the fetch itself.
//
//   node bench/page_bench.mjs [build dir, default build] [rounds, default 5] [sizes, default 1000,100000]
//
// Needs chromium on PATH and playwright-core in tests/web/node_modules (scripts/setup).
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(here, '..');
const {chromium} = await import(path.join(sourceDir, 'tests/web/node_modules/playwright-core/index.mjs'));
const {addressPort} = await import(path.join(sourceDir, 'tests/web/browser/harness.mjs'));

const buildDir = path.resolve(process.argv[2] || path.join(sourceDir, 'build'));
const rounds = Number(process.argv[3] || 5);
const sizes = (process.argv[4] || '1000,100000').split(',').map(Number);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of names) {
      const candidate = path.join(dir || '.', name);
      if (fs.existsSync(candidate)) return candidate;
    }
  throw new Error(`none of ${names.join(', ')} found on PATH`);
}

// A backup folder of `count` videos: about sqrt(count / 10) channels, each with its own videos
// and four playlists; every video a small sparse file and an .info.json with a duration.
const WORDS = ['alpha', 'Beta', 'gamma', 'Ünïcode', 'review', 'how', 'to', 'make', 'the', 'best', 'cake',
  'ever', '2024', 'Part', 'vlog', 'São', 'Paulo', 'tour', 'live', 'stream', '#42', '(official)', 'música',
  'video', 'Ωmega', '東京', 'night', 'drive', 'lofi', 'beats'];
function writeLibrary(root, count) {
  let seed = 12345;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const channels = Math.max(1, Math.round(Math.sqrt(count / 10)));
  let made = 0;
  for (let c = 0; c < channels; c++) {
    const channel = path.join(root, `Channel ${String(c).padStart(3, '0')}`);
    const perChannel = Math.floor(count / channels) + (c < count % channels ? 1 : 0);
    const folders = [channel, ...[1, 2, 3, 4].map((p) => path.join(channel, `Playlist ${p}`))];
    for (const folder of folders) fs.mkdirSync(folder, {recursive: true});
    for (let i = 0; i < perChannel; i++, made++) {
      const folder = i < perChannel / 2 ? channel : folders[1 + (i % 4)];
      const title = Array.from({length: 3 + random(6)}, () => WORDS[random(WORDS.length)]).join(' ');
      const stem = path.join(folder, `${title} [v${String(made).padStart(9, '0')}]`);
      const media = `${stem}.mkv`;
      fs.writeFileSync(media, '');
      fs.truncateSync(media, 1024 * (1 + random(4000000)));
      fs.writeFileSync(`${stem}.info.json`, JSON.stringify({duration: random(20000)}));
    }
  }
}

async function startServer(work) {
  const child = spawn(path.join(buildDir, 'quillfern'), ['--web', '0'],
                      {cwd: work, env: {...process.env, HOME: work}, stdio: ['ignore', 'pipe', 'inherit']});
  const port = await addressPort(child, 300000);
  return {base: `http://127.0.0.1:${port}`, stop: () => child.kill('SIGKILL')};
}

// Resolves after the next frame has been drawn: the frame callback runs before painting,
// the posted message after it.
const NEXT_FRAME = `() => new Promise((resolve) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(0);
}))`;

async function measure(context, base, count) {
  const page = await context.newPage();
  // Reference: the browser's own fetch + JSON.parse of the same document.
  await page.goto(base + '/api/progress');
  const reference = [];
  let bytes = 0;
  for (let i = 0; i < rounds; i++) {
    const r = await page.evaluate(async () => {
      const t0 = performance.now();
      const text = await (await fetch('/api/library')).text();
      const data = JSON.parse(text);
      return {ms: performance.now() - t0, bytes: new Blob([text]).size, channels: data.channels.length};
    });
    reference.push(r.ms);
    bytes = r.bytes;
  }

  // The page: time from navigation start until the count is in the status text.
  await page.addInitScript(() => {
    new MutationObserver(() => {
      const status = document.getElementById('status');
      if (status && window.__shown === undefined && / videos$/.test(status.textContent)) window.__shown = performance.now();
    }).observe(document, {subtree: true, childList: true, characterData: true});
  });
  // Floor: a fresh document that does nothing but fetch and parse the library.
  await page.route(base + '/floor', (route) => route.fulfill({
    contentType: 'text/html',
    body: '<!doctype html><script>fetch("/api/library").then((r) => r.text()).then((t) => {' +
        'JSON.parse(t); window.__shown = performance.now(); });</script>',
  }));
  const fresh = [];
  for (let i = 0; i < rounds; i++) {
    await page.goto(base + '/floor');
    await page.waitForFunction(() => window.__shown !== undefined, null, {timeout: 120000});
    fresh.push(await page.evaluate(() => window.__shown));
  }
  const load = [];
  const none = [];
  const cleared = [];
  const noneFrame = [];
  const clearedFrame = [];
  let nodes = 0;
  for (let i = 0; i < rounds; i++) {
    await page.goto(base + '/');
    await page.waitForFunction(() => window.__shown !== undefined, null, {timeout: 120000});
    load.push(await page.evaluate(() => window.__shown));
    const status = await page.locator('#status').textContent();
    if (status !== `${count} videos`) throw new Error(`status "${status}", expected ${count} videos`);
    nodes = await page.evaluate(() => document.getElementsByTagName('*').length);
    // Keystrokes come once the page is idle, after the full title order that follows the first redraw.
    await page.evaluate(() => new Promise((resolve) => requestIdleCallback(resolve, {timeout: 10000})));
    for (const [text, into, intoFrame] of [['zz no such video zz', none, noneFrame], ['', cleared, clearedFrame]]) {
      await page.evaluate(NEXT_FRAME);
      const r = await page.evaluate(`(async () => {
        const filter = document.getElementById('filter');
        const t0 = performance.now();
        filter.value = ${JSON.stringify(text)};
        filter.dispatchEvent(new Event('input', {bubbles: true}));
        document.getElementById('grid').getBoundingClientRect();
        const t1 = performance.now();
        return {work: t1 - t0, frame: (await (${NEXT_FRAME})()) - t0};
      })()`);
      into.push(r.work);
      intoFrame.push(r.frame);
    }
    const expected = `${count} videos`;
    if ((await page.locator('#status').textContent()) !== expected) throw new Error('the filter did not clear');
  }
  await page.close();
  return {count, bytes, nodes, reference: median(reference), fresh: median(fresh), load: median(load),
          none: median(none), cleared: median(cleared), noneFrame: median(noneFrame),
          clearedFrame: median(clearedFrame)};
}

const results = [];
const browser = await chromium.launch({
  executablePath: findOnPath(['chromium', 'chromium-browser']),
  headless: true,
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
});
try {
  const context = await browser.newContext({viewport: {width: 1280, height: 800}});
  for (const count of sizes) {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qf-page-bench-'));
    try {
      process.stderr.write(`writing ${count} videos under ${work}\n`);
      writeLibrary(path.join(work, 'channels'), count);
      const server = await startServer(work);
      try {
        results.push(await measure(context, server.base, count));
      } finally {
        server.stop();
      }
    } finally {
      fs.rmSync(work, {recursive: true, force: true});
    }
  }
} finally {
  await browser.close();
}

const ms = (x) => `${x.toFixed(1)} ms`;
console.log(`medians of ${rounds} rounds; reference = the browser's fetch + JSON.parse of /api/library`);
for (const r of results) {
  const ratio = (x) => `${ms(x)} = ${(x / r.reference).toFixed(2)}x reference`;
  console.log(`${r.count} videos: document ${(r.bytes / 1048576).toFixed(1)} MB, ${r.nodes} DOM nodes`);
  console.log(`  reference (fetch + JSON.parse)     ${ms(r.reference)}`);
  console.log(`  fresh document fetch + JSON.parse  ${ratio(r.fresh)}`);
  console.log(`  count shown (goal <= 3x)           ${ratio(r.load)}, ${(r.load / r.fresh).toFixed(2)}x fresh`);
  console.log(`  no-match keystroke (goal <= 0.5x)  ${ratio(r.none)}; next frame ${ms(r.noneFrame)}`);
  console.log(`  filter cleared (goal <= 0.5x)      ${ratio(r.cleared)}; next frame ${ms(r.clearedFrame)}`);
}
