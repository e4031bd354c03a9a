// Downloads from the footer: the job rows of the progress poll, the library
// reload when the last job ends, and the texts of refused and failed requests.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {count, fakeYtDlp, loadPage, openPage, screenshotPath, sleep, startServer, tempDir, until, video, waitText, writeLibrary} from './harness.mjs';

const PROGRESS = '[download]  42.5% of 10.00MiB at 1.2MiB/s';
const DONE = '[download] 100% of 10.00MiB in 00:00:01';

async function setUp(t, ytdlpOptions) {
  const work = tempDir(t, 'qf-page-');
  writeLibrary(work, {
    files: [
      ...video('Chan', 'First Video', 'aaa', {size: 5 * 1048576, info: {duration: 61}}),
      ...video(
          'Chan', 'Live Stream Replay', 'ccc', {size: 900 * 1048576, info: {duration: 7265}, liveChat: true}),
      ...video('Chan', 'Missing Media', 'ddd', {noFile: true}),
      ...video('Chan/Playlist', 'Second Video', 'bbb', {size: 2 * 1073741824, info: {duration: 4000}}),
      ...video('Another Channel', 'Cooking Basics', 'fff', {size: 350 * 1048576, info: {duration: 1500}}),
      ...video('Another Channel', 'Short', 'eee', {size: 12 * 1048576, info: {duration: 45}}),
    ],
  });
  const ytdlp = fakeYtDlp(t, ytdlpOptions);
  const server = await startServer(t, work, {bin: ytdlp.bin});
  assert.equal((await server.api('POST', '/api/watched/aaa')).text, 'watched');
  const browser = await openPage(t);
  await loadPage(browser.page, server.base);
  return {work, server, ytdlp, ...browser};
}

// The first job row as shown, read in one go since every poll redraws the rows.
const firstRow = (page) => page.evaluate(() => {
  const row = document.querySelector('#jobs .job');
  if (!row) return null;
  const part = (selector) => row.querySelector(selector);
  const bar = part('.bar');
  return {
    badge: part('.badge').textContent,
    badgeColour: getComputedStyle(part('.badge')).color,
    text: part('.job-text').textContent,
    bar: bar && {
      width: part('.bar-fill').style.width,
      colour: getComputedStyle(part('.bar-fill')).backgroundColor,
      height: bar.getBoundingClientRect().height,
    },
    last: part('.job-last').textContent,
  };
});

test('a download from the footer: badge, bar, last line, then one library reload', async (t) => {
  const {page, server, ytdlp, requests} =
      await setUp(t, {lines: ['[youtube] abc: Downloading webpage', PROGRESS], gate: true, finalLine: DONE});
  const url = 'https://www.youtube.com/watch?v=abc';
  const field = page.locator('#url');

  await field.fill(`  ${url}\t`);
  const answered = page.waitForResponse((r) => r.url().endsWith('/api/download'));
  await page.locator('#download').click();
  assert.equal((await answered).status(), 202);
  await waitText(page.locator('#status'), 'Download started…');
  assert.equal(await field.inputValue(), '');
  const sent = requests.filter((r) => r.method === 'POST' && r.url.endsWith('/api/download'));
  assert.equal(sent.length, 1);

  // The running row: badge, "label — url", the bar at the reported fraction and the last line.
  const row = page.locator('#jobs .job');
  await row.locator('.job-last', {hasText: PROGRESS}).waitFor();
  const [job] = (await server.api('GET', '/api/progress')).json().jobs;
  assert.equal(job.url, url, 'the server got the trimmed address');
  assert.deepEqual(await firstRow(page), {
    badge: 'running',
    badgeColour: 'rgb(250, 204, 21)',
    text: `${job.label} — ${url}`,
    bar: {width: '42.5%', colour: 'rgb(233, 69, 96)', height: 5},
    last: PROGRESS,
  });
  assert.ok(ytdlp.calls()[0].includes(url));

  await page.screenshot({path: screenshotPath()});

  // While the job runs the page does not reload the library.
  const before = count(requests, 'GET', '/api/library');
  await sleep(1300);
  assert.equal(count(requests, 'GET', '/api/library'), before);

  ytdlp.release();
  await row.locator('.badge', {hasText: 'done'}).waitFor();
  assert.deepEqual(await firstRow(page), {
    badge: 'done',
    badgeColour: 'rgb(74, 222, 128)',
    text: `${job.label} — ${url}`,
    bar: null,
    last: DONE,
  });
  await until(() => count(requests, 'GET', '/api/library') === before + 1, 'the library reload');
  // Later polls without running jobs do not reload it again.
  const polls = count(requests, 'GET', '/api/progress');
  await until(() => count(requests, 'GET', '/api/progress') >= polls + 3, 'three more polls');
  assert.equal(count(requests, 'GET', '/api/library'), before + 1);
});

test('the Enter key starts a download; a failed job shows its badge', async (t) => {
  const {page, server} = await setUp(t, {lines: [PROGRESS], stderr: 'ERROR: no such video', exitCode: 1});
  const field = page.locator('#url');
  await field.fill('https://youtu.be/broken');
  const answered = page.waitForResponse((r) => r.url().endsWith('/api/download'));
  await field.press('Enter');
  assert.equal((await answered).status(), 202);
  assert.equal(await field.inputValue(), '');
  await waitText(page.locator('#status'), 'Download started…');

  const row = page.locator('#jobs .job');
  await row.locator('.badge', {hasText: 'failed'}).waitFor();
  const [job] = (await server.api('GET', '/api/progress')).json().jobs;
  assert.equal(job.state, 'failed');
  // The error line may still arrive after the final state: wait for the row to settle.
  await sleep(700);
  const [settled] = (await server.api('GET', '/api/progress')).json().jobs;
  await until(async () => (await firstRow(page)).last === settled.last_line, 'the last line');
  assert.deepEqual(await firstRow(page), {
    badge: 'failed',
    badgeColour: 'rgb(248, 113, 113)',
    text: `${job.label} — https://youtu.be/broken`,
    bar: null,
    last: settled.last_line,
  });
});

test('empty addresses: blanks send nothing, one the server finds empty is refused', async (t) => {
  const {page, requests, server} = await setUp(t, {});
  const field = page.locator('#url');
  const sent = () => requests.filter((r) => r.method === 'POST' && r.url.endsWith('/api/download')).length;

  await field.fill('   \t ');
  await page.locator('#download').click();
  await field.press('Enter');
  await sleep(300);
  assert.equal(sent(), 0);
  assert.equal(await page.locator('#status').textContent(), '6 videos');
  assert.equal(await field.inputValue(), '   \t ');

  // U+0085 is Unicode white space that the page's own trim keeps.
  await field.fill('\u0085');
  const answered = page.waitForResponse((r) => r.url().endsWith('/api/download'));
  await page.locator('#download').click();
  assert.equal((await answered).status(), 400);
  await until(
      async () => (await page.locator('#status').textContent()) === 'Error: empty URL', 'the refusal text');
  assert.equal(await field.inputValue(), '\u0085', 'the field keeps its text');
  assert.deepEqual((await server.api('GET', '/api/progress')).json().jobs, []);
});

test('failure texts: an answer without a body, and a server that has gone', async (t) => {
  const {page, server} = await setUp(t, {lines: [PROGRESS]});
  const status = page.locator('#status');

  // A refusal without a body gives "Error: " alone.
  await page.route('**/api/rescan', (route) => route.fulfill({status: 500, body: ''}));
  await page.locator('#rescan').click();
  await until(async () => (await status.textContent()) === 'Error: ', 'the bare error text');
  await page.unroute('**/api/rescan');

  // A download leaves a row; with the server gone the poll fails silently and the row stays.
  await page.locator('#url').fill('https://www.youtube.com/watch?v=keep');
  await page.locator('#download').click();
  await page.locator('#jobs .job .badge', {hasText: 'done'}).waitFor();
  server.stop();
  await server.exited();

  await page.locator('#rescan').click();
  const text = await until(async () => {
    const t = await status.textContent();
    return t.startsWith('Error: ') && t.length > 'Error: '.length && t;
  }, 'the network error text');
  assert.notEqual(text, 'Error: ');
  await page.locator('#url').fill('https://www.youtube.com/watch?v=lost');
  await page.locator('#download').click();
  await sleep(1300);
  assert.ok((await status.textContent()).startsWith('Error: '));
  assert.equal(await page.locator('#url').inputValue(), 'https://www.youtube.com/watch?v=lost');
  assert.equal(await page.locator('#jobs .job').count(), 1);
  assert.equal(await page.locator('#grid .card').count(), 6, 'the grid stays as it was');
});
