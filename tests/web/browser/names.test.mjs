// Names beside facts: right-to-left names keep the counts, sizes and separators next to
// them in order, and a long name gives way to the facts while its whole text stays in the
// hover text.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {card, fakeYtDlp, loadPage, openPage, screenshotPath, startServer, tempDir, video, writeLibrary} from './harness.mjs';

const ARABIC = 'مطبخ سارة العربي';
const ARABIC_LIST = 'وصفات 2024';
const HEBREW = 'המטבח של שרה';

// Where each of `parts` (substrings of the element's text) is drawn: the leftmost and
// rightmost edge of its glyph boxes.
const drawnAt = (locator, parts) => locator.evaluate((e, parts) => {
  const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  const nodes = [];
  let text = '';
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push([n, text.length]);
    text += n.data;
  }
  const point = (offset) => {
    const [node, start] = nodes.findLast(([, start]) => start <= offset);
    return [node, offset - start];
  };
  return parts.map((part) => {
    const at = text.indexOf(part);
    if (at < 0) throw new Error(`"${part}" is not in "${text}"`);
    const range = document.createRange();
    range.setStart(...point(at));
    range.setEnd(...point(at + part.length));
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    return {part, left: Math.min(...rects.map((r) => r.left)), right: Math.max(...rects.map((r) => r.right))};
  });
}, parts);

function assertLeftToRight(boxes) {
  for (let i = 1; i < boxes.length; i++) {
    assert.ok(boxes[i - 1].right <= boxes[i].left + 0.5,
              `"${boxes[i - 1].part}" (${boxes[i - 1].left}..${boxes[i - 1].right}) is drawn left of ` +
              `"${boxes[i].part}" (${boxes[i].left}..${boxes[i].right})`);
  }
}

test('right-to-left names keep the counts, sizes and separators beside them in order', async (t) => {
  // Two channels of 11 videos and 3 MB each; the Arabic one has four of them in a playlist.
  const files = [];
  for (let i = 0; i < 11; i++) {
    const info = {duration: 65};
    files.push(...video(i < 7 ? ARABIC : `${ARABIC}/${ARABIC_LIST}`, `وصفة رقم ${i}`, `ar${i}`, {size: 286000, info}));
    files.push(...video(HEBREW, `מתכון ${i}`, `he${i}`, {size: 286000, info}));
  }
  const work = tempDir(t, 'qf-page-');
  writeLibrary(work, {files});
  const server = await startServer(t, work);
  const {page, errors} = await openPage(t);
  await loadPage(page, server.base);

  for (const name of [ARABIC, HEBREW]) {
    const entry = page.locator('#sidebar .ch', {hasText: name});
    assert.equal(await entry.textContent(), `${name} (11 · 3 MB)`);
    assertLeftToRight(await drawnAt(entry, [name, '11', '3 MB']));
    // The card meta line: channel, duration, size.
    const meta = page.locator('#grid .card', {hasText: name}).first().locator('.card-meta');
    assert.equal(await meta.textContent(), `${name} · 1:05 · 279 KB`);
    assertLeftToRight(await drawnAt(meta, [name, '1:05', '279 KB']));
  }
  await page.screenshot({path: screenshotPath('web-page-rtl.png')});
  await page.locator('#sidebar .ch', {hasText: ARABIC}).click();
  const playlist = page.locator('#sidebar .pl');
  assert.equal(await playlist.textContent(), `└ ${ARABIC_LIST} (4)`);
  assertLeftToRight(await drawnAt(playlist, ['└', ARABIC_LIST, ' (4)']));
  assert.deepEqual(errors, []);
});

const LONG_CHANNEL = 'A channel with a really very extremely long name that keeps going '.repeat(3).trim();
const LONG_PLAYLIST = 'A playlist whose name is far longer than the sidebar is wide';
const LONG_TITLE = 'A very long title: Including Prototypes, Cancelled Models and Everything Else We Found '.repeat(2).trim();

test('at 800 px a long name gives way to the facts beside it and its hover text is whole', async (t) => {
  const work = tempDir(t, 'qf-page-');
  writeLibrary(work, {
    files: [
      ...video(LONG_CHANNEL, LONG_TITLE, 'long1', {size: 1610612736, info: {duration: 36005}, liveChat: true}),
      ...video(LONG_CHANNEL, 'Only subtitles', 'nofile1', {noFile: true}),
      ...video(`${LONG_CHANNEL}/${LONG_PLAYLIST}`, 'In the list', 'pl1', {size: 3 * 1048576}),
      ...video('Short', 'Short one', 's1', {size: 2048}),
    ],
  });
  const ytdlp = fakeYtDlp(t, {lines: ['[download]  42.5% of 10.00MiB at 1.2MiB/s ETA 00:07 and a long tail of text'], gate: true});
  const server = await startServer(t, work, {bin: ytdlp.bin});
  const {page} = await openPage(t, {viewport: {width: 800, height: 700}});
  await loadPage(page, server.base);

  // Each piece of a row: its box, whether its text is cut, and its hover text.
  const pieces = (locator, selector) => locator.evaluate((row, selector) => {
    const inner = row.getBoundingClientRect();
    const style = getComputedStyle(row);
    return {
      left: inner.left + parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth),
      right: inner.right - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth),
      title: row.title,
      pieces: [...row.querySelectorAll(selector)].map((p) => ({
        text: p.textContent, left: p.getBoundingClientRect().left, right: p.getBoundingClientRect().right,
        cut: p.scrollWidth > p.clientWidth, ellipsis: getComputedStyle(p).textOverflow === 'ellipsis', title: p.title,
      })),
    };
  }, selector);
  const assertWhole = (row, piece) => {
    assert.ok(!piece.cut && piece.left >= row.left - 0.5 && piece.right <= row.right + 0.5,
              `"${piece.text}" is whole (${piece.left}..${piece.right} in ${row.left}..${row.right})`);
  };

  // The card meta lines: the channel name is cut with an ellipsis, every fact is whole.
  const cases = [
    [LONG_TITLE, ['10:00:05', '1.5 GB', '💬']],
    ['Only subtitles', ['no file']],
    ['In the list', ['3 MB']],
  ];
  for (const [title, facts] of cases) {
    const meta = await pieces(card(page, title).locator('.card-meta'), ':scope > *');
    assert.equal(meta.pieces[0].text, LONG_CHANNEL);
    assert.ok(meta.pieces[0].cut && meta.pieces[0].ellipsis, `the channel name of "${title}" is cut`);
    assert.equal(meta.pieces[0].title, LONG_CHANNEL);
    assert.deepEqual(meta.pieces.slice(1).map((p) => p.text), facts);
    for (const piece of meta.pieces) assert.ok(piece.left >= meta.left - 0.5, `"${piece.text}" starts inside`);
    for (const piece of meta.pieces.slice(1)) assertWhole(meta, piece);
  }
  const short = await pieces(card(page, 'Short one').locator('.card-meta'), ':scope > *');
  assert.deepEqual(short.pieces.map((p) => [p.text, p.cut]), [['Short', false], ['2 KB', false]]);
  // The title shows two lines; its hover text holds all of it.
  assert.equal(await card(page, LONG_TITLE).locator('.card-title').getAttribute('title'), LONG_TITLE);

  await page.screenshot({path: screenshotPath('web-page-800-long.png')});

  // The sidebar rows: the name is cut, the counts stay whole; the hover text is the whole row.
  await page.locator('#sidebar .ch', {hasText: 'A channel with'}).click();
  const rows = [
    ['.ch.active', LONG_CHANNEL, ' (3 · 1.5 GB)', true],
    ['.pl', LONG_PLAYLIST, ' (1)', true],
    ['.ch:has-text("Short")', 'Short', ' (1 · 2 KB)', false],
  ];
  for (const [selector, name, facts, cut] of rows) {
    const row = await pieces(page.locator(`#sidebar ${selector}`), ':scope > *');
    const named = row.pieces.find((p) => p.text === name);
    assert.equal(named.cut, cut, `the name "${name}" is ${cut ? '' : 'not '}cut: ${JSON.stringify(row)}`);
    assert.ok(named.ellipsis);
    assertWhole(row, row.pieces.at(-1));
    assert.equal(row.pieces.at(-1).text, facts);
    assert.equal(row.title, row.pieces.map((p) => p.text).join(''));
  }
  await page.screenshot({path: screenshotPath('web-page-800-long-channel.png')});

  // A job row's cut texts carry the whole text as hover text.
  await page.locator('#url').fill('https://www.youtube.com/watch?v=a-rather-long-address-to-download');
  await page.locator('#download').click();
  const job = page.locator('#jobs .job');
  await job.locator('.badge', {hasText: 'running'}).waitFor();
  await job.locator('.job-last', {hasText: 'a long tail'}).waitFor();
  for (const selector of ['.job-text', '.job-last'])
    assert.equal(await job.locator(selector).getAttribute('title'), await job.locator(selector).textContent());
  ytdlp.release();
});
