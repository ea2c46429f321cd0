// The show in the browser, end to end: the site served as a static host would, Debian's chromium
// headless (WebGL2 through SwiftShader), a click to start, the loading bar, the opening with its
// sound running and its music position moving, Escape ending it; the canvas's text against the
// desktop's text textures; the show's own message where WebGL2 is missing.
// Run by tests/web/run (ctest label web): node --test tests/web/web.test.js
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness.js');
const { compareText } = require('./text_compare.js');

const kPurple = [0x6c, 0x0a, 0xbe];  // the opening's background and the loading bar
let server;

test.before(async () => { server = await h.serve(); });
test.after(() => { if (server) server.stop(); });

// The 4:3 picture inside a wider window: black bars left and right.
const kWidth = 800, kHeight = 480;
const kPicture = { x: (kWidth - 640) / 2, y: 0, scale: 1 };
const at = (x, y) => [kPicture.x + x * kPicture.scale, kPicture.y + y * kPicture.scale];

function isLoadingBar(image) {
  // Purple from the left edge of the picture, black at its right end, black bars outside it.
  return h.near(h.pixel(image, ...at(4, 240)), kPurple, 24) && h.near(h.pixel(image, ...at(636, 240)), [0, 0, 0], 8) &&
         h.near(h.pixel(image, 20, 240), [0, 0, 0], 8);
}

// The opening: purple behind, a white rule across the top part of the picture, bars black.
function openingProblems(image) {
  const problems = [];
  if (!h.near(h.pixel(image, ...at(320, 240)), kPurple, 24)) problems.push('the centre is not purple');
  if (!h.near(h.pixel(image, 20, 240), [0, 0, 0], 8)) problems.push('the bar left of the picture is not black');
  let rule = -1;
  for (let y = 0; y < 120 && rule < 0; y++) {
    let white = 0;
    for (let x = 64; x < 576; x += 8) if (h.pixel(image, ...at(x, y)).every(v => v > 200)) white++;
    if (white >= 60) rule = y;
  }
  if (rule < 0) problems.push('no white rule across the top of the picture');
  return problems;
}

test('a click starts the show: loading bar, the opening with sound, Escape ends it', { timeout: 240000 }, async () => {
  const { browser, close } = await h.launch();
  try {
    const { page, errors } = await h.openPage(browser, server.url, kWidth, kHeight);
    assert.ok(await page.$eval('#start', e => !e.hidden), 'the page asks for a click first');
    await page.click('#start');

    // The loading bar: frames drawn while the music has not started.
    let sawBar = false;
    const loadingEnds = Date.now() + 120000;
    while (!sawBar && Date.now() < loadingEnds) {
      const frames = await page.evaluate(() => (window.Module && Module.frameCount) || 0);
      if (frames > 0) sawBar = isLoadingBar(await h.screenshot(page));
      if (await page.evaluate(() => window.Module && Module.musicPosition() > 0)) break;
    }
    assert.ok(sawBar, 'the loading bar was seen');

    await h.until(page, () => Module.musicPosition() >= 0x20, 120000, 'the music to reach 0:32');
    const problems = openingProblems(await h.screenshot(page));
    assert.deepStrictEqual(problems, [], 'the opening picture');

    assert.strictEqual(await page.evaluate(() => Module.audioState()), 'running', 'the audio context runs');
    const before = await page.evaluate(() => [Module.musicPosition(), Module.audioFrames()]);
    await new Promise(r => setTimeout(r, 2000));
    const after = await page.evaluate(() => [Module.musicPosition(), Module.audioFrames()]);
    assert.ok(after[0] > before[0], `the music position moves on (${before[0]} then ${after[0]})`);
    assert.ok(after[1] - before[1] > 44100 * 1.0, `the sound device plays (${after[1] - before[1]} frames in 2 s)`);

    await page.keyboard.press('Escape');
    await h.until(page, () => Module.ended !== null, 15000, 'the show to end after Escape');
    assert.strictEqual(await page.evaluate(() => Module.ended), 0, 'the show ends in order');
    assert.ok(await page.$eval('#end', e => !e.hidden), 'the page says the show has ended');
    assert.deepStrictEqual(errors, [], 'no console errors');
  } finally {
    await close();
  }
});

test('?start=POS: after the loading bar the first frame shown is at POS, with sound; Escape ends it', { timeout: 240000 }, async () => {
  await h.started(server.url + '?start=0x0917&bench', kWidth, kHeight, async ({ page, errors }) => {
    await h.until(page, () => Module.musicPosition() >= 0x0917, 180000, 'the show to begin at 9:23');
    const positions = await page.evaluate(() => Module.frames.map(f => f[1]));
    const shown = positions.filter(p => p > 0);  // the loading bar's frames are at position 0
    assert.ok(shown.length > 0, 'frames were shown');
    assert.ok(shown[0] >= 0x0917 && shown[0] < 0x0918,
              `the first frame shown after the loading bar is at 9:23 (it is 0x${shown[0].toString(16)})`);
    assert.strictEqual(await page.evaluate(() => Module.audioState()), 'running', 'the audio context runs');
    const before = await page.evaluate(() => Module.audioFrames());
    await new Promise(r => setTimeout(r, 2000));
    const after = await page.evaluate(() => [Module.musicPosition(), Module.audioFrames()]);
    assert.ok(after[0] > 0x0917, 'the music goes on from there');
    assert.ok(after[1] - before > 44100, `the sound device plays (${after[1] - before} frames in 2 s)`);
    await page.keyboard.press('Escape');
    await h.until(page, () => Module.ended !== null, 15000, 'the show to end after Escape');
    assert.strictEqual(await page.evaluate(() => Module.ended), 0, 'the show ends in order');
    assert.deepStrictEqual(errors, [], 'no console errors');
  });
});

test('?start= past the end or malformed: the page says so in one line and does not start', { timeout: 120000 }, async () => {
  for (const bad of ['59:0', '0x3b00', '9:', 'x']) {
    await h.started(server.url + '?start=' + encodeURIComponent(bad), 640, 480, async ({ page }) => {
      await h.until(page, () => !document.getElementById('box').hidden, 30000, 'the message box');
      const text = await page.$eval('#box .text', e => e.textContent);
      assert.ok(text.includes('start=' + bad) && !text.includes('\n'), `one line naming the option: ${text}`);
      assert.ok(await page.evaluate(() => !window.Module || !Module.calledRun), 'the show did not start');
    });
  }
});

test('the canvas draws the same text as the desktop', { timeout: 240000 }, async (t) => {
  const texdump = process.env.QUORVEX_TEXDUMP;
  if (!texdump) return t.skip('QUORVEX_TEXDUMP (the desktop build\'s texdump) is not set');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-texdump-'));
  const { browser, close } = await h.launch();
  try {
    execFileSync(texdump, [folder], { stdio: 'ignore' });
    const { page, errors } = await h.openPage(browser, server.url + '?fixedclock=60&textures', 640, 480);
    await page.click('#start');
    await h.until(page, () => window.Module && Module.textureBank && Module.textureBank[17], 180000, 'the texture bank');
    // 13..16: lines of Tahoma (regular and bold, 28 to 48 pixels); 5: Arial Black dashes, warped.
    for (const slot of [5, 13, 14, 15, 16]) {
      const web = Buffer.from(await page.evaluate(s => Array.from(Module.textureBank[s]), slot));
      const desktop = fs.readFileSync(path.join(folder, `tex${String(slot).padStart(2, '0')}.bgra`));
      assert.deepStrictEqual(compareText(desktop, web, { rowSlack: 2, columnSlack: 8, coverageRatio: 1.15 }), [],
                             `texture ${slot}`);
    }
    assert.deepStrictEqual(errors, [], 'no console errors');
  } finally {
    await close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// On the same fixed clock the browser draws the frames the desktop draws: the opening at 7:00 has
// the lit flat-shaded sphere, the textured panel with its text, the blended stars and the rules.
test('the browser draws the desktop\'s frame at the same clock', { timeout: 480000 }, async (t) => {
  const exe = process.env.QUORVEX_EXE;
  if (!exe) return t.skip('QUORVEX_EXE (the desktop build\'s quorvex) is not set');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-capture-'));
  const { browser, close } = await h.launch();
  try {
    execFileSync(exe, ['--capture', folder + '/', '--fps', '10', '--until', '0x701', '--quiet'], { stdio: 'ignore' });
    const rows = fs.readFileSync(path.join(folder, 'frames.tsv'), 'utf8').trim().split('\n').slice(1).map(l => l.split('\t'));
    const index = rows.findIndex(r => parseInt(r[1], 16) >= 0x700);
    assert.ok(index > 0, 'the capture reaches 7:00');
    const desktop = h.decodePng(fs.readFileSync(path.join(folder, `frame-${String(index).padStart(6, '0')}.png`)));

    const { page, errors } = await h.openPage(browser, server.url + '?fixedclock=10&holdat=0x700', 640, 480);
    await page.click('#start');
    await h.until(page, () => Module.held != null, 240000, 'the show to hold at 7:00');
    assert.strictEqual(await page.evaluate(() => Module.frameCount), index + 1, 'the same frame of the clock');
    const web = await h.screenshot(page);
    let differing = 0, squares = 0;
    for (let i = 0; i < 640 * 480; i++) {
      let far = false;
      for (let k = 0; k < 3; k++) {
        const d = web.rgba[4 * i + k] - desktop.rgba[4 * i + k];
        squares += d * d;
        far = far || Math.abs(d) > 25;
      }
      if (far) differing++;
    }
    const psnr = 10 * Math.log10(255 * 255 / (squares / (640 * 480 * 3)));
    // Text rasterised by another renderer and edges rounded another way differ here and there;
    // a face shaded from the wrong vertex or a colour in the wrong byte order differs by areas.
    assert.ok(differing < 640 * 480 * 0.01, `${differing} pixels differ by more than 10%`);
    assert.ok(psnr > 30, `PSNR ${psnr.toFixed(1)} dB`);
    await page.evaluate(() => Module.release());
    assert.deepStrictEqual(errors, [], 'no console errors');
  } finally {
    await close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// Losing the activation ends the show as on the desktop: the window losing the focus, the page hidden.
// (A hidden page gets no animation frames: the show must still see it and end.)
const kDeactivations = {
  'the window loses the focus': (browser, page) => page.evaluate(() => window.dispatchEvent(new Event('blur'))),
  'the page is hidden behind another tab': async (browser) => (await browser.newPage()).bringToFront(),
};
for (const [what, deactivate] of Object.entries(kDeactivations)) {
  test(`the show ends when ${what}`, { timeout: 180000 }, async () => {
    await h.started(server.url + '?fixedclock=60', 640, 480, async ({ browser, page, errors }) => {
      await h.until(page, () => Module.musicPosition() > 0, 120000, 'the show to play');
      const frames = await page.evaluate(() => Module.frameCount);
      await deactivate(browser, page);
      await h.until(page, () => Module.ended !== null, 15000, 'the show to end');
      assert.ok(await page.evaluate(n => Module.frameCount < n + 10, frames), 'it ends within a few frames');
      assert.deepStrictEqual(errors, [], 'no console errors');
    });
  });
}

test('Escape during the loading bar ends the run at once, as on the desktop', { timeout: 180000 }, async () => {
  await h.started(server.url + '?fixedclock=60', 640, 480, async ({ page, errors }) => {
    await h.until(page, () => window.Module && Module.frameCount > 5, 120000, 'the loading bar');
    await page.keyboard.press('Escape');
    await h.until(page, () => Module.ended !== null, 15000, 'the run to end');
    assert.strictEqual(await page.evaluate(() => Module.musicPosition()), 0, 'it ended before the music started');
    assert.deepStrictEqual(errors, [], 'no console errors');
  });
});

test('F and a double click toggle full screen, and the show plays on', { timeout: 180000 }, async () => {
  await h.started(server.url + '?fixedclock=60', kWidth, kHeight, async ({ page, errors }) => {
    await h.until(page, () => Module.musicPosition() > 0, 120000, 'the show to play');
    await page.keyboard.press('f');
    await h.until(page, () => !!document.fullscreenElement, 5000, 'full screen after F');
    await page.keyboard.press('f');
    await h.until(page, () => !document.fullscreenElement, 5000, 'a window again after F');
    await page.mouse.click(kWidth / 2, kHeight / 2, { clickCount: 2 });
    await h.until(page, () => !!document.fullscreenElement, 5000, 'full screen after a double click');
    const frames = await page.evaluate(() => Module.frameCount);
    await h.until(page, n => Module.frameCount > n + 10, 30000, 'frames after the switches', frames);
    assert.strictEqual(await page.evaluate(() => Module.ended), null, 'the show goes on');
    assert.deepStrictEqual(errors, [], 'no console errors');
  });
});

test('without WebGL2 the page shows the show\'s own start-up message', { timeout: 120000 }, async () => {
  await h.started(server.url, 640, 480, async ({ page }) => {
    await h.until(page, () => !document.getElementById('box').hidden, 60000, 'the message box');
    const box = await page.$eval('#box', e => [e.querySelector('.caption').textContent, e.querySelector('.text').textContent]);
    assert.deepStrictEqual(box, ['Quorvex Velmora Intro', 'DirectX 8 needed']);
    await h.until(page, () => Module.ended !== null, 10000, 'the show to end');
  }, ['--disable-webgl2']);
});
