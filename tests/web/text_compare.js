// Compares two 256 x 256 text textures (B, G, R, A bytes, rows top first) by what a reader sees:
// the lines of text (rows with ink), where each line starts and ends, and how much ink there is.
// Two rasterisers never agree byte for byte; these figures say whether they drew the same text
// in the same places at the same size.
'use strict';

const kSize = 256;
const kInk = 128;  // a pixel at least half covered is ink

// Ink lines: runs of rows holding ink (gaps of up to `gap` empty rows join a run), each with its
// first and last row and its leftmost and rightmost ink column.
function lines(bgra, gap = 2) {
  const rows = [];
  for (let y = 0; y < kSize; y++) {
    let left = -1, right = -1;
    for (let x = 0; x < kSize; x++) {
      if (bgra[4 * (y * kSize + x)] >= kInk) {
        if (left < 0) left = x;
        right = x;
      }
    }
    rows.push(left < 0 ? null : [left, right]);
  }
  const found = [];
  let current = null, empty = 0;
  for (let y = 0; y < kSize; y++) {
    if (rows[y]) {
      if (current && empty <= gap) {
        current.bottom = y;
        current.left = Math.min(current.left, rows[y][0]);
        current.right = Math.max(current.right, rows[y][1]);
      } else {
        current = { top: y, bottom: y, left: rows[y][0], right: rows[y][1] };
        found.push(current);
      }
      empty = 0;
    } else {
      empty++;
    }
  }
  return found;
}

// Sum of the coverage (blue channel) over the texture.
function coverage(bgra) {
  let sum = 0;
  for (let p = 0; p < kSize * kSize; p++) sum += bgra[4 * p];
  return sum;
}

// Problems found between a reference and a candidate texture (an empty list when they agree):
// the same number of lines, each line's rows within `rowSlack` pixels and its ends within
// `columnSlack` pixels, and the total coverage within `coverageRatio` of the reference.
function compareText(reference, candidate, { rowSlack = 3, columnSlack = 8, coverageRatio = 1.3 } = {}) {
  const problems = [];
  const a = lines(reference), b = lines(candidate);
  if (a.length !== b.length) problems.push(`${b.length} lines of text where the reference has ${a.length}`);
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    const rows = Math.max(Math.abs(a[i].top - b[i].top), Math.abs(a[i].bottom - b[i].bottom));
    const columns = Math.max(Math.abs(a[i].left - b[i].left), Math.abs(a[i].right - b[i].right));
    if (rows > rowSlack) problems.push(`line ${i}: rows ${b[i].top}..${b[i].bottom}, reference ${a[i].top}..${a[i].bottom}`);
    if (columns > columnSlack)
      problems.push(`line ${i}: columns ${b[i].left}..${b[i].right}, reference ${a[i].left}..${a[i].right}`);
  }
  const ratio = coverage(candidate) / Math.max(1, coverage(reference));
  if (ratio > coverageRatio || ratio < 1 / coverageRatio) problems.push(`coverage ${ratio.toFixed(2)} x the reference`);
  return problems;
}

module.exports = { lines, coverage, compareText };
