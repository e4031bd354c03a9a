// The page over a library: its fixed regions, the sidebar, navigation, the
// channel check, the card texts, the filter and the sort orders.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {cardMetas, cardTitles, count, fakeYtDlp, loadPage, openPage, sidebarTexts, startServer, tempDir, until, video, waitText, writeLibrary} from './harness.mjs';

const ALPHA_URL = 'https://www.youtube.com/@alpha';
// The sidebar of the fixture library with no channel opened.
const FIXTURE_SIDEBAR = [
  'Library',
  '⊞ All (8)',
  'Alpha (6 · 2.5 GB)',
  'Bare (0)',
  'Empty Sizes (1)',
  'Gamma (1 · 5 KB)',
];

const alphaInfo = (duration) =>
    ({duration, channel: 'Alpha', channel_url: ALPHA_URL, channel_follower_count: 1200});

// Alpha's sizes add up to 2685405182 bytes (2.5 GB); each edge of the size and
// duration texts sits on one video.
function fixture() {
  return {
    folders: ['Bare'],
    files: [
      ...video('Alpha', 'Short Clip', 's1', {size: 1048575, info: alphaInfo(59.9)}),
      ...video('Alpha', 'Hour Long', 'h1', {size: 1073741823, info: alphaInfo(3600)}),
      ...video('Alpha', 'Mid Length', 'm1', {size: 1610612736, info: alphaInfo(3725), liveChat: true}),
      ...video('Alpha', 'Tiny', 't0', {size: 0}),
      ...video('Alpha', 'Only Subs', 'n1', {noFile: true}),
      ...video('Alpha/Season 1', 'Episode 1', 'e1', {size: 2048, info: {duration: 125}}),
      ...video('Empty Sizes', 'Nofile', 'z1', {noFile: true}),
      ...video('Gamma', 'Mixed Case', 'AbCxYz', {size: 5000, info: {duration: 30}}),
    ],
  };
}

async function setUp(t, library, ytdlp) {
  const work = tempDir(t, 'qf-page-');
  if (library) writeLibrary(work, library);
  const server = await startServer(t, work, {bin: ytdlp && ytdlp.bin});
  const browser = await openPage(t);
  await loadPage(browser.page, server.base);
  return {work, server, ...browser};
}

test('an empty library shows the fixed regions and "Nothing here."', async (t) => {
  const {page, requests, errors} = await setUp(t, null);

  assert.equal(await page.title(), 'quillfern');
  assert.equal(await page.locator('html').getAttribute('lang'), 'en');
  assert.equal(await page.locator('header h1').textContent(), 'quillfern');
  assert.equal(await page.locator('#filter').getAttribute('placeholder'), 'Filter…');
  assert.equal(await page.locator('#filter').getAttribute('type'), 'search');
  assert.equal(await page.locator('#url').getAttribute('placeholder'), 'YouTube URL to download…');
  assert.equal(await page.locator('#rescan').textContent(), '⟳ Rescan');
  assert.equal(await page.locator('#download').textContent(), '⬇ Download');
  const options =
      await page.locator('#sort option').evaluateAll((os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, [
    ['title', 'Title'],
    ['dur-asc', 'Shortest'],
    ['dur-desc', 'Longest'],
    ['size-asc', 'Smallest'],
    ['size-desc', 'Largest'],
  ]);
  assert.equal(await page.locator('#sort').inputValue(), 'title');

  assert.deepEqual(await sidebarTexts(page), ['Library', '⊞ All (0)']);
  assert.deepEqual(await page.locator('#sidebar .active').allTextContents(), ['⊞ All (0)']);
  assert.equal(await page.locator('#grid').textContent(), 'Nothing here.');
  assert.equal(await page.locator('#status').textContent(), '0 videos');

  // Select mode starts off: no bulk buttons and no count.
  assert.equal(await page.locator('#select-mode').isChecked(), false);
  assert.equal(await page.locator('#bulk-watched').isVisible(), false);
  assert.equal(await page.locator('#sel-count').isVisible(), false);

  // The jobs area holds no row and shrinks to its top line.
  assert.equal(await page.locator('#jobs > *').count(), 0);
  assert.equal((await page.locator('#jobs').boundingBox()).height, 1);

  const style = await page.evaluate(() => {
    const root = getComputedStyle(document.documentElement);
    const names = ['--bg', '--panel', '--card', '--accent', '--text', '--muted', '--border'];
    const body = getComputedStyle(document.body);
    const sidebar = document.getElementById('sidebar');
    return {
      vars: names.map((n) => root.getPropertyValue(n).trim()),
      font: [body.fontSize, body.lineHeight, body.backgroundColor, body.color],
      sidebarWidth: sidebar.getBoundingClientRect().width,
      scrolls: document.documentElement.scrollHeight <= window.innerHeight,
    };
  });
  assert.deepEqual(style.vars, ['#1a1a2e', '#16213e', '#0f3460', '#e94560', '#eee', '#999', '#334']);
  assert.deepEqual(style.font, ['14px', '21px', 'rgb(26, 26, 46)', 'rgb(238, 238, 238)']);
  assert.equal(style.sidebarWidth, 210);
  assert.ok(style.scrolls, 'the page itself never scrolls');

  // The progress poll runs every 600 ms from load, with or without jobs.
  await until(() => count(requests, 'GET', '/api/progress') >= 3, 'three progress polls');
  const origin = new URL(page.url()).origin;
  assert.deepEqual(
      requests.filter((r) => new URL(r.url).origin !== origin), [], 'nothing loaded from elsewhere');
  assert.deepEqual(errors, []);
});

test('sidebar counts and size texts, card meta lines', async (t) => {
  const {page} = await setUp(t, fixture());

  assert.deepEqual(await sidebarTexts(page), FIXTURE_SIDEBAR);
  assert.equal(await page.locator('#status').textContent(), '8 videos');

  // All videos: the channel name leads each meta line.
  const titles = await cardTitles(page);
  const metas = await cardMetas(page);
  const metaOf = Object.fromEntries(titles.map((title, i) => [title, metas[i]]));
  assert.deepEqual(metaOf, {
    'Episode 1': 'Alpha · 2:05 · 2 KB',
    'Hour Long': 'Alpha · 1:00:00 · 1024 MB',
    'Mid Length': 'Alpha · 1:02:05 · 1.5 GB · 💬',
    'Mixed Case': 'Gamma · 0:30 · 5 KB',
    'Nofile': 'Empty Sizes · no file',
    'Only Subs': 'Alpha · no file',
    'Short Clip': 'Alpha · 0:59 · 1024 KB',
    'Tiny': 'Alpha · 0 KB',
  });
  const noFile =
      page.locator('#grid .card', {hasText: 'Only Subs'}).locator('.card-meta span', {hasText: 'no file'});
  assert.equal(await noFile.evaluate((e) => getComputedStyle(e).color), 'rgb(248, 113, 113)');

  // Inside its own channel the name is left out.
  await page.locator('#sidebar .ch', {hasText: 'Alpha'}).click();
  assert.equal(
      await page.locator('#grid .card', {hasText: 'Tiny'}).locator('.card-meta').textContent(), '0 KB');
  assert.equal(
      await page.locator('#grid .card', {hasText: 'Only Subs'}).locator('.card-meta').textContent(),
      'no file');
});

test('channel and playlist navigation, and the channel check', async (t) => {
  const ytdlp = fakeYtDlp(t, {lines: ['[youtube:tab] checking']});
  const {page, server, requests} = await setUp(t, fixture(), ytdlp);
  const active = () => page.locator('#sidebar .active').allTextContents();

  await page.locator('#sidebar .ch', {hasText: 'Alpha'}).click();
  assert.deepEqual(await sidebarTexts(page), [
    'Library',
    '⊞ All (8)',
    'Alpha (6 · 2.5 GB)',
    '└ Season 1 (1)',
    '⬇ Check for new videos',
    'Bare (0)',
    'Empty Sizes (1)',
    'Gamma (1 · 5 KB)',
  ]);
  assert.deepEqual(await active(), ['Alpha (6 · 2.5 GB)']);
  // The channel's own videos and its playlists' videos, in the default title order.
  assert.deepEqual(
      await cardTitles(page), ['Episode 1', 'Hour Long', 'Mid Length', 'Only Subs', 'Short Clip', 'Tiny']);
  assert.equal(await page.locator('#status').textContent(), '6 videos');
  const checkColour = await page.locator('#sidebar .check').evaluate((e) => getComputedStyle(e).color);
  assert.equal(checkColour, 'rgb(233, 69, 96)');

  await page.locator('#sidebar .pl', {hasText: 'Season 1'}).click();
  assert.deepEqual(await active(), ['└ Season 1 (1)']);
  assert.deepEqual(await cardTitles(page), ['Episode 1']);
  assert.equal(await page.locator('#status').textContent(), '1 videos');

  // A channel without a channel address has no check entry; an empty one shows nothing.
  await page.locator('#sidebar .ch', {hasText: 'Bare'}).click();
  assert.deepEqual(await sidebarTexts(page), FIXTURE_SIDEBAR);
  assert.equal(await page.locator('#grid').textContent(), 'Nothing here.');
  assert.equal(await page.locator('#status').textContent(), '0 videos');
  await page.locator('#sidebar .ch', {hasText: 'Gamma'}).click();
  assert.equal(await page.locator('#sidebar .check').count(), 0);

  await page.locator('#sidebar .ch', {hasText: 'All'}).click();
  assert.deepEqual(await active(), ['⊞ All (8)']);
  assert.equal(await page.locator('#status').textContent(), '8 videos');

  // The channel check sends the stored channel address as a download.
  await page.locator('#sidebar .ch', {hasText: 'Alpha'}).click();
  const answered = page.waitForResponse((r) => r.url().endsWith('/api/download'));
  await page.locator('#sidebar .check').click();
  assert.equal((await answered).status(), 202);
  await waitText(page.locator('#status'), 'Checking for new videos…');
  assert.equal(count(requests, 'POST', '/api/download'), 1);
  const jobs = (await server.api('GET', '/api/progress')).json().jobs;
  assert.equal(jobs.length, 1);
  assert.equal(jobs[0].url, ALPHA_URL);
  await page.locator('#jobs .job', {hasText: ALPHA_URL}).waitFor();
  await until(() => ytdlp.calls().length === 1, 'yt-dlp to run');
  assert.ok(ytdlp.calls()[0].includes(ALPHA_URL));
});

test('filter by title and id, and the five sort orders', async (t) => {
  const {page} = await setUp(t, fixture());
  const filter = page.locator('#filter');

  const filters = [
    ['clip', ['Short Clip']],
    ['SHORT', ['Short Clip']],
    ['e 1', ['Episode 1']],
    // Ids are compared lower-cased too, so an id typed as shown is found.
    ['AbCxYz', ['Mixed Case']],
    ['bcx', ['Mixed Case']],
    ['s1', ['Short Clip']],
    ['no such video', []],
    ['', ['Episode 1', 'Hour Long', 'Mid Length', 'Mixed Case', 'Nofile', 'Only Subs', 'Short Clip', 'Tiny']],
  ];
  for (const [text, expected] of filters) {
    await filter.fill(text);
    assert.deepEqual(await cardTitles(page), expected, `filter "${text}"`);
    assert.equal(await page.locator('#status').textContent(), `${expected.length} videos`);
  }
  await filter.fill('no such video');
  assert.equal(await page.locator('#grid').textContent(), 'Nothing here.');
  await filter.fill('');

  // Missing durations and sizes count as 0; ties keep the library's order.
  const orders = [
    [
      'dur-asc',
      ['Only Subs', 'Tiny', 'Nofile', 'Mixed Case', 'Short Clip', 'Episode 1', 'Hour Long', 'Mid Length']
    ],
    [
      'dur-desc',
      ['Mid Length', 'Hour Long', 'Episode 1', 'Short Clip', 'Mixed Case', 'Only Subs', 'Tiny', 'Nofile']
    ],
    [
      'size-asc',
      ['Only Subs', 'Tiny', 'Nofile', 'Episode 1', 'Mixed Case', 'Short Clip', 'Hour Long', 'Mid Length']
    ],
    [
      'size-desc',
      ['Mid Length', 'Hour Long', 'Short Clip', 'Mixed Case', 'Episode 1', 'Only Subs', 'Tiny', 'Nofile']
    ],
    [
      'title',
      ['Episode 1', 'Hour Long', 'Mid Length', 'Mixed Case', 'Nofile', 'Only Subs', 'Short Clip', 'Tiny']
    ],
  ];
  for (const [value, expected] of orders) {
    await page.locator('#sort').selectOption(value);
    assert.deepEqual(await cardTitles(page), expected, `sort ${value}`);
  }

  // Filter and sort work together and outlive a library reload.
  await page.locator('#sort').selectOption('dur-desc');
  await filter.fill('l');
  const filtered = ['Mid Length', 'Hour Long', 'Short Clip', 'Only Subs', 'Nofile'];
  assert.deepEqual(await cardTitles(page), filtered);
  const reloaded = page.waitForResponse((r) => r.url().endsWith('/api/library'));
  await page.locator('#rescan').click();
  await reloaded;
  await until(async () => (await page.locator('#status').textContent()) === '5 videos', 'the redraw');
  assert.deepEqual(await cardTitles(page), filtered);
});
