// The embedded module as the player's own loader reads it from EmbeddedModule: the header values
// and patterns the show relies on, cell for cell the same as the file says.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "music/music.h"
#include "music/player.h"
#include "xm_reader.h"

namespace {

TEST(ModuleThroughTheLoader, ReadsWhatTheFileHolds) {
  std::ifstream in(QUORVEX_MODULE_XM, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  xm::Module file;
  // The strict reader must accept the whole file, and its parsed copy is then the reference that
  // every loader value below is compared against.
  ASSERT_EQ(xm::Reader(bytes).Read(file), "");

  // With the memory-file callbacks installed, the loader reads from the memory file, which the
  // loader tests show opens EmbeddedModule for a null name.
  MusicSetFileCallbacks(MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
  MusicSong* song = MusicLoadSong(nullptr);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->numChannels, 16);
  EXPECT_EQ(song->flags & 1, 0);
  EXPECT_EQ(song->defaultSpeed, 6);
  EXPECT_EQ(song->defaultBpm, 125);
  EXPECT_EQ(song->songLength, 60);
  EXPECT_EQ(song->restartPosition, 0);
  EXPECT_EQ(song->numInstruments, file.instrumentCount);
  const int rows[][2] = {{0x0E, 32}, {0x23, 64}, {0x24, 64}, {0x29, 72}, {0x3A, 48}};
  // Each pair is {order, expected rows}. The pattern is reached through the loader's own order
  // table, so this checks the order table and the pattern sizes together.
  for (auto& r : rows) EXPECT_EQ(song->patterns[song->orderTable[r[0]]].rows, r[1]);

  int beats = 0, seconds = 0;
  for (int o = 0; o < song->songLength; ++o) {
    ASSERT_EQ(song->orderTable[o], file.orders[o]);
    const Pattern& p = song->patterns[song->orderTable[o]];
    ASSERT_EQ(p.rows, file.AtOrder(o).rows) << "order " << o;
    for (int r = 0; r < p.rows; ++r) {
      for (int ch = 0; ch < song->numChannels; ++ch) {
        const NoteCell& c = p.cells[r * song->numChannels + ch];  // as the trigger query reads it
        const xm::Cell& f = file.CellAt(o, r, ch);
        // The file's key-off note 97 arrives in the loader as 255. Every other note value,
        // including 0 for no note, passes through unchanged.
        EXPECT_EQ(c.note, f.note == 97 ? 255 : f.note);
        EXPECT_EQ(c.instrument, f.inst);
        EXPECT_EQ(c.volume, f.vol);
        EXPECT_EQ(c.effect, f.fx);
        EXPECT_EQ(c.param, f.param);
        // Counts the cells that strike instruments 19 and 24 as the loader stored them. Each must
        // occur at least once.
        beats += c.instrument == 19;
        seconds += c.instrument == 24;
      }
    }
  }
  EXPECT_GT(beats, 0);
  EXPECT_GT(seconds, 0);
  MusicFreeSong(song);
}

}  // namespace
