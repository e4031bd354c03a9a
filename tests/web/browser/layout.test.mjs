// The page at phone size (390 x 844) and at 800 px: what wraps, what collapses, and that
// nothing runs off the side; plus the duration texts of values the scanner may pass on.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {cardMetas, cardTitles, fakeYtDlp, loadPage, openPage, screenshotPath, sidebarTexts, startServer, tempDir, video, writeLibrary} from './harness.mjs';

const LONG = 'An Extraordinarily Long Channel Name That Never Fits On A Phone';

function fixture() {
  const files = [];
  for (let i = 0; i < 30; i++) {
    files.push(...video(i < 20 ? LONG : `${LONG}/Playlist`, `Clip ${String(i).padStart(2, '0')} with a title long enough to wrap onto a second line`,
                        `c${i}`, {size: 1048576 * (i + 1), info: {duration: 61 * i}, liveChat: i % 3 === 0}));
  }
  files.push(...video('Short', 'Nofile', 'n1', {noFile: true}));
  return {files};
}

async function setUp(t, viewport) {
  const work = tempDir(t, 'qf-page-');
  writeLibrary(work, fixture());
  const ytdlp = fakeYtDlp(t, {lines: ['[download]  42.5% of 10.00MiB at 1.2MiB/s ETA 00:07 (frag 3/9) and more text'], gate: true});
  const server = await startServer(t, work, {bin: ytdlp.bin});
  const browser = await openPage(t, {viewport});
  await loadPage(browser.page, server.base);
  // A running job, so that its row is laid out as well.
  await browser.page.locator('#url').fill('https://www.youtube.com/watch?v=a-rather-long-address-to-download');
  await browser.page.locator('#download').click();
  await browser.page.locator('#jobs .job .badge', {hasText: 'running'}).waitFor();
  return {server, release: ytdlp.release, ...browser};
}

// The boxes of the controls and of the regions, and whether anything scrolls sideways.
const layout = (page) => page.evaluate(() => {
  const box = (selector) => {
    const e = document.querySelector(selector);
    const r = e.getBoundingClientRect();
    return {left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height};
  };
  const selectors = ['header h1', '#filter', '#sort', '#rescan', '#status', '#sidebar', '#sidebar .side-label',
                     '#select-mode', '#content', '#jobs .job', '#url', '#download'];
  return {
    scrollWidth: document.documentElement.scrollWidth,
    scrollHeight: document.documentElement.scrollHeight,
    width: window.innerWidth,
    height: window.innerHeight,
    boxes: Object.fromEntries(selectors.map((s) => [s, box(s)])),
    cards: [...document.querySelectorAll('#grid .card')].map((c) => c.getBoundingClientRect().toJSON()),
    statusClipped: (() => {
      const s = document.getElementById('status');
      return s.scrollWidth > s.clientWidth;
    })(),
  };
});

function assertInside(l, names) {
  for (const name of names) {
    const b = l.boxes[name];
    assert.ok(b.width > 0 && b.height > 0, `${name} is shown`);
    assert.ok(b.left >= 0 && b.right <= l.width + 0.5, `${name} fits across (${b.left}..${b.right})`);
    assert.ok(b.top >= 0 && b.bottom <= l.height + 0.5, `${name} fits down (${b.top}..${b.bottom})`);
  }
}

test('on a phone the header wraps, the sidebar collapses above one column of cards', async (t) => {
  const {page, errors, release} = await setUp(t, {width: 390, height: 844});
  let l = await layout(page);
  assert.ok(l.scrollWidth <= l.width, `nothing scrolls sideways (${l.scrollWidth} > ${l.width})`);
  assert.ok(l.scrollHeight <= l.height, 'the page itself never scrolls');
  assertInside(l, ['header h1', '#filter', '#sort', '#rescan', '#status', '#sidebar .side-label', '#select-mode',
                   '#jobs .job', '#url', '#download']);
  assert.equal(l.statusClipped, false);
  assert.ok(l.boxes['#filter'].width >= 300, `the filter keeps its width (${l.boxes['#filter'].width})`);
  assert.ok(l.boxes['#sidebar'].bottom <= l.boxes['#content'].top + 0.5, 'the sidebar sits above the cards');
  assert.equal(l.boxes['#sidebar'].width, 390);
  // One column of cards as wide as the card area.
  assert.ok(l.cards.length > 1);
  assert.deepEqual(new Set(l.cards.map((c) => c.left)).size, 1);
  assert.ok(l.cards.every((c) => c.right <= l.width - 14 + 0.5));

  // Collapsed, the sidebar shows its label and the entry in view; the label opens it.
  const visibleEntries = () => page.locator('#sidebar .entry:visible').allTextContents();
  assert.deepEqual(await visibleEntries(), ['⊞ All (31)']);
  await page.screenshot({path: screenshotPath('web-page-phone.png')});
  await page.locator('#sidebar .side-label').click();
  assert.deepEqual(await visibleEntries(), ['⊞ All (31)', `${LONG} (30 · 465 MB)`, 'Short (1)']);
  await page.locator('#sidebar .ch', {hasText: LONG}).click();
  assert.equal(await page.locator('#status').textContent(), '30 videos');
  await page.locator('#sidebar .pl').click();
  assert.equal(await page.locator('#status').textContent(), '10 videos');
  await page.screenshot({path: screenshotPath('web-page-phone-sidebar.png')});
  await page.locator('#sidebar .side-label').click();
  assert.deepEqual(await visibleEntries(), ['└ Playlist (10)']);

  // Select mode: the bulk buttons and the count fit as well.
  await page.locator('#select-mode').check();
  l = await layout(page);
  assert.ok(l.scrollWidth <= l.width);
  for (const selector of ['#bulk-watched', '#bulk-unwatched', '#sel-count']) {
    const b = await page.locator(selector).boundingBox();
    assert.ok(b && b.x >= 0 && b.x + b.width <= l.width, `${selector} fits`);
  }
  await page.locator('#grid .card input[type=checkbox]').first().check();
  assert.equal(await page.locator('#sel-count').textContent(), '1 selected');

  // A long error text wraps in the header instead of running off.
  await page.locator('#filter').fill('');
  await page.evaluate(() => {
    document.getElementById('status').textContent = 'Error: ' + 'a long refusal from the server '.repeat(4);
  });
  l = await layout(page);
  assert.ok(l.scrollWidth <= l.width);
  assertInside(l, ['#status', '#rescan']);
  assert.deepEqual(errors, []);
  release();
});

test('at 800 px the sizes of the wide layout stay', async (t) => {
  const {page, release} = await setUp(t, {width: 800, height: 700});
  const l = await layout(page);
  assert.ok(l.scrollWidth <= l.width);
  assert.equal(l.boxes['#sidebar'].width, 210);
  assert.equal(l.boxes['#sidebar'].left, 0);
  assert.ok(Math.abs(l.boxes['#sidebar'].top - l.boxes['#content'].top) < 0.5, 'sidebar beside the cards');
  // The header holds one line; the collapsed state has no effect at this width.
  const h = l.boxes;
  for (const name of ['#filter', '#sort', '#rescan', '#status'])
    assert.ok(Math.abs((h[name].top + h[name].bottom) / 2 - (h['header h1'].top + h['header h1'].bottom) / 2) < 2, name);
  assert.deepEqual(await sidebarTexts(page), ['Library', '⊞ All (31)', `${LONG} (30 · 465 MB)`, 'Short (1)']);
  assert.equal(await page.locator('#sidebar .entry:visible').count(), 3);
  assert.equal(await page.locator('#sidebar .side-label').evaluate((e) => getComputedStyle(e, '::after').content), 'none');
  // Columns of at least 240 px filling the width, 10 px apart; every row one height.
  const lefts = [...new Set(l.cards.map((c) => c.left))].sort((a, b) => a - b);
  assert.equal(lefts.length, 2);
  assert.ok(l.cards.every((c) => c.width >= 240));
  assert.ok(Math.abs(lefts[1] - lefts[0] - l.cards[0].width - 10) < 0.5);
  assert.equal(new Set(l.cards.map((c) => c.height)).size, 1);
  await page.screenshot({path: screenshotPath('web-page-800.png')});
  release();
});

test('duration texts follow the desktop for negative, fractional and huge values', async (t) => {
  const work = tempDir(t, 'qf-page-');
  const durations = [[-3, '0:00'], [-0.5, '0:00'], [59.9, '0:59'], [3725, '1:02:05'],
                     [36000000, '10000:00:00'], [1e30, '5124095576030431:00:15']];
  writeLibrary(work, {files: durations.flatMap(([d], i) => video('Chan', `T${i}`, `d${i}`, {info: {duration: d}}))});
  const server = await startServer(t, work);
  const {page} = await openPage(t);
  await loadPage(page, server.base);
  const titles = await cardTitles(page);
  const metas = await cardMetas(page);
  const shown = Object.fromEntries(titles.map((title, i) => [title, metas[i]]));
  durations.forEach(([d, text], i) => {
    assert.equal(shown[`T${i}`], `Chan · ${text} · 1 KB`, `duration ${d}`);
  });
});

test('on a touch phone a tap anywhere on the "Library ▸" line opens and closes the list', async (t) => {
  const work = tempDir(t, 'qf-page-');
  writeLibrary(work, fixture());
  const server = await startServer(t, work);
  const {page} = await openPage(t, {viewport: {width: 390, height: 844}, hasTouch: true});
  await loadPage(page, server.base);
  const label = page.locator('#sidebar .side-label');
  const box = await label.boundingBox();
  assert.ok(box.height >= 44, `the label line is ${box.height} px tall`);
  assert.equal(box.width, 390, 'the label takes the whole line');
  const open = async () => !(await page.locator('#sidebar').evaluate((e) => e.classList.contains('collapsed')));

  // Each tap flips the list, wherever it lands on the line: its middle, its ends, its edges.
  const points = [[0.5, 0.5], [0.05, 0.5], [0.95, 0.5], [0.5, 0.1], [0.5, 0.9], [0.2, 0.95]];
  let expected = false;
  for (const [fx, fy] of points) {
    await page.touchscreen.tap(box.x + fx * box.width, box.y + fy * box.height);
    expected = !expected;
    assert.equal(await open(), expected, `a tap at (${fx}, ${fy}) of the line ${expected ? 'opens' : 'closes'} the list`);
    assert.equal(await label.evaluate((e) => getComputedStyle(e, '::after').content), expected ? '" ▾"' : '" ▸"');
  }
  // Opened, the list takes taps on its entries; closed, it keeps the entry in view.
  const entries = () => page.locator('#sidebar .entry:visible').allTextContents();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  assert.deepEqual(await entries(), ['⊞ All (31)', `${LONG} (30 · 465 MB)`, 'Short (1)']);
  await page.screenshot({path: screenshotPath('web-page-phone-touch.png')});
  await page.locator('#sidebar .ch', {hasText: 'Short'}).tap();
  assert.equal(await page.locator('#status').textContent(), '1 videos');
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  assert.deepEqual(await entries(), ['Short (1)']);
  assert.equal(await page.locator('#status').textContent(), '1 videos', 'the tap on the label chose no entry');
});
