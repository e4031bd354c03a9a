// Watched marks from the page: one card's toggle, select mode with its count
// and bulk buttons, rescans, and a database that refuses the change.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {card, cardTitles, count, loadPage, openPage, sleep, startServer, tempDir, until, video, writeLibrary} from './harness.mjs';

function fixture() {
  return {
    files: [
      ...video('Chan', 'Watched One', 'w1'),
      ...video('Chan', 'Watched Two', 'w2'),
      ...video('Chan', 'Unwatched One', 'u1'),
      ...video('Chan', 'Unwatched Two', 'u2'),
      ...video('Other', 'Elsewhere', 'x1'),
    ],
  };
}

async function setUp(t, {prewatched = []} = {}) {
  const work = tempDir(t, 'qf-page-');
  const root = writeLibrary(work, fixture());
  const server = await startServer(t, work);
  for (const id of prewatched) assert.equal((await server.api('POST', `/api/watched/${id}`)).text, 'watched');
  const browser = await openPage(t);
  await loadPage(browser.page, server.base);
  return {work, root, server, ...browser};
}

// Ids the server holds as watched, from the library it serves.
async function watchedIds(server) {
  const ids = [];
  for (const ch of (await server.api('GET', '/api/library')).json().channels) {
    for (const v of [...ch.videos, ...ch.playlists.flatMap((p) => p.videos)])
      if (v.watched) ids.push(v.id);
  }
  return ids.sort();
}

const libraryLoaded = (page) => page.waitForResponse((r) => r.url().endsWith('/api/library'));
const toggles = (requests) => requests.filter((r) => r.method === 'POST' && r.url.includes('/api/watched/'))
                                  .map((r) => decodeURIComponent(r.url.split('/api/watched/')[1]));

async function tick(page, title) { await card(page, title).locator('input[type=checkbox]').check(); }

test('a watched toggle survives a page reload and a restart', async (t) => {
  const {page, work, server} = await setUp(t);
  const target = () => card(page, 'Unwatched One');

  assert.equal(await target().locator('button').textContent(), '○ Watch');
  assert.equal(await target().evaluate((e) => getComputedStyle(e).opacity), '1');
  let loaded = libraryLoaded(page);
  await target().locator('button').click();
  await loaded;
  await target().locator('button', {hasText: '✓ Watched'}).waitFor();
  assert.equal(await target().evaluate((e) => getComputedStyle(e).opacity), '0.5');
  assert.deepEqual(await watchedIds(server), ['u1']);

  await loadPage(page, server.base);
  assert.equal(await target().locator('button').textContent(), '✓ Watched');

  // The mark lives in the database file, so a new server process shows it too.
  server.stop();
  await server.exited();
  const again = await startServer(t, work);
  await loadPage(page, again.base);
  assert.equal(await target().locator('button').textContent(), '✓ Watched');

  loaded = libraryLoaded(page);
  await target().locator('button').click();
  await loaded;
  await target().locator('button', {hasText: '○ Watch'}).waitFor();
  assert.deepEqual(await watchedIds(again), []);
});

test('select mode, the count and the bulk buttons', async (t) => {
  const {page, server, requests} = await setUp(t, {prewatched: ['w1', 'w2']});
  const selCount = page.locator('#sel-count');

  assert.equal(await page.locator('#grid input[type=checkbox]').count(), 0);
  await page.locator('#select-mode').check();
  assert.ok(await page.locator('#bulk-watched').isVisible());
  assert.equal(await page.locator('#bulk-watched').textContent(), '✓ Mark watched');
  assert.equal(await page.locator('#bulk-unwatched').textContent(), '○ Unwatch');
  assert.equal(await selCount.textContent(), '0 selected');
  assert.equal(await page.locator('#grid input[type=checkbox]').count(), 5);
  assert.deepEqual((await cardTitles(page))[0], ' Elsewhere');

  await tick(page, 'Watched One');
  await tick(page, 'Watched Two');
  await tick(page, 'Unwatched One');
  assert.equal(await selCount.textContent(), '3 selected');
  await card(page, 'Watched Two').locator('input[type=checkbox]').uncheck();
  assert.equal(await selCount.textContent(), '2 selected');
  await tick(page, 'Watched Two');

  // "Mark watched" toggles only the selected videos that are not watched yet.
  let loaded = libraryLoaded(page);
  await page.locator('#bulk-watched').click();
  await loaded;
  assert.deepEqual(toggles(requests), ['u1']);
  assert.deepEqual(await watchedIds(server), ['u1', 'w1', 'w2']);
  assert.equal(await selCount.textContent(), '0 selected');
  await until(async () => (await page.locator('#grid input:checked').count()) === 0, 'the boxes to clear');
  assert.ok(await page.locator('#select-mode').isChecked(), 'select mode stays on');

  // "Unwatch" toggles only the selected videos that are watched.
  await tick(page, 'Watched One');
  await tick(page, 'Unwatched Two');
  loaded = libraryLoaded(page);
  await page.locator('#bulk-unwatched').click();
  await loaded;
  assert.deepEqual(toggles(requests), ['u1', 'w1']);
  assert.deepEqual(await watchedIds(server), ['u1', 'w2']);
  await card(page, 'Watched One').locator('button', {hasText: '○ Watch'}).waitFor();

  // Nothing to send: the selection is emptied and the library reloaded all the same.
  for (const [button, title] of [
           ['#bulk-unwatched', 'Unwatched Two'], ['#bulk-watched', 'Watched Two'], ['#bulk-watched', null]]) {
    if (title) await tick(page, title);
    const loads = count(requests, 'GET', '/api/library');
    loaded = libraryLoaded(page);
    await page.locator(button).click();
    await loaded;
    assert.equal(count(requests, 'GET', '/api/library'), loads + 1);
    assert.equal(await selCount.textContent(), '0 selected');
  }
  assert.deepEqual(toggles(requests), ['u1', 'w1']);

  // A selected video hidden by the filter still belongs to the selection.
  await tick(page, 'Watched Two');
  await page.locator('#filter').fill('elsewhere');
  assert.equal(await selCount.textContent(), '1 selected');
  loaded = libraryLoaded(page);
  await page.locator('#bulk-unwatched').click();
  await loaded;
  assert.deepEqual(await watchedIds(server), ['u1']);
  await page.locator('#filter').fill('');

  // A view change in the sidebar and each switch of select mode empty the selection.
  await tick(page, 'Elsewhere');
  await page.locator('#sidebar .ch', {hasText: 'Other'}).click();
  assert.equal(await selCount.textContent(), '0 selected');
  assert.equal(await page.locator('#grid input:checked').count(), 0);
  await tick(page, 'Elsewhere');
  await page.locator('#select-mode').uncheck();
  assert.equal(await page.locator('#bulk-watched').isVisible(), false);
  assert.equal(await selCount.isVisible(), false);
  assert.equal(await page.locator('#grid input[type=checkbox]').count(), 0);
  await page.locator('#select-mode').check();
  assert.equal(await selCount.textContent(), '0 selected');
  assert.equal(await page.locator('#grid input:checked').count(), 0);
});

test('rescan picks up a new file', async (t) => {
  const {page, root, requests} = await setUp(t);
  fs.writeFileSync(path.join(root, 'Chan', 'New Arrival [new1].mkv'), '');
  fs.truncateSync(path.join(root, 'Chan', 'New Arrival [new1].mkv'), 3 * 1048576);
  await sleep(700);
  assert.equal(await card(page, 'New Arrival').count(), 0, 'nothing changes before the rescan');

  const loaded = libraryLoaded(page);
  await page.locator('#rescan').click();
  await loaded;
  await card(page, 'New Arrival').waitFor();
  assert.equal(await card(page, 'New Arrival').locator('.card-meta').textContent(), 'Chan · 3 MB');
  assert.equal(await page.locator('#status').textContent(), '6 videos');
  assert.equal(count(requests, 'POST', '/api/rescan'), 1);
  assert.ok((await page.locator('#sidebar').textContent()).includes('Chan (5 · 3 MB)'));

  // A rescan that loses the active channel leaves the view pointing at it.
  await page.locator('#sidebar .ch', {hasText: 'Other'}).click();
  fs.rmSync(path.join(root, 'Other'), {recursive: true});
  const again = libraryLoaded(page);
  await page.locator('#rescan').click();
  await again;
  await page.locator('#grid .empty').waitFor();
  assert.equal(await page.locator('#grid').textContent(), 'Nothing here.');
  assert.equal(await page.locator('#status').textContent(), '0 videos');
  assert.equal(await page.locator('#sidebar .active').count(), 0);
  await page.locator('#sidebar .ch', {hasText: 'All'}).click();
  assert.equal(await page.locator('#status').textContent(), '5 videos');
});

test(
    'a database that refuses the change: the toggle shows the error, the bulk action stops silently',
    async (t) => {
      const {page, root, server, requests} = await setUp(t);
      // A folder where the database file belongs cannot be opened, even by root.
      const db = path.join(root, 'quillfern.db');
      fs.rmSync(db, {force: true});
      fs.mkdirSync(db);

      const answered = page.waitForResponse((r) => r.url().includes('/api/watched/'));
      await card(page, 'Unwatched One').locator('button').click();
      const response = await answered;
      assert.equal(response.status(), 500);
      const message = await response.text();
      assert.ok(message.length > 0);
      await until(
          async () => (await page.locator('#status').textContent()) === `Error: ${message}`,
          'the error text');
      assert.equal(await card(page, 'Unwatched One').locator('button').textContent(), '○ Watch');

      const loads = count(requests, 'GET', '/api/library');
      await page.locator('#select-mode').check();
      await tick(page, 'Unwatched One');
      await tick(page, 'Unwatched Two');
      const failed = page.waitForResponse((r) => r.url().includes('/api/watched/'));
      await page.locator('#bulk-watched').click();
      await failed;
      await sleep(300);
      assert.equal(await page.locator('#sel-count').textContent(), '2 selected', 'the selection stays');
      assert.equal(await page.locator('#grid input:checked').count(), 2);
      assert.equal(count(requests, 'GET', '/api/library'), loads, 'no reload');
      assert.equal(await page.locator('#status').textContent(), '5 videos', 'no message');
      assert.deepEqual(await watchedIds(server), []);
    });
