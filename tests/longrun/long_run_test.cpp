// A show left running plays again and again: three whole runs of the show in one process, headless
// on the fixed clock (every frame drawn, the music thread in lockstep), must leave nothing behind.
// After each run the heap in use, the resident memory and the open file descriptors are measured and
// printed; from the second run on (the first loads libraries and fills caches once) the heap and the
// descriptors may not grow. Resident memory is only held to a coarse bound: GL's JIT-compiled code
// and freed heap pages that the allocator keeps make it move by 1-4 MB a run without any leak.
// LONGRUN_RUNS=N runs the show N times (by hand).
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "../shell/shell_runs.h"

namespace {

const int kRuns = std::getenv("LONGRUN_RUNS") ? std::atoi(std::getenv("LONGRUN_RUNS")) : 3;
constexpr int kFps = 4;                    // frames per second of music: the whole show in ~1100 frames
constexpr long kAllowedHeapGrowthKb = 64;       // between later runs: the allocator's own bookkeeping
constexpr long kAllowedResidentGrowthKb = 8192;  // between later runs: JIT code and heap pages kept

// Bytes of the heap in use (small blocks and mapped large ones), kB.
long HeapInUseKb() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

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
    std::vector<long> resident, heap;
    std::vector<int> descriptors;
    for (int run = 1; run <= kRuns; run++) {
        ASSERT_EQ(RunShow(), 0) << "run " << run;
        EXPECT_GE(CurrentPosition, 0x3B00) << "run " << run << " ended before the end of the show";
        resident.push_back(ResidentKb());
        descriptors.push_back(OpenDescriptors());
        heap.push_back(HeapInUseKb());
        std::printf("after run %d: heap in use %ld kB, resident %ld kB, %d open file descriptors\n", run, heap.back(),
                    resident.back(), descriptors.back());
    }
    for (int run = 2; run < kRuns; run++) {
        EXPECT_LE(heap[run], heap[run - 1] + kAllowedHeapGrowthKb) << "run " << run + 1;
        EXPECT_LE(resident[run], resident[run - 1] + kAllowedResidentGrowthKb) << "run " << run + 1;
        EXPECT_LE(descriptors[run], descriptors[run - 1]) << "run " << run + 1;
    }
    EXPECT_LE(descriptors[kRuns - 1], descriptors[0]) << "descriptors left open by the runs";
}

}  // namespace
