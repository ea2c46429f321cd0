// What the browser tests share: the site's server, Debian's chromium driven headless by
// puppeteer-core (WebGL2 through SwiftShader), screenshots decoded to pixels, and a clean stop of
// the server and the browser whatever happens.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '../..');
const site = process.env.QUORVEX_SITE || path.join(root, 'build-web/site');

// Whatever the tests leave running (the server, browsers) goes when node goes, also on a signal.
const leftovers = new Set();
process.on('exit', () => { for (const child of leftovers) { try { child.kill('SIGKILL'); } catch (e) {} } });
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(1));

// Starts scripts/serve-web.py on a free port; resolves to { url, stop }.
function serve() {
  return new Promise((resolve, reject) => {
    const server = spawn('/usr/bin/python3', [path.join(root, 'scripts/serve-web.py'), site, '0'],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    leftovers.add(server);
    const timer = setTimeout(() => { server.kill('SIGKILL'); reject(new Error('the server did not start')); }, 10000);
    server.stdout.on('data', (chunk) => {
      const match = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(String(chunk));
      if (!match) return;
      clearTimeout(timer);
      resolve({ url: match[0], stop: () => { server.kill('SIGKILL'); leftovers.delete(server); } });
    });
    server.on('exit', (code) => { clearTimeout(timer); reject(new Error('the server ended: ' + code)); });
  });
}

// Debian's chromium, headless, with a fresh profile; `extra` adds switches.
async function launch(extra = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.QUORVEX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    protocolTimeout: 600000,
    args: ['--headless', '--no-sandbox', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run', '--disable-quic', '--use-gl=angle', '--use-angle=swiftshader',
           '--enable-unsafe-swiftshader', '--user-data-dir=' + profile, ...extra],
  });
  if (browser.process()) leftovers.add(browser.process());
  const close = async () => {
    const process = browser.process();
    leftovers.delete(process);
    await Promise.race([browser.close().catch(() => {}), new Promise(r => setTimeout(r, 5000))]);
    if (process && process.exitCode === null) process.kill('SIGKILL');
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// A page that records console errors and uncaught exceptions.
async function openPage(browser, url, width, height) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url, { waitUntil: 'load' });
  return { page, errors };
}

// Runs body({ browser, page, errors }) on a fresh browser with the page at url (width x height)
// started by its click; the browser goes afterwards whatever happens. `extra`: more switches.
async function started(url, width, height, body, extra = []) {
  const { browser, close } = await launch(extra);
  try {
    const { page, errors } = await openPage(browser, url, width, height);
    await page.click('#start');
    return await body({ browser, page, errors });
  } finally {
    await close();
  }
}

// Decodes an 8-bit RGB or RGBA PNG (what chromium's screenshots are) into { width, height, rgba }.
function decodePng(buffer) {
  let at = 8, width = 0, height = 0, colourType = 0;
  const idat = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at), type = buffer.toString('latin1', at + 4, at + 8);
    const data = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('unsupported PNG');
      colourType = data[9];
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const channels = colourType === 6 ? 4 : 3;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, rgba = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
      }
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; x++) {
      for (let k = 0; k < 3; k++) rgba[4 * (y * width + x) + k] = line[x * channels + k];
      rgba[4 * (y * width + x) + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    previous = line;
  }
  return { width, height, rgba };
}

async function screenshot(page) {
  return decodePng(Buffer.from(await page.screenshot({ type: 'png' })));
}

function pixel(image, x, y) {
  const i = 4 * (Math.round(y) * image.width + Math.round(x));
  return [image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]];
}

function near(rgb, want, tolerance) {
  return rgb.every((v, k) => Math.abs(v - want[k]) <= tolerance);
}

// Polls fn(...args) (evaluated in the page) until it returns a truthy value; fails after timeoutMs.
async function until(page, fn, timeoutMs, what, ...args) {
  try {
    await page.waitForFunction(fn, { timeout: timeoutMs, polling: 100 }, ...args);
  } catch (e) {
    throw new Error('timed out waiting for ' + what);
  }
}

module.exports = { root, site, serve, launch, openPage, started, decodePng, screenshot, pixel, near, until };
