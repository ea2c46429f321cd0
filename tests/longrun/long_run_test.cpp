// A show left running plays again and again: three whole runs of the show in one process, headless
// on the fixed clock (every frame drawn, the music thread in lockstep), must leave nothing behind.
// After each run the resident memory and the open file descriptors are measured and printed; from
// the second run on neither may grow (the first run loads libraries and fills caches once).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "../shell/shell_runs.h"

namespace {

constexpr int kRuns = 3;
constexpr int kFps = 4;                    // frames per second of music: the whole show in ~1100 frames
constexpr long kAllowedGrowthKb = 1024;   // between later runs: allocator noise, no leak

long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        count++;
    }
    return count - 1;  // the iterator's own
}

// One whole run of the show from a clean window state; returns its exit code.
int RunShow() {
    PlatformResetWindowState();
    ResetShellGlobals();
    return RunShellToExit();
}

TEST(LongRun, ThreeWholeShowsLeaveNoGrowthInMemoryOrDescriptors) {
    PlatformConfig config;
    config.video = VideoMode::Headless;
    config.audio = AudioMode::Virtual;
    config.fixedClock = true;
    config.fps = kFps;
    config.quiet = true;
    PlatformConfigure(config);
    PlatformSetExitHook(ThrowExit);
    std::vector<long> resident;
    std::vector<int> descriptors;
    for (int run = 1; run <= kRuns; run++) {
        ASSERT_EQ(RunShow(), 0) << "run " << run;
        EXPECT_GE(CurrentPosition, 0x3B00) << "run " << run << " ended before the end of the show";
        resident.push_back(ResidentKb());
        descriptors.push_back(OpenDescriptors());
        std::printf("after run %d: resident %ld kB, %d open file descriptors\n", run, resident.back(),
                    descriptors.back());
    }
    for (int run = 2; run < kRuns; run++) {
        EXPECT_LE(resident[run], resident[run - 1] + kAllowedGrowthKb) << "run " << run + 1;
        EXPECT_LE(descriptors[run], descriptors[run - 1]) << "run " << run + 1;
    }
    EXPECT_LE(descriptors[kRuns - 1], descriptors[0]) << "descriptors left open by the runs";
}

}  // namespace
