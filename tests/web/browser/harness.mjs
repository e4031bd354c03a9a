// Shared set-up of the browser tests: a fixture library in a temporary folder,
// the real `quillfern --web 0` serving it, a fake yt-dlp first on PATH, and
// Debian's chromium driven through playwright-core.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../../..');
export const buildDir = process.env.QUILLFERN_BUILD_DIR || path.join(sourceDir, 'build');
const binary = process.env.QUILLFERN_BINARY || path.join(buildDir, 'quillfern');

const START_TIMEOUT_MS = 20000;
export const WAIT_MS = 10000;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of names) {
      const candidate = path.join(dir || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error(`none of ${names.join(', ')} found on PATH`);
}

// Clean-ups of one test, run last-in first-out, so the browser and the server
// are gone before their folders are removed.
const cleanups = new WeakMap();
function cleanup(t, fn) {
  let stack = cleanups.get(t);
  if (!stack) {
    stack = [];
    cleanups.set(t, stack);
    t.after(async () => {
      while (stack.length) await stack.pop()();
    });
  }
  stack.push(fn);
}

export function tempDir(t, prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  cleanup(t, () => fs.rmSync(dir, {recursive: true, force: true, maxRetries: 5}));
  return dir;
}

// One video's files: the media file (a sparse file of `size` bytes made with
// truncate) unless `noFile`, an .info.json side file when `info` is given, a
// live-chat file when `liveChat`, and a subtitle file so that a video without
// media still exists.
export function video(dir, title, id, {size = 1024, info, liveChat = false, noFile = false} = {}) {
  const stem = `${title} [${id}]`;
  const files = [];
  if (noFile)
    files.push({path: `${dir}/${stem}.en.vtt`, text: 'WEBVTT\n'});
  else
    files.push({path: `${dir}/${stem}.mkv`, size});
  if (info) files.push({path: `${dir}/${stem}.info.json`, text: JSON.stringify(info)});
  if (liveChat) files.push({path: `${dir}/${stem}.live_chat.json`, text: '{}\n'});
  return files;
}

// Writes the fixture under <work>/channels: `folders` lists folders to create
// (empty channels), `files` the entries made by video().
export function writeLibrary(work, {folders = [], files = []} = {}) {
  const root = path.join(work, 'channels');
  fs.mkdirSync(root, {recursive: true});
  for (const folder of folders) fs.mkdirSync(path.join(root, folder), {recursive: true});
  for (const file of files) {
    const full = path.join(root, file.path);
    fs.mkdirSync(path.dirname(full), {recursive: true});
    if (file.text !== undefined) {
      fs.writeFileSync(full, file.text);
    } else {
      fs.writeFileSync(full, '');
      fs.truncateSync(full, file.size);
    }
  }
  return root;
}

// A yt-dlp stand-in: writes its arguments to <bin>/yt-dlp.args.<time>.<pid>, prints the
// given progress lines with short sleeps, then waits (bounded) for the file
// <bin>/release when `gate` is set, prints `finalLine` and exits with `exitCode`.
export function fakeYtDlp(t, {lines = [], finalLine = '', gate = false, exitCode = 0, stderr = ''} = {}) {
  const bin = tempDir(t, 'qf-bin-');
  const quote = (s) => `'${String(s).replaceAll('\'', '\'\\\'\'')}'`;
  const script = [
    '#!/bin/sh',
    `bin=${quote(bin)}`,
    'printf "%s\\n" "$@" > "$bin/yt-dlp.args.$(date +%s%N).$$"',
    ...lines.map((line) => `printf '%s\\n' ${quote(line)}; sleep 0.05`),
    stderr ? `printf '%s\\n' ${quote(stderr)} >&2` : ':',
    gate ? 'i=0; while [ ! -e "$bin/release" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done' : ':',
    finalLine ? `printf '%s\\n' ${quote(finalLine)}` : ':',
    `exit ${exitCode}`,
    '',
  ].join('\n');
  fs.writeFileSync(path.join(bin, 'yt-dlp'), script, {mode: 0o755});
  return {
    bin,
    release: () => fs.writeFileSync(path.join(bin, 'release'), ''),
    calls: () => fs.readdirSync(bin)
                     .filter((f) => f.startsWith('yt-dlp.args.'))
                     .sort()
                     .map((f) => fs.readFileSync(path.join(bin, f), 'utf8').split('\n').slice(0, -1)),
  };
}

// Resolves with the port once `child`, the real binary, has printed its address line.
export function addressPort(child, ms, stderr = () => '') {
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no address line within ${ms} ms; stderr: ${stderr()}`)), ms);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /quillfern web UI: http:\/\/localhost:(\d+)\n/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    child.on('error', (err) => {
      clearTimeout(timer);
      reject(err);
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`quillfern exited (${code ?? signal}) before serving; stderr: ${stderr()}`));
    });
  });
}

// Starts the real binary in `work` and resolves once it has printed its address.
export async function startServer(t, work, {bin} = {}) {
  const env = {...process.env, HOME: work};
  if (bin) env.PATH = `${bin}:${process.env.PATH}`;
  const child = spawn(binary, ['--web', '0'], {cwd: work, env, stdio: ['ignore', 'pipe', 'pipe']});
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const running = () => child.exitCode === null && child.signalCode === null;
  const stop = () => {
    if (running()) child.kill('SIGKILL');
  };
  const exited = () =>
      new Promise((resolve) => (running() ? child.once('exit', () => resolve()) : resolve()));
  cleanup(t, async () => {
    stop();
    await exited();
  });
  const port = await addressPort(child, START_TIMEOUT_MS, () => stderr);
  if (port === 0) throw new Error('the server printed port 0');
  const base = `http://127.0.0.1:${port}`;
  return {
    base,
    stop,
    exited,
    // Calls the API directly, as a second client would.
    api: async (method, route, body) => {
      const options = {method, signal: AbortSignal.timeout(WAIT_MS)};
      if (body !== undefined) {
        options.headers = {'Content-Type': 'application/json'};
        options.body = JSON.stringify(body);
      }
      const response = await fetch(base + route, options);
      const text = await response.text();
      return {status: response.status, text, json: () => JSON.parse(text)};
    },
  };
}

// A fresh headless chromium with its own profile; the page records every request it sends.
// `hasTouch` gives a touch screen, for taps.
export async function openPage(t, {viewport = {width: 1280, height: 800}, hasTouch = false} = {}) {
  const profile = tempDir(t, 'qf-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findOnPath(['chromium', 'chromium-browser']),
    headless: true,
    viewport,
    hasTouch,
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
    timeout: START_TIMEOUT_MS,
  });
  cleanup(t, () => context.close());
  context.setDefaultTimeout(WAIT_MS);
  const page = context.pages()[0] || (await context.newPage());
  const requests = [];
  page.on('request', (request) => requests.push({method: request.method(), url: request.url()}));
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  return {page, context, requests, errors};
}

// Loads the page and waits for the first library load to be drawn.
export async function loadPage(page, base) {
  const loaded = page.waitForResponse((r) => r.url().endsWith('/api/library'));
  await page.goto(base + '/');
  await loaded;
  await page.locator('#status').filter({hasText: / videos$/}).waitFor();
}

// Polls `probe` until it returns a truthy value, at most `ms`.
export async function until(probe, what, ms = WAIT_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Waits until the element's text is exactly `text`.
export const waitText = (locator, text) =>
    until(async () => (await locator.textContent()) === text, `the text "${text}"`);

export const count = (requests, method, route) =>
    requests.filter((r) => r.method === method && new URL(r.url).pathname === route).length;

// Texts of the sidebar entries and of the card titles and meta lines, as shown.
export const sidebarTexts = (page) => page.locator('#sidebar > *').allTextContents();
export const cardTitles = (page) => page.locator('#grid .card .card-title').allTextContents();
export const cardMetas = (page) => page.locator('#grid .card .card-meta').allTextContents();
const exactly = (text) => new RegExp(`^\\s?${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
// The card whose title is exactly `title` (after the select box's space).
export const card = (page, title) =>
    page.locator('#grid .card').filter({has: page.locator('.card-title').filter({hasText: exactly(title)})});

export function screenshotPath(name = 'web-page.png') {
  fs.mkdirSync(buildDir, {recursive: true});
  return path.join(buildDir, name);
}
