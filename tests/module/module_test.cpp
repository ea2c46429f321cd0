// The embedded module: what the show relies on in its patterns, that the committed file is what
// the composer writes, that the build embeds it unchanged, and its levels when rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "music/music.h"
#include "xm_reader.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<uint8_t>& CommittedBytes() {
  static const std::vector<uint8_t> bytes = ReadFile(QUORVEX_MODULE_XM);
  return bytes;
}

const xm::Module& Committed() {
  static const xm::Module module = [] {
    xm::Module m;
    xm::Reader(CommittedBytes()).Read(m);
    return m;
  }();
  return module;
}

bool RowHas(const xm::Module& m, int order, int row, int instrument) {
  for (int ch = 0; ch < m.channels; ++ch) {
    if (m.CellAt(order, row, ch).inst == instrument) return true;
  }
  return false;
}

int RowsWith(const xm::Module& m, int firstOrder, int lastOrder, int instrument) {
  int n = 0;
  for (int o = firstOrder; o <= lastOrder; ++o) {
    for (int r = 0; r < m.AtOrder(o).rows; ++r) n += RowHas(m, o, r, instrument);
  }
  return n;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/quorvex_module_" + name + "_" +
         std::to_string(::getpid());
}

TEST(ModuleFile, ReadsCompletelyAndExactly) {
  xm::Module m;
  ASSERT_FALSE(CommittedBytes().empty()) << QUORVEX_MODULE_XM;
  EXPECT_EQ(xm::Reader(CommittedBytes()).Read(m), "");
}

TEST(ModuleFile, HeaderFitsThePlayerAndTheShow) {
  const xm::Module& m = Committed();
  EXPECT_EQ(m.channels, 16);
  EXPECT_EQ(m.flags & 1, 0) << "Amiga frequency table";
  EXPECT_EQ(m.speed, 6);
  EXPECT_EQ(m.bpm, 125);
  EXPECT_EQ(m.songLength, 60);
  EXPECT_EQ(m.restart, 0);
  for (int o = 0; o < m.songLength; ++o) {
    EXPECT_LT(m.orders[o], m.patternCount) << "order " << o;
  }
}

TEST(ModuleFile, RowsPerOrderWhereTheFadesCountThem) {
  const xm::Module& m = Committed();
  const int table[][2] = {{0x0E, 32}, {0x23, 64}, {0x24, 64}, {0x29, 72}, {0x3A, 48}};
  for (auto& t : table) EXPECT_EQ(m.AtOrder(t[0]).rows, t[1]) << "order " << t[0];
  // The show ends on order 59 row 0, which must exist.
  EXPECT_GE(m.AtOrder(59).rows, 1);
}

TEST(ModuleFile, MainBeatIsInstrument19OnEveryEighthRowFromOrder9) {
  const xm::Module& m = Committed();
  int full = 0, orders = 0;
  for (int o = 0; o < m.songLength; ++o) {
    const xm::Pattern& p = m.AtOrder(o);
    bool everyEighth = true;
    for (int r = 0; r < p.rows; ++r) {
      bool hit = RowHas(m, o, r, 19);
      if (o < 9) {
        EXPECT_FALSE(hit) << "the opening has no beat: order " << o << " row " << r;
      }
      if (hit) {
        EXPECT_EQ(r % 8, 0) << "off-beat main drum at order " << o << " row " << r;
      }
      if (r % 8 == 0 && !hit) everyEighth = false;
    }
    if (o >= 9 && o <= 58) {
      ++orders;
      full += everyEighth;
    }
  }
  EXPECT_GE(full * 10, orders * 8) << full << " of " << orders << " orders keep the beat";
  for (int o : {9, 15, 28, 32, 36, 42, 48, 52}) {
    for (int r = 0; r < m.AtOrder(o).rows; r += 8) EXPECT_TRUE(RowHas(m, o, r, 19)) << o << ":" << r;
  }
  // The breakdown under the fade to black drops it.
  EXPECT_EQ(RowsWith(m, 35, 35, 19), 0);
}

TEST(ModuleFile, SecondDrumIsInstrument24WhereTheCollagesCountIt) {
  const xm::Module& m = Committed();
  // The first instrument-24 cell at or after order 11 is at order 11, row 8.
  int firstOrder = -1, firstRow = -1;
  for (int o = 11; o < m.songLength && firstOrder < 0; ++o) {
    for (int r = 0; r < m.AtOrder(o).rows; ++r) {
      if (RowHas(m, o, r, 24)) {
        firstOrder = o;
        firstRow = r;
        break;
      }
    }
  }
  EXPECT_EQ(firstOrder, 11);
  EXPECT_EQ(firstRow, 8);
  EXPECT_GE(RowsWith(m, 11, 14, 24), 5) << "credit lines";
  EXPECT_GE(RowsWith(m, 38, 41, 24), 8) << "greetings";
}

TEST(ModuleFile, UsesOnlyCommandsEveryPlayerReadsAlike) {
  // Notes 1..96 and key-off. Volume column: set volume (0x10-0x50) and the fine slides (0x80-0x9F),
  // which act on the row's first tick in every player. Effects: arpeggio, portamentos, vibrato,
  // set panning, volume slide, set volume up to 64 and retrigger (E9y).
  const xm::Module& m = Committed();
  for (int p = 0; p < m.patternCount; ++p) {
    for (const xm::Cell& c : m.patterns[p].cells) {
      EXPECT_TRUE(c.note <= 97) << "pattern " << p;
      EXPECT_TRUE(c.vol == 0 || (c.vol >= 0x10 && c.vol <= 0x50) || (c.vol >= 0x80 && c.vol <= 0x9F))
          << "pattern " << p << " volume byte " << int(c.vol);
      bool known = c.fx <= 4 || c.fx == 8 || c.fx == 0xA || (c.fx == 0xC && c.param <= 64) ||
                   (c.fx == 0xE && (c.param >> 4) == 9);
      EXPECT_TRUE(known) << "pattern " << p << " effect " << int(c.fx) << " " << int(c.param);
      if (c.inst) {
        ASSERT_LE(c.inst, m.instrumentCount);
        EXPECT_FALSE(m.instruments[c.inst - 1].samples.empty()) << "instrument " << int(c.inst);
      }
    }
  }
}

// The pictures follow the main kick (19) and the clap (24): where they are struck is fixed, and
// no other drum takes their numbers. Every 19 stands on every eighth row of orders 9-34 and
// 36-57; the claps stand where the credit lines and greetings count them.
TEST(ModuleFile, DrumsThePicturesFollowStayWhereTheyAre) {
  const xm::Module& m = Committed();
  for (int o = 0; o < m.songLength; ++o) {
    for (int r = 0; r < m.AtOrder(o).rows; ++r) {
      bool kick = o >= 9 && o <= 57 && o != 35 && r % 8 == 0;
      EXPECT_EQ(RowHas(m, o, r, 19), kick) << "instrument 19 at " << o << ":" << r;
    }
  }
  struct Claps {
    int first, last;
    std::vector<int> rows;
  };
  const Claps claps[] = {
      {11, 14, {8, 18, 24}},  {15, 18, {10, 26}}, {19, 21, {10, 20, 26}}, {22, 23, {10, 26}},
      {24, 25, {10, 20, 26}}, {28, 31, {14, 30}}, {38, 40, {8, 18, 24}},
      {41, 41, {8, 18, 24, 40, 48, 50, 56, 64}},  {42, 47, {8, 18, 24}},   {48, 51, {29}},
      {52, 55, {6, 22}},
  };
  std::set<std::pair<int, int>> expected;
  for (const Claps& c : claps) {
    for (int o = c.first; o <= c.last; ++o) {
      for (int r : c.rows) expected.insert({o, r});
    }
  }
  std::set<std::pair<int, int>> found;
  for (int o = 0; o < m.songLength; ++o) {
    for (int r = 0; r < m.AtOrder(o).rows; ++r) {
      if (RowHas(m, o, r, 24)) found.insert({o, r});
    }
  }
  EXPECT_EQ(found, expected);
}

TEST(ModuleFile, InstrumentsHaveEnvelopesAndClickFreeSamples) {
  const xm::Module& m = Committed();
  int used = 0;
  for (const xm::Instrument& ins : m.instruments) {
    if (ins.samples.empty()) continue;
    ++used;
    SCOPED_TRACE(ins.name);
    EXPECT_EQ(ins.volFlags & 1, 1) << "volume envelope on";
    EXPECT_GE(ins.volPoints, 2);
    for (const xm::Sample& s : ins.samples) {
      ASSERT_GT(s.length, 0);
      int peak = 0, maxStep = 0;
      for (int i = 0; i < s.length; ++i) {
        peak = std::max(peak, std::abs(s.data[i]));
        if (i > 0) maxStep = std::max(maxStep, std::abs(s.data[i] - s.data[i - 1]));
      }
      EXPECT_LT(peak, 32000) << "no sample at full scale";
      EXPECT_LE(std::abs(s.data[0]), 512) << "starts at zero";
      bool looped = (s.type & 3) != 0 && s.loopLength > 0;
      if (looped) {
        ASSERT_LE(s.loopStart + s.loopLength, s.length);
        int last = s.data[s.loopStart + s.loopLength - 1], first = s.data[s.loopStart];
        EXPECT_LE(std::abs(first - last), maxStep) << "the loop joins like neighbouring samples";
        EXPECT_LE(std::abs(first), std::max(512, maxStep)) << "the loop starts at a zero crossing";
      } else {
        EXPECT_LE(std::abs(s.data[s.length - 1]), 512) << "a one-shot ends at zero";
      }
    }
  }
  EXPECT_GE(used, 10);
  ASSERT_GE(m.instrumentCount, 24);
  EXPECT_FALSE(m.instruments[18].samples.empty());
  EXPECT_FALSE(m.instruments[23].samples.empty());
}

// The sections follow the scenes: each scene change starts something the previous scene did not
// play, the build grows, the close fades.
TEST(ModuleFile, SectionsChangeWithTheScenes) {
  const xm::Module& m = Committed();
  auto signature = [&](int order) {
    std::set<std::pair<int, int>> s;  // (channel, row) of every note, instrument per channel
    for (int r = 0; r < m.AtOrder(order).rows; ++r) {
      for (int ch = 0; ch < m.channels; ++ch) {
        const xm::Cell& c = m.CellAt(order, r, ch);
        if (c.note && c.note < 97) s.insert({ch * 256 + c.inst, r % 32});
      }
    }
    return s;
  };
  const int starts[] = {0, 9, 15, 28, 32, 36, 42, 48, 52, 56};
  for (size_t i = 1; i < std::size(starts); ++i) {
    EXPECT_NE(signature(starts[i - 1]), signature(starts[i]))
        << "sections at orders " << starts[i - 1] << " and " << starts[i];
  }
  // No two consecutive orders are the same pattern.
  for (int o = 1; o < m.songLength; ++o) {
    const xm::Pattern& a = m.AtOrder(o - 1);
    const xm::Pattern& b = m.AtOrder(o);
    bool same = a.rows == b.rows &&
                std::equal(a.cells.begin(), a.cells.end(), b.cells.begin(),
                           [](const xm::Cell& x, const xm::Cell& y) {
                             return x.note == y.note && x.inst == y.inst && x.vol == y.vol &&
                                    x.fx == y.fx && x.param == y.param;
                           });
    EXPECT_FALSE(same) << "orders " << o - 1 << " and " << o;
  }
  // The build through orders 38 to 41 strikes the drums (instruments 19 and up) more densely
  // order by order.
  double previous = 0.0;
  for (int o = 38; o <= 41; ++o) {
    int hits = 0;
    for (int r = 0; r < m.AtOrder(o).rows; ++r) {
      for (int ch = 0; ch < m.channels; ++ch) {
        const xm::Cell& c = m.CellAt(o, r, ch);
        hits += c.note && c.note < 97 && c.inst >= 19;
      }
    }
    double density = static_cast<double>(hits) / m.AtOrder(o).rows;
    EXPECT_GT(density, previous) << "order " << o;
    previous = density;
  }
  // The close: order 58 strikes the last chord on its first row and only lets it ring: no new
  // note after it, and every voice still sounding is slid down (volume column 0x8y) to the end.
  for (int r = 1; r < m.AtOrder(58).rows; ++r) {
    for (int ch = 0; ch < m.channels; ++ch) {
      const xm::Cell& c = m.CellAt(58, r, ch);
      EXPECT_TRUE(c.note == 0 || c.note == 97) << "58:" << r << " channel " << ch;
      EXPECT_TRUE(c.vol == 0 || (c.vol >= 0x80 && c.vol <= 0x8F)) << "58:" << r << " channel " << ch;
    }
  }
  int chordNotes = 0;
  for (int ch = 0; ch < m.channels; ++ch) {
    const xm::Cell& c = m.CellAt(58, 0, ch);
    chordNotes += c.note > 0 && c.note < 97;
  }
  EXPECT_GE(chordNotes, 6) << "the last chord";
}

TEST(Composer, WritesExactlyTheCommittedModule) {
  std::string out = TempPath("compose.xm");
  std::string cmd = std::string("\"") + QUORVEX_COMPOSE + "\" \"" + out + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<uint8_t> written = ReadFile(out);
  std::remove(out.c_str());
  EXPECT_EQ(written.size(), CommittedBytes().size());
  EXPECT_TRUE(written == CommittedBytes())
      << "src/data/module.xm is stale: regenerate it with the compose tool";
}

TEST(Embedded, HoldsTheCommittedModuleAndItsLength) {
  const std::vector<uint8_t>& file = CommittedBytes();
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), EmbeddedModule));
  const unsigned char* tail = EmbeddedModule + file.size();
  EXPECT_EQ(EmbeddedModuleLength, tail);
  uint32_t length = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<uint32_t>(tail[3]) << 24;
  EXPECT_EQ(length, file.size());
}

}  // namespace
