// The 16.16 frame timer over the fixed clock, and the heap helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes.h"
#include "platform/platform.h"
#include "shell/memory.h"
#include "shell/timer.h"

namespace {

TEST(FrameTimer, TwoStepsInOneTickGiveZeroAndDoNotMoveTheReference) {
    ResetShellFixture();
    ResetFrameTimer();
    UpdateFrameTimer();
    EXPECT_EQ(FrameDelta, 0.0f);
    PlatformClockAdvance(kClockFrequency / 100);  // 10 ms
    UpdateFrameTimer();
    EXPECT_EQ(FrameDelta, 655.0f / 65536.0f);  // floor(0.01 * 65536) = 655
}

TEST(FrameTimer, OneSixtiethTruncatesAndCarriesTheRemainder) {
    ResetShellFixture();
    ResetFrameTimer();
    const int64_t step = kClockFrequency / 60 + 7;  // a little over 1/60 s
    PlatformClockAdvance(step);
    UpdateFrameTimer();
    // q = floor(163847 * 65536 / 9830400) = 1092 (1092.04...)
    EXPECT_EQ(FrameDelta, 1092.0f / 65536.0f);
    // The remainder stays pending, so the deltas add up to the elapsed time.
    float sum = FrameDelta;
    for (int i = 1; i < 600; i++) {
        PlatformClockAdvance(step);
        UpdateFrameTimer();
        sum += FrameDelta;
    }
    double elapsed = 600.0 * static_cast<double>(step) / kClockFrequency;
    EXPECT_NEAR(sum, elapsed, 1.0 / 65536.0 + 1e-4);
}

TEST(FrameTimer, ManyFramesShorterThanOneStepStillAddUp) {
    ResetShellFixture();
    ResetFrameTimer();
    // 100 counts is less than one step of 150 counts: each frame alone gives q = 0.
    PlatformClockAdvance(100);
    UpdateFrameTimer();
    EXPECT_EQ(FrameDelta, 0.0f);
    double sum = 0.0;
    for (int i = 1; i < 10000; i++) {
        PlatformClockAdvance(100);
        UpdateFrameTimer();
        sum += FrameDelta;
    }
    EXPECT_NEAR(sum, 1e6 / kClockFrequency, 1.0 / 65536.0);  // 10^6 counts, not 0
}

TEST(FrameTimer, ResetDiscardsThePendingRemainderAndKeepsDemoTime) {
    ResetShellFixture();
    DemoTime = 1.5f;
    ResetFrameTimer();
    PlatformClockAdvance(100);
    ResetFrameTimer();
    PlatformClockAdvance(100);
    UpdateFrameTimer();
    EXPECT_EQ(FrameDelta, 0.0f);
    EXPECT_EQ(DemoTime, 1.5f);
}

TEST(Memory, BlocksAreZeroedAndNullIsFreedSafely) {
    EXPECT_EQ(MemFree(nullptr), 0);
    EXPECT_EQ(MemFreeIfSet(nullptr), 0);
    void* empty = MemAlloc(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(MemFree(empty), 0);
    auto* bytes = static_cast<unsigned char*>(MemAllocArray(37, 11));
    for (int i = 0; i < 37 * 11; i++) ASSERT_EQ(bytes[i], 0) << i;
    std::memset(bytes, 0xAB, 37 * 11);
    MemFreeIfSet(bytes);
}

}  // namespace
