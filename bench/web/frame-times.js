// Frame times of the show in headless chromium (WebGL2 through SwiftShader), per timeline range,
// and the size of the site. The show runs on the fixed clock (fixedclock=N, default 10: every
// frame moves the show on by 1/N s, so the run reaches the late scenes in a few minutes); what a
// frame costs does not depend on the step. Two figures per range:
//   interval  time between two frames as the page shows them (paced by the display's 60 Hz)
//   work      time the page's thread spent on the frame (the show's code and its WebGL calls;
//             SwiftShader draws in chromium's GPU process, which shows in the interval)
//   node bench/web/frame-times.js [N]      (bench/web/run builds the site first)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const h = require('../../tests/web/harness.js');

const kRanges = [
  ['scroller screen', 0x0000, 0x0900], ['backdrop + collage', 0x0900, 0x0F00], ['knot + backdrop', 0x0F00, 0x1C00],
  ['ring tunnel', 0x1C00, 0x2000], ['wave surface', 0x2000, 0x2400], ['winding tunnel', 0x2400, 0x2A00],
  ['spike ball + backdrop', 0x2A00, 0x3000], ['spot-lit tunnel', 0x3000, 0x3400], ['blob + backdrop', 0x3400, 0x3800],
  ['scroller screen (end)', 0x3800, 0x3B00],
];

function stats(values) {
  const v = values.slice().sort((a, b) => a - b);
  const q = p => v[Math.min(v.length - 1, Math.floor(p * v.length))];
  return { n: v.length, median: q(0.5), p99: q(0.99), worst: v[v.length - 1] };
}

function siteBytes(folder) {
  let total = 0;
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const file = path.join(folder, entry.name);
    total += entry.isDirectory() ? siteBytes(file) : fs.statSync(file).size;
  }
  return total;
}

(async () => {
  const step = parseInt(process.argv[2] || '10', 10);
  const server = await h.serve();
  const { browser, close } = await h.launch();
  try {
    const { page } = await h.openPage(browser, `${server.url}?fixedclock=${step}&bench`, 640, 480);
    await page.click('#start');
    await h.until(page, () => Module.ended !== null, 3600000, 'the show to end');
    const frames = await page.evaluate(() => Module.frames);
    console.log(`site: ${siteBytes(h.site)} bytes (${h.site})`);
    console.log(`fixed clock 1/${step} s per frame; ms per frame: median / p99 / worst`);
    console.log('range                      frames   interval                work');
    for (const [name, start, end] of kRanges) {
      const interval = [], work = [];
      for (let i = 1; i < frames.length; i++) {
        if (frames[i][1] < start || frames[i][1] >= end) continue;
        interval.push(frames[i][0] - frames[i - 1][0]);
        work.push(frames[i][2]);
      }
      if (!interval.length) continue;
      const a = stats(interval), b = stats(work);
      const f = s => `${s.median.toFixed(1)} / ${s.p99.toFixed(1)} / ${s.worst.toFixed(1)}`.padEnd(24);
      console.log(`${name.padEnd(26)} ${String(a.n).padStart(6)}   ${f(a)}${f(b)}`);
    }
  } finally {
    await close();
    server.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
