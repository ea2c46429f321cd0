// A small, strict reader of FT2 Extended Modules for the module tests: header, order table,
// unpacked patterns, instruments with their envelopes and delta-decoded samples. It checks every
// size it reads against the file, so a malformed module fails the reading test instead of being
// guessed at.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xm {

// A zero in every column is an empty cell, and note 97 is key-off exactly as the file stores it.
struct Cell {
  uint8_t note = 0, inst = 0, vol = 0, fx = 0, param = 0;
};

struct Pattern {
  int rows = 0;
  std::vector<Cell> cells;  // rows x channels
};

struct Sample {
  int length = 0, loopStart = 0, loopLength = 0;  // in samples
  int volume = 0, type = 0, panning = 0, relativeNote = 0;
  bool sixteenBit = false;
  std::vector<int> data;  // decoded, 16-bit scale (8-bit values shifted left by 8)
};

struct Instrument {
  std::string name;
  std::vector<Sample> samples;
  int volPoints = 0, volSustain = 0, volFlags = 0, fadeout = 0;
  // Holds (x, y) points, first read as 12 and then cut to volPoints.
  std::vector<std::pair<int, int>> volEnvelope;
};

struct Module {
  int headerSize = 0, songLength = 0, restart = 0, channels = 0, patternCount = 0;
  int instrumentCount = 0, flags = 0, speed = 0, bpm = 0;
  // Read never fills more than these 256 bytes; the tests use only the first songLength of them.
  uint8_t orders[256] = {};
  std::vector<Pattern> patterns;
  std::vector<Instrument> instruments;

  // Because of .at, an order naming a pattern that was never read throws std::out_of_range rather
  // than indexing past the vector.
  const Pattern& AtOrder(int order) const { return patterns.at(orders[order]); }
  const Cell& CellAt(int order, int row, int ch) const {
    const Pattern& p = AtOrder(order);
    // Cells are row-major: with 16 channels, row 2 channel 3 is index 2*16+3 = 35.
    return p.cells.at(static_cast<size_t>(row) * channels + ch);
  }
};

// Holds a reference to the bytes, so the vector must outlive the Reader. pos_ and ok_ are never
// reset, so each Reader serves one Read.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : b_(bytes) {}

  // Returns an empty string on success, else what was wrong.
  std::string Read(Module& m) {
    // 80 bytes covers the fixed header fields read below. The 17-byte identification is compared
    // without any terminator.
    if (b_.size() < 80 || std::memcmp(b_.data(), "Extended Module: ", 17) != 0) {
      return "not an extended module";
    }
    // The header size stored at offset 60 is counted from offset 60 itself, which is why patterns
    // start at 60 + headerSize and not right after the 256 order bytes.
    pos_ = 60;
    m.headerSize = static_cast<int>(U32());
    m.songLength = U16();
    m.restart = U16();
    m.channels = U16();
    m.patternCount = U16();
    m.instrumentCount = U16();
    m.flags = U16();
    m.speed = U16();
    m.bpm = U16();
    for (int i = 0; i < 256; ++i) m.orders[i] = U8();
    pos_ = 60 + static_cast<size_t>(m.headerSize);
    // Stops as soon as a read has run past the end, so a short file does not keep producing
    // patterns made of zeros.
    for (int p = 0; p < m.patternCount && ok_; ++p) {
      size_t start = pos_;
      uint32_t headerLength = U32();
      U8();
      Pattern pat;
      pat.rows = U16();
      int packed = U16();
      // Jumps by the stored header length rather than by the bytes consumed, so a longer pattern
      // header is skipped whole.
      pos_ = start + headerLength;
      size_t end = pos_ + packed;
      pat.cells.resize(static_cast<size_t>(pat.rows) * m.channels);
      // A packed size of 0 leaves every cell empty without reading any cell bytes.
      if (packed > 0) {
        for (Cell& c : pat.cells) {
          uint8_t first = U8();
          uint8_t* f[5] = {&c.note, &c.inst, &c.vol, &c.fx, &c.param};
          // For example, first byte 0x83 has the high bit set plus bits 0 and 1, so only note and
          // instrument follow. A first byte below 0x80 is the note itself, and all four other
          // columns follow it.
          if (first & 0x80) {
            for (int i = 0; i < 5; ++i) {
              if (first & (1 << i)) *f[i] = U8();
            }
          } else {
            c.note = first;
            for (int i = 1; i < 5; ++i) *f[i] = U8();
          }
        }
      }
      // Compares the bytes decoded with the declared packed size, so a mismatch is reported here
      // rather than shifting every later read.
      if (pos_ != end) return "pattern " + std::to_string(p) + ": packed size does not match";
      m.patterns.push_back(pat);
    }
    for (int i = 0; i < m.instrumentCount && ok_; ++i) {
      size_t start = pos_;
      // The instrument header size is counted from the instrument's own start and is used below to
      // reach its sample headers.
      uint32_t size = U32();
      Instrument ins;
      for (int k = 0; k < 22; ++k) {
        char ch = static_cast<char>(U8());
        if (ch) ins.name += ch;
      }
      U8();
      int count = U16();
      if (count > 16) return "instrument with more than 16 samples";
      if (count > 0) {
        U32();  // sample header size
        // Skips the 96-byte note-to-sample map, then reads the 12 volume envelope points and skips
        // the 48 bytes after them.
        pos_ += 96;
        for (int k = 0; k < 12; ++k) {
          int x = U16(), y = U16();
          ins.volEnvelope.push_back({x, y});
        }
        pos_ += 48;
        ins.volPoints = U8();
        U8();
        ins.volSustain = U8();
        pos_ += 5;
        ins.volFlags = U8();
        U8();
        pos_ += 4;
        ins.fadeout = U16();
        // Keeps only the points in use, never more than the 12 read.
        ins.volEnvelope.resize(std::min<size_t>(ins.volPoints, 12));
      }
      // Sample headers begin at start + size, whatever fields this header held.
      pos_ = start + size;
      // All sample headers come first and all sample data follows in the same order, which is why
      // the decoding runs in a second loop.
      for (int k = 0; k < count; ++k) {
        Sample s;
        s.length = static_cast<int>(U32());
        s.loopStart = static_cast<int>(U32());
        s.loopLength = static_cast<int>(U32());
        s.volume = U8();
        U8();
        s.type = U8();
        s.panning = U8();
        s.relativeNote = static_cast<int8_t>(U8());
        // Skips the rest of the 40-byte sample header: 17 bytes have been read so far.
        pos_ += 23;
        s.sixteenBit = (s.type & 16) != 0;
        if (s.sixteenBit) {
          // The file gives lengths in bytes, and halving turns them into sample counts: 1000 bytes
          // become 500 samples.
          s.length /= 2;
          s.loopStart /= 2;
          s.loopLength /= 2;
        }
        ins.samples.push_back(s);
      }
      for (Sample& s : ins.samples) {
        int acc = 0;
        for (int n = 0; n < s.length; ++n) {
          if (s.sixteenBit) {
            // Each stored value is the difference from the previous sample, and the cast wraps the
            // running sum to the sample width. For 8-bit deltas 10 and 246, the sum goes 10 then
            // 256, which wraps to 0; scaled, that gives 2560 and 0.
            acc = static_cast<int16_t>(acc + U16());
            s.data.push_back(acc);
          } else {
            acc = static_cast<int8_t>(acc + U8());
            s.data.push_back(acc * 256);
          }
        }
      }
      m.instruments.push_back(ins);
    }
    if (!ok_) return "file ends early";
    // Bytes left over fail the read too, so success means the file was consumed exactly.
    if (pos_ != b_.size()) return "bytes after the last sample";
    return "";
  }

 private:
  // Running past the end returns 0 and clears ok_ instead of stopping, so Read checks ok_ in its
  // loop conditions and again at the end.
  uint8_t U8() {
    if (pos_ >= b_.size()) {
      ok_ = false;
      return 0;
    }
    return b_[pos_++];
  }
  int U16() {
    // The low byte is read into its own variable first so that the two reads happen in a fixed
    // order. Both calls in one expression would leave that order unspecified.
    int lo = U8();
    return lo | (U8() << 8);
  }
  uint32_t U32() {
    uint32_t lo = static_cast<uint32_t>(U16());
    return lo | (static_cast<uint32_t>(U16()) << 16);
  }

  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace xm
