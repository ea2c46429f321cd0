// --start POS: after the loading bar the show runs unseen on the fixed clock up to POS, then the first
// frame it shows is at POS, its effects in the state of a run from the start at 60 steps a second,
// and the music heard from there is the whole render's, block for block.
#include "app/start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "music/player.h"
#include "platform/platform.h"
#include "shell/demo.h"
#include "shell/frame.h"
#include "shell/timer.h"

namespace fs = std::filesystem;

namespace {

struct ExitCalled {
    UINT code;
};
[[noreturn]] void ThrowExit(UINT code) { throw ExitCalled{code}; }

struct FirstShown {
    bool seen = false;
    int position = -1;
    float demoTime = 0;
    std::vector<int16_t> firstBlock;
    int framesShownBefore = 0;  // presented frames after the loading bar and before the show began
};
FirstShown g_first;

// Every frame goes to the sink: a picture when it was drawn, null when it was fast-forwarded.
void OnFrame(const uint8_t* bgra, int, int) {
    if (bgra && SongHandle && !StartAtBegun()) g_first.framesShownBefore++;
}

// The music's first block, taken as the music starts: by the first present the streaming thread
// may already have played it and mixed the block two seconds on into its place.
void OnBegin() { g_first.firstBlock.assign(WaveRing, WaveRing + 2 * BlockFrames); }

void OnEvent(const char* event) {
    if (std::strcmp(event, "present") != 0 || !StartAtBegun() || g_first.seen) return;
    g_first.seen = true;
    g_first.position = CurrentPosition;
    g_first.demoTime = DemoTime;
    PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0);
}

// The frame xmrender gives the start of a row of the show's module, and its samples from the start
// of the 20 ms block that row starts in.
struct RowStart {
    long long frame = -1;
    std::vector<int16_t> block;
};
RowStart Reference(int position) {
    RowStart r;
    fs::path dir = fs::temp_directory_path() / ("start-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string wav = (dir / "module.wav").string(), trace = (dir / "trace.txt").string();
    std::string command = std::string(XMRENDER_BIN) + " '" + MODULE_XM + "' '" + wav + "' --trace --quiet >'" + trace + "'";
    if (std::system(command.c_str()) != 0) return r;
    std::ifstream lines(trace);
    std::string line;
    int order, row;
    long long frame;
    while (std::getline(lines, line))
        if (std::sscanf(line.c_str(), "order %d row %d frame %lld", &order, &row, &frame) == 3 &&
            ((order << 8) | row) == position) {
            r.frame = frame;
            break;
        }
    std::ifstream in(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const long long blockFrames = 884, first = r.frame / blockFrames * blockFrames;
    if (r.frame >= 0 && bytes.size() >= 44 + static_cast<size_t>(first + blockFrames) * 4) {
        r.block.resize(2 * blockFrames);
        std::memcpy(r.block.data(), bytes.data() + 44 + first * 4, r.block.size() * 2);
    }
    fs::remove_all(dir);
    return r;
}

// Each case runs the show once in this process (the shell's globals are not reset): ctest runs every
// case in a process of its own.
class StartAt : public ::testing::TestWithParam<int> {};

// Headless: the first shown frame and the music's first block, then the show is closed.
TEST_P(StartAt, TheFirstShownFrameIsAtThePositionWithTheMusicFromThere) {
    const int position = GetParam();
    RowStart reference = Reference(position);
    ASSERT_GE(reference.frame, 0) << "xmrender has no row start at " << std::hex << position;
    PlatformConfig config;
    config.video = VideoMode::Headless;
    config.audio = AudioMode::Virtual;
    config.quiet = true;
    StartAtPrepare(&config, position);
    PlatformConfigure(config);
    StartAtInstall();
    StartAtSetBeginHook(OnBegin);
    PlatformSetEventHook(OnEvent);
    PlatformSetFrameSink(OnFrame);
    PlatformSetExitHook(ThrowExit);
    int code = -1;
    try {
        DemoMain();
    } catch (const ExitCalled& exit) {
        code = static_cast<int>(exit.code);
    }
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(g_first.seen) << "the show never began at the position";
    EXPECT_EQ(g_first.framesShownBefore, 0) << "frames between the loading bar and the position were shown";
    EXPECT_EQ(g_first.position, position) << std::hex << "first shown frame at 0x" << g_first.position;
    // The effects ran at 60 steps a second up to the position: their clock is the music's time there
    // (the audible position changes with the 20 ms blocks; a row lasts 120 ms).
    const double seconds = static_cast<double>(reference.frame) / 44100.0;
    EXPECT_NEAR(g_first.demoTime, seconds, 0.15) << "the effects' time at the first shown frame";
    EXPECT_TRUE(g_first.firstBlock == reference.block) << "the music's first block differs from xmrender's";
}

// A row inside a pattern in the opening, and the start of the scenes after the spot-lit tunnel.
INSTANTIATE_TEST_SUITE_P(Positions, StartAt, ::testing::Values(0x0917, 0x2A00),
                         [](const ::testing::TestParamInfo<int>& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "At%04X", info.param);
                             return std::string(name);
                         });

}  // namespace
