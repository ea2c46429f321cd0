// Seeking: a song started at a position sounds from its first block on exactly as a play from the
// start sounds from that row on (xmrender's samples of the whole module), and the position queries
// report that row from the first block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "music/player.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> g_file;
struct Handle {
    size_t position;
};
void* FileOpen(const char*) { return new Handle{0}; }
void FileClose(void* h) { delete static_cast<Handle*>(h); }
int FileRead(void* buffer, int size, void* h) {
    auto* handle = static_cast<Handle*>(h);
    size_t n = std::min(static_cast<size_t>(size), g_file.size() - handle->position);
    std::memcpy(buffer, g_file.data() + handle->position, n);
    handle->position += n;
    return static_cast<int>(n);
}
void FileSeek(void* h, int offset, uint8_t origin) {
    auto* handle = static_cast<Handle*>(h);
    int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(handle->position) : static_cast<int64_t>(g_file.size());
    handle->position = static_cast<size_t>(std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(g_file.size())));
}
int FileTell(void* h) { return static_cast<int>(static_cast<Handle*>(h)->position); }

// The show's module rendered once through by xmrender: its samples and the frame of every row start.
struct Rendered {
    std::vector<int16_t> samples;
    std::map<int, long long> rowFrame;  // position -> output frame of its start
};

const Rendered& Reference() {
    static Rendered r = [] {
        Rendered out;
        fs::path dir = fs::temp_directory_path() / ("seek-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string wav = (dir / "module.wav").string(), trace = (dir / "trace.txt").string();
        std::string command = std::string(QUORVEX_XMRENDER) + " '" + MODULE_XM + "' '" + wav + "' --trace --quiet >'" +
                              trace + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(wav, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() > 44) {
            out.samples.resize((bytes.size() - 44) / 2);
            std::memcpy(out.samples.data(), bytes.data() + 44, out.samples.size() * 2);
        }
        std::ifstream lines(trace);
        int order, row;
        long long frame;
        std::string line;
        while (std::getline(lines, line))
            if (std::sscanf(line.c_str(), "order %d row %d frame %lld", &order, &row, &frame) == 3)
                out.rowFrame.emplace((order << 8) | row, frame);
        fs::remove_all(dir);
        return out;
    }();
    return r;
}

class Seek : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::ifstream in(MODULE_XM, std::ios::binary);
        g_file.assign(std::istreambuf_iterator<char>(in), {});
        MusicSetFileCallbacks(FileOpen, FileClose, FileRead, FileSeek, FileTell);
        MusicSetOutputFormat(44100);
        song_ = MusicLoadSong(nullptr);
    }
    static void TearDownTestSuite() { MusicFreeSong(song_); }
    static inline MusicSong* song_ = nullptr;
};

// Rows across the show: the opening, a scene change, a row inside a pattern, the last orders.
TEST_F(Seek, TheRingFromAPositionIsTheWholeRendersSamplesFromThatRow) {
    ASSERT_NE(song_, nullptr);
    const Rendered& reference = Reference();
    ASSERT_GT(reference.rowFrame.size(), 1000u);
    for (int position : {0x0000, 0x0100, 0x0917, 0x1C00, 0x2A11, 0x3400, 0x3A1F}) {
        SCOPED_TRACE(::testing::Message() << std::hex << "position 0x" << position);
        auto found = reference.rowFrame.find(position);
        ASSERT_NE(found, reference.rowFrame.end());
        ASSERT_TRUE(MusicPlaySongFrom(song_, position));  // no device: the ring is filled, nothing plays
        // The whole ring, two seconds: voices sounding since earlier rows, tempo and effects all agree.
        // The music starts with the block the row starts in.
        size_t start = static_cast<size_t>(found->second / BlockFrames * BlockFrames) * 2;
        size_t count = static_cast<size_t>(RingFrames) * 2;
        ASSERT_LE(start + count, reference.samples.size());
        size_t firstDifference = count;
        for (size_t k = 0; k < count && firstDifference == count; k++)
            if (WaveRing[k] != reference.samples[start + k]) firstDifference = k;
        EXPECT_EQ(firstDifference, count) << "first differing sample frame " << firstDifference / 2;
        bool sound = false;
        for (size_t k = 0; k < static_cast<size_t>(BlockFrames) * 2; k++) sound |= WaveRing[k] != 0;
        EXPECT_TRUE(sound || position == 0) << "the first block is not silence";
        EXPECT_EQ((MusicGetOrder(song_) << 8) | MusicGetRow(song_), position) << "the first block's position";
        MusicStopSong(song_);
    }
}

TEST_F(Seek, APositionTheSongNeverReachesIsRefused) {
    ASSERT_NE(song_, nullptr);
    // Order 200 is far past the order list; the song would wrap to its restart position for ever.
    EXPECT_FALSE(MusicPlaySongFrom(song_, 200 << 8));
    EXPECT_EQ(PlayingSong, nullptr);
    // A row a pattern does not have starts the music at the next order's first row.
    ASSERT_TRUE(MusicPlaySongFrom(song_, 0x0150));
    EXPECT_EQ((MusicGetOrder(song_) << 8) | MusicGetRow(song_), 0x0200);
    MusicStopSong(song_);
}

}  // namespace
