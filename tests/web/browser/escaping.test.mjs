// Names, titles, ids, addresses and log lines that look like markup, script or
// URL syntax are shown literally, stay clickable, and reach the server intact.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {card, cardTitles, fakeYtDlp, loadPage, openPage, sidebarTexts, startServer, tempDir, until, video, writeLibrary} from './harness.mjs';

// File names cannot hold "/", so the closing tags only appear where the server sends free text.
const CHANNEL = `Tom & Jerry's "<Best>" <img src=x onerror="window.__pwned=1">`;
const PLAYLIST = `<script>window.__pwned=2 & 'apos' "quote" &amp;`;
const TITLE = `<b>Bold<b> "Q" & 'A' <img src=x onerror=window.__pwned=3>`;
const ID = `a&b'"<c>?#%20x`;
const CHANNEL_URL = `https://www.youtube.com/@x?a=1&b="2"'<3>`;
const LOG_LINE = `<script>window.__pwned=4</script> & "q" 'a' <b>bold</b> &lt;`;
const ADDRESS = `https://www.youtube.com/watch?v=<script>window.__pwned=5</script>&x="'"`;

async function setUp(t) {
  const work = tempDir(t, 'qf-page-');
  writeLibrary(work, {
    files: [
      ...video(CHANNEL, TITLE, ID, {size: 4096, info: {duration: 10, channel_url: CHANNEL_URL}}),
      ...video(`${CHANNEL}/${PLAYLIST}`, 'In The Playlist', 'pl1'),
    ],
  });
  const ytdlp = fakeYtDlp(t, {lines: [LOG_LINE]});
  const server = await startServer(t, work, {bin: ytdlp.bin});
  const browser = await openPage(t);
  await loadPage(browser.page, server.base);
  return {server, ytdlp, ...browser};
}

const injected = (page) => page.evaluate(
    () => ({
      pwned: window.__pwned ?? null,
      elements: document
                    .querySelectorAll(
                        '#sidebar img, #sidebar script, #sidebar b, #grid img, #grid script, #grid b, ' +
                        '#jobs img, #jobs script, #jobs b')
                    .length,
    }));

test('markup in names, titles and ids is shown as text and stays clickable', async (t) => {
  const {page, server, errors} = await setUp(t);

  assert.deepEqual(await sidebarTexts(page), ['Library', '⊞ All (2)', `${CHANNEL} (2 · 5 KB)`]);
  assert.deepEqual(await cardTitles(page), [TITLE, 'In The Playlist']);
  assert.equal(await card(page, TITLE).locator('.card-meta').textContent(), `${CHANNEL} · 0:10 · 4 KB`);

  // The names reach the click actions as received.
  await page.locator('#sidebar .ch').nth(1).click();
  assert.deepEqual(await sidebarTexts(page), [
    'Library',
    '⊞ All (2)',
    `${CHANNEL} (2 · 5 KB)`,
    `└ ${PLAYLIST} (1)`,
    '⬇ Check for new videos',
  ]);
  assert.deepEqual(await page.locator('#sidebar .active').allTextContents(), [`${CHANNEL} (2 · 5 KB)`]);
  assert.equal(await card(page, TITLE).locator('.card-meta').textContent(), '0:10 · 4 KB');
  await page.locator('#sidebar .pl').click();
  assert.deepEqual(await cardTitles(page), ['In The Playlist']);
  assert.deepEqual(await page.locator('#sidebar .active').allTextContents(), [`└ ${PLAYLIST} (1)`]);

  // Filtering by markup characters finds the title.
  await page.locator('#sidebar .ch').first().click();
  await page.locator('#filter').fill(`"q" & 'a' <img`);
  assert.deepEqual(await cardTitles(page), [TITLE]);
  await page.locator('#filter').fill('');

  // The id travels percent-encoded: "?", "#" and "%20" reach the server unchanged.
  const answered = page.waitForResponse((r) => r.url().includes('/api/watched/'));
  await card(page, TITLE).locator('button').click();
  assert.equal(await (await answered).text(), 'watched');
  await card(page, TITLE).locator('button', {hasText: '✓ Watched'}).waitFor();
  const videos = (await server.api('GET', '/api/library')).json().channels[0].videos;
  assert.deepEqual(videos.map((v) => [v.id, v.watched]), [[ID, true]]);
  await loadPage(page, server.base);
  assert.equal(await card(page, TITLE).locator('button').textContent(), '✓ Watched');

  // Select mode keeps the raw id in the selection as well.
  await page.locator('#select-mode').check();
  await card(page, TITLE).locator('input[type=checkbox]').check();
  const bulk = page.waitForResponse((r) => r.url().endsWith('/api/library'));
  await page.locator('#bulk-unwatched').click();
  await bulk;
  await card(page, TITLE).locator('button', {hasText: '○ Watch'}).waitFor();

  assert.deepEqual(await injected(page), {pwned: null, elements: 0});
  assert.deepEqual(errors, []);
});

test('a channel address and log lines with markup pass through literally', async (t) => {
  const {page, server, ytdlp, errors} = await setUp(t);

  await page.locator('#sidebar .ch').nth(1).click();
  await page.locator('#sidebar .check').click();
  await until(
      async () => (await page.locator('#status').textContent()) === 'Checking for new videos…', 'the check');
  await page.locator('#url').fill(ADDRESS);
  await page.locator('#url').press('Enter');
  await until(
      async () => (await page.locator('#status').textContent()) === 'Download started…', 'the download');

  await until(
      async () => (await page.locator('#jobs .job .badge', {hasText: 'done'}).count()) === 2, 'both jobs');
  const jobs = (await server.api('GET', '/api/progress')).json().jobs;
  assert.deepEqual(jobs.map((j) => j.url), [CHANNEL_URL, ADDRESS]);
  const rows =
      await page.locator('#jobs .job')
          .evaluateAll(
              (rs) => rs.map(
                  (r) =>
                      [r.querySelector('.job-text').textContent, r.querySelector('.job-last').textContent]));
  assert.deepEqual(rows, jobs.map((j) => [`${j.label} — ${j.url}`, j.last_line]));
  assert.ok(rows.every(([, last]) => last === LOG_LINE), 'the log line is shown as text');
  assert.deepEqual(
      ytdlp.calls().map((args) => args.includes(CHANNEL_URL) || args.includes(ADDRESS)), [true, true]);

  assert.deepEqual(await injected(page), {pwned: null, elements: 0});
  assert.deepEqual(errors, []);
});
