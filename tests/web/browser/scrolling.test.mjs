// A library larger than the window: only the cards in view are in the page, yet every scroll
// position shows the right cards in the right places, ticks outlive scrolling, and neither the
// progress poll nor the reload after a finished download moves the view.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {card, count, fakeYtDlp, loadPage, openPage, sleep, startServer, tempDir, until, video, writeLibrary} from './harness.mjs';

const TOTAL = 600;
const title = (i) => `Video ${String(i).padStart(4, '0')}`;

// Two channels, the second with a playlist; in the all-videos view the title order is the index order.
function fixture() {
  const files = [];
  for (let i = 0; i < TOTAL; i++) {
    const dir = i < 400 ? 'Big' : i < 500 ? 'Small' : 'Small/List';
    files.push(...video(dir, title(i), `v${i}`, {size: 1024 * (i + 1), info: {duration: i}}));
  }
  return {files};
}

async function setUp(t, ytdlp) {
  const work = tempDir(t, 'qf-page-');
  writeLibrary(work, fixture());
  const server = await startServer(t, work, {bin: ytdlp && ytdlp.bin});
  const browser = await openPage(t);
  await loadPage(browser.page, server.base);
  return {server, ...browser};
}

// The drawn cards: their titles (without the select box's space), ticks and boxes, plus
// the grid's geometry and the scroll state.
const drawn = (page) => page.evaluate(() => {
  const content = document.getElementById('content');
  const grid = document.getElementById('grid');
  const g = grid.getBoundingClientRect();
  const style = getComputedStyle(grid);
  return {
    scrollTop: content.scrollTop,
    scrollHeight: content.scrollHeight,
    clientHeight: content.clientHeight,
    viewTop: content.getBoundingClientRect().top,
    columns: style.gridTemplateColumns.split(' ').length,
    paddingLeft: parseFloat(style.paddingLeft),
    gridTop: g.top,
    gridLeft: g.left,
    cards: [...grid.querySelectorAll('.card')].map((c) => {
      const r = c.getBoundingClientRect();
      const box = c.querySelector('input[type=checkbox]');
      return {title: c.querySelector('.card-title').textContent.trim(), top: r.top, left: r.left,
              width: r.width, height: r.height, ticked: box ? box.checked : null};
    }),
  };
});

// Every drawn card sits where the whole list, laid out row by row, puts it; the drawn ones
// cover the visible part of the card area.
function assertPlaced(d, from = 0) {
  assert.ok(d.cards.length > 0);
  const {height, width} = d.cards[0];
  const index = (c) => Number(c.title.slice('Video '.length)) - from;
  for (const c of d.cards) {
    const i = index(c);
    const row = Math.floor(i / d.columns);
    const col = i % d.columns;
    assert.ok(Math.abs(c.top - (d.gridTop + row * (height + 10))) < 1, `${c.title} in row ${row}`);
    assert.ok(Math.abs(c.left - (d.gridLeft + d.paddingLeft + col * (width + 10))) < 1, `${c.title} in column ${col}`);
    assert.equal(c.height, height, 'every card has the one row height');
  }
  const indices = d.cards.map(index);
  assert.deepEqual(indices, indices.map((_, k) => indices[0] + k), 'the drawn cards are consecutive');
  const tops = d.cards.map((c) => c.top);
  assert.ok(Math.min(...tops) <= d.viewTop || indices[0] === 0, 'cards from the top of the view');
  assert.ok(Math.max(...tops) + height >= d.viewTop + d.clientHeight || indices.at(-1) === TOTAL - 1 - from,
            'cards to the bottom of the view');
}

async function scrollTo(page, fraction) {
  await page.evaluate((f) => {
    const content = document.getElementById('content');
    content.scrollTop = f * (content.scrollHeight - content.clientHeight);
  }, fraction);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

test('only the cards in view are drawn, each where the whole list puts it', async (t) => {
  const {page, errors} = await setUp(t);
  assert.equal(await page.locator('#status').textContent(), `${TOTAL} videos`);

  let d = await drawn(page);
  assert.ok(d.cards.length < 100, `${d.cards.length} cards drawn`);
  assert.equal(d.cards[0].title, title(0));
  assertPlaced(d);
  // The scroll height stands for every row of the list.
  const rows = Math.ceil(TOTAL / d.columns);
  const step = d.cards[0].height + 10;
  assert.ok(Math.abs(d.scrollHeight - (d.gridTop - d.viewTop + rows * step - 10 + 14)) <= 1);

  for (const fraction of [0.37, 0.5, 1, 0.02, 0]) {
    await scrollTo(page, fraction);
    d = await drawn(page);
    assertPlaced(d);
  }
  await scrollTo(page, 1);
  assert.equal((await drawn(page)).cards.at(-1).title, title(TOTAL - 1));

  // The filter and the sort redraw from the data; the count covers the whole list.
  await page.locator('#filter').fill('video 05');
  assert.equal(await page.locator('#status').textContent(), '100 videos');
  assertPlaced(await drawn(page), 500);
  await page.locator('#filter').fill('');
  await page.locator('#sort').selectOption('dur-desc');
  await scrollTo(page, 0);
  assert.equal((await drawn(page)).cards[0].title, title(TOTAL - 1));
  await page.locator('#sort').selectOption('title');
  await scrollTo(page, 0);
  assertPlaced(await drawn(page));

  // A window resized while nothing matched, and resized with cards in view.
  await page.locator('#filter').fill('no such video');
  await page.setViewportSize({width: 900, height: 700});
  await page.locator('#filter').fill('');
  await scrollTo(page, 0.5);
  d = await drawn(page);
  assert.equal(d.columns, 2);
  assertPlaced(d);
  await page.setViewportSize({width: 1280, height: 800});
  await scrollTo(page, 0.3);
  d = await drawn(page);
  assert.equal(d.columns, 4);
  assertPlaced(d);

  // A channel's view holds its own videos, then its playlists'.
  await page.locator('#sidebar .ch', {hasText: 'Small'}).click();
  assert.equal(await page.locator('#status').textContent(), '200 videos');
  await scrollTo(page, 1);
  d = await drawn(page);
  assert.equal(d.cards.at(-1).title, title(TOTAL - 1));
  assertPlaced(d, 400);
  assert.deepEqual(errors, []);
});

test('ticks survive scrolling and the count counts ids', async (t) => {
  const {page} = await setUp(t);
  await page.locator('#select-mode').check();
  await card(page, title(1)).locator('input[type=checkbox]').check();
  await card(page, title(2)).locator('input[type=checkbox]').check();
  assert.equal(await page.locator('#sel-count').textContent(), '2 selected');

  await scrollTo(page, 1);
  assert.equal(await card(page, title(1)).count(), 0, 'the ticked card left the page');
  await card(page, title(TOTAL - 1)).locator('input[type=checkbox]').check();
  assert.equal(await page.locator('#sel-count').textContent(), '3 selected');
  await scrollTo(page, 0.5);
  assert.equal(await page.locator('#sel-count').textContent(), '3 selected');
  assert.equal(await page.locator('#grid input:checked').count(), 0, 'no reused card carries a tick');

  await scrollTo(page, 0);
  const ticks = Object.fromEntries((await drawn(page)).cards.map((c) => [c.title, c.ticked]));
  assert.equal(ticks[title(0)], false);
  assert.equal(ticks[title(1)], true);
  assert.equal(ticks[title(2)], true);
  assert.equal(Object.values(ticks).filter((x) => x).length, 2);
  await scrollTo(page, 1);
  assert.ok(await card(page, title(TOTAL - 1)).locator('input[type=checkbox]').isChecked());

  // Unticking a card that came back counts down as well.
  await scrollTo(page, 0);
  await card(page, title(2)).locator('input[type=checkbox]').uncheck();
  assert.equal(await page.locator('#sel-count').textContent(), '2 selected');
});

test('the progress poll and the reload after a download keep the scroll position', async (t) => {
  const ytdlp = fakeYtDlp(t, {lines: ['[download]  10.0% of 1.00MiB'], gate: true, finalLine: '[download] 100%'});
  const {page, requests} = await setUp(t, ytdlp);
  await scrollTo(page, 0.5);
  const before = await drawn(page);
  const shown = (d) => d.cards.map((c) => c.title);

  // Polls with no job: nothing moves.
  const polls = count(requests, 'GET', '/api/progress');
  await until(() => count(requests, 'GET', '/api/progress') >= polls + 2, 'two polls');
  let d = await drawn(page);
  assert.equal(d.scrollTop, before.scrollTop);
  assert.deepEqual(shown(d), shown(before));

  // A running job adds its row under the card area; the view keeps its place.
  await page.locator('#url').fill('https://www.youtube.com/watch?v=abc');
  await page.locator('#download').click();
  await page.locator('#jobs .job .badge', {hasText: 'running'}).waitFor();
  d = await drawn(page);
  assert.equal(d.scrollTop, before.scrollTop);
  assertPlaced(d);

  // The job ends: one library reload, and the same cards at the same place.
  const loads = count(requests, 'GET', '/api/library');
  ytdlp.release();
  await until(() => count(requests, 'GET', '/api/library') === loads + 1, 'the reload');
  await page.locator('#jobs .job .badge', {hasText: 'done'}).waitFor();
  await sleep(300);
  d = await drawn(page);
  assert.equal(d.scrollTop, before.scrollTop);
  assert.equal(d.cards[0].title, before.cards[0].title);
  assertPlaced(d);
});

test('the first redraw of a large library shows the same cards as the full title order', async (t) => {
  // Ties and titles that differ only in case or accents, beyond the first redraw's share.
  const variants = ['Video', 'video', 'Vidéo', 'VIDEO', 'Video', 'vidéo'];
  const files = [];
  for (let i = 0; i < 900; i++) {
    const name = `${variants[i % variants.length]} ${String(Math.floor(i / 12)).padStart(3, '0')}`;
    files.push(...video(i % 2 ? 'A' : 'B', name, `id${i}`, {info: {duration: i}}));
  }
  const work = tempDir(t, 'qf-page-');
  writeLibrary(work, {files});
  const server = await startServer(t, work);
  const {page} = await openPage(t);
  await loadPage(page, server.base);

  // The cards as drawn by the redraw itself, before anything later in the task queue runs.
  const firstRedraw = await page.evaluate(() => new Promise((resolve) => {
    const cards = () => [...document.querySelectorAll('#grid .card')].map((c) => c.textContent);
    new MutationObserver((_, observer) => {
      observer.disconnect();
      resolve(cards());
    }).observe(document.getElementById('status'), {childList: true, characterData: true, subtree: true});
    document.getElementById('rescan').click();
  }));
  await scrollTo(page, 0.5);
  await scrollTo(page, 0);
  const later = await page.locator('#grid .card').allTextContents();
  assert.ok(firstRedraw.length > 20);
  assert.deepEqual(firstRedraw, later);
  // Ties keep the library order: the four "Video 000" come as the server lists them.
  const listed = (await server.api('GET', '/api/library')).json().channels.flatMap(
      (ch) => [...ch.videos, ...ch.playlists.flatMap((p) => p.videos)]);
  const ties = listed.filter((v) => v.title === 'Video 000').map((v) => `0:${String(v.duration_secs).padStart(2, '0')}`);
  assert.equal(ties.length, 4);
  assert.deepEqual(firstRedraw.filter((text) => text.startsWith('Video 000')).map((text) => text.match(/\d+:\d\d/)[0]),
                   ties);
});

// The card area's scroll offset, and the box of the card titled `name` relative to the window.
const placeOf = (page, name) => page.evaluate((name) => {
  const content = document.getElementById('content');
  const node = [...document.querySelectorAll('#grid .card')].find((c) => c.querySelector('.card-title').textContent.trim() === name);
  const r = node && node.getBoundingClientRect();
  const focused = document.activeElement && document.activeElement.closest('.card');
  return {scrollTop: content.scrollTop, top: r ? r.top : null, left: r ? r.left : null,
          focusedTitle: focused ? focused.querySelector('.card-title').textContent.trim() : null};
}, name);

test('at 3,000 videos a toggle and the reloads after it keep the card in place; a new view starts at the top', async (t) => {
  const big = 3000;
  const files = [];
  for (let i = 0; i < big; i++) {
    const dir = i < 1500 ? 'Big' : i < 2500 ? 'Small' : 'Small/List';
    files.push(...video(dir, title(i), `v${i}`, {size: 1024 * (i + 1), info: {duration: i}}));
  }
  const work = tempDir(t, 'qf-page-');
  writeLibrary(work, {files});
  const ytdlp = fakeYtDlp(t, {lines: ['[download]  10.0% of 1.00MiB'], gate: true, finalLine: '[download] 100%'});
  const server = await startServer(t, work, {bin: ytdlp.bin});
  const {page, requests} = await openPage(t);
  await loadPage(page, server.base);
  await scrollTo(page, 0.5);

  // A card in the middle of the view, so that any jump takes it elsewhere or off the screen.
  const d = await drawn(page);
  const visible = d.cards.filter((c) => c.top >= d.viewTop && c.top + c.height <= d.viewTop + d.clientHeight);
  const target = visible[Math.floor(visible.length / 2)].title;
  const before = await placeOf(page, target);
  const loads = () => count(requests, 'GET', '/api/library');

  let n = loads();
  await card(page, target).locator('button').click();
  await until(() => loads() === n + 1, 'the reload after the toggle');
  await card(page, target).locator('button', {hasText: '✓ Watched'}).waitFor();
  await sleep(100);
  assert.deepEqual(await placeOf(page, target), {...before, focusedTitle: target},
                   'the card stays and its button keeps the focus');

  // A download that ends reloads the library again while the button still has the focus.
  await page.locator('#url').fill('https://www.youtube.com/watch?v=abc');
  await page.locator('#download').click();
  await page.locator('#jobs .job .badge', {hasText: 'running'}).waitFor();
  await card(page, target).locator('button').focus();
  n = loads();
  ytdlp.release();
  await until(() => loads() === n + 1, 'the reload after the download');
  await page.locator('#jobs .job .badge', {hasText: 'done'}).waitFor();
  await sleep(700);
  const after = await placeOf(page, target);
  assert.equal(after.scrollTop, before.scrollTop);
  assert.equal(after.top, before.top, 'the job row only shortens the card area below the card');
  assert.equal(after.focusedTitle, target);

  // Select mode (its box sits above the cards) and the first tick leave every card where it was.
  await scrollTo(page, 0);
  const boxes = async () => (await drawn(page)).cards.map((c) => [c.title, c.top, c.left]);
  const unticked = await boxes();
  await page.locator('#select-mode').check();
  assert.deepEqual(await boxes(), unticked);
  await card(page, title(1)).locator('input[type=checkbox]').check();
  assert.deepEqual(await boxes(), unticked);
  await page.locator('#select-mode').uncheck();

  // A change of filter, sort or view starts the new list at the top, with the toolbar in sight.
  const changes = [
    ['filter', () => page.locator('#filter').fill('video 1')],
    ['filter cleared', () => page.locator('#filter').fill('')],
    ['sort', () => page.locator('#sort').selectOption('size-desc')],
    ['channel', () => page.locator('#sidebar .ch', {hasText: 'Small'}).click()],
    ['playlist', () => page.locator('#sidebar .pl', {hasText: 'List'}).click()],
    ['all', () => page.locator('#sidebar .ch', {hasText: '⊞ All'}).click()],
  ];
  for (const [what, change] of changes) {
    await scrollTo(page, 0.5);
    assert.ok((await drawn(page)).scrollTop > 1000, `scrolled before the ${what} change`);
    await change();
    const now = await drawn(page);
    assert.equal(now.scrollTop, 0, `the ${what} change scrolls to the top`);
    assert.ok(await page.locator('#select-mode').isVisible());
    assert.ok(Math.abs(now.cards[0].top - now.gridTop) < 1, `the ${what} change draws the first row`);
  }
});
