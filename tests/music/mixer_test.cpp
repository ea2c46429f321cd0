// The mixer: interpolation, loops, boundaries, gain ramps; ConvertToPcm16.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "music/player.h"
#include "shell/memory.h"

namespace {

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MusicSetOutputFormat(44100);
        data.assign(64 + 8, 0);
        for (int i = 0; i < 64; i++) data[static_cast<size_t>(i)] = static_cast<int16_t>(i * 100 + 100);
        sample = Sample{};
        sample.data = data.data();
        sample.length = 64;
        sample.loopStart = 0;
        sample.loopLength = 64;
        sample.loopMode = 1;
        sample.bits = 16;
    }
    // A voice at full gain that needs no ramp, stepping 1.0 per frame.
    MixerVoice& SteadyVoice(int index = 0, int target = 255) {
        MixerVoice& v = Voices[index];
        v.sample = &sample;
        v.stepInt = 1;
        v.stepFrac = 0;
        v.targetL = v.targetR = target;
        v.curL = v.curR = target * 256;
        return v;
    }
    std::vector<float> Mix(int frames) {
        std::vector<float> out(static_cast<size_t>(2 * frames), 0.0f);
        MixVoices(out.data(), frames);
        return out;
    }
    std::vector<int16_t> data;
    Sample sample;
};

const float kFull = 255.0f * 0.003921569f;

TEST_F(MixerTest, StepOneAddsTheSamplesScaledByTheGains) {
    MixerVoice& v = SteadyVoice();
    v.targetR = 51;
    v.curR = 51 * 256;
    std::vector<float> out = Mix(9);  // odd: the last frame is mixed on its own
    for (int k = 0; k < 9; k++) {
        EXPECT_EQ(out[2 * k], static_cast<float>(data[k]) * kFull) << k;
        EXPECT_EQ(out[2 * k + 1], static_cast<float>(data[k]) * (51.0f * 0.003921569f)) << k;
    }
    EXPECT_EQ(v.posInt, 9);
    EXPECT_EQ(v.posFrac, 0u);
}

TEST_F(MixerTest, InterpolatesLinearlyBetweenSamples) {
    MixerVoice& v = SteadyVoice();
    v.stepInt = 0;
    v.stepFrac = 0x40000000;  // a quarter sample per frame
    std::vector<float> out = Mix(5);
    const float expected[] = {100, 125, 150, 175, 200};
    for (int k = 0; k < 5; k++) EXPECT_FLOAT_EQ(out[2 * k] / kFull, expected[k]) << k;
}

TEST_F(MixerTest, ChunksGiveTheSameResultAsOneCall) {
    MixerVoice& v = SteadyVoice();
    v.stepFrac = 0x3456789A;
    v.targetR = 17;
    v.curR = 0;  // a ramp on one side
    MixerVoice saved = v;
    std::vector<float> whole = Mix(300);
    Voices[0] = saved;
    std::vector<float> parts(600, 0.0f);
    int done = 0;
    for (int n : {1, 7, 120, 2, 170}) {
        MixVoices(parts.data() + 2 * done, n);
        done += n;
    }
    EXPECT_EQ(whole, parts);
}

TEST_F(MixerTest, NonLoopingSampleStopsAtItsEnd) {
    sample.length = 10;
    sample.loopLength = 10;
    data[10] = 0;  // the value after a non-looping sample
    MixerVoice& v = SteadyVoice();
    std::vector<float> out = Mix(20);
    for (int k = 0; k < 10; k++) EXPECT_EQ(out[2 * k], static_cast<float>(data[k]) * kFull) << k;
    for (int k = 10; k < 20; k++) EXPECT_EQ(out[2 * k], 0.0f) << k;
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(v.posInt, 0);
}

TEST_F(MixerTest, EmptySampleStopsBeforeReadingAnything) {
    MixerVoice& v = SteadyVoice();
    v.sample = &EmptySample;
    std::vector<float> out = Mix(4);
    for (float x : out) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(v.sample, nullptr);
}

TEST_F(MixerTest, ForwardLoopRunsFromItsStartAgain) {
    sample.loopStart = 4;
    sample.loopLength = 4;
    sample.loopMode = 2;
    data[8] = data[4];  // the loader's guard
    MixerVoice& v = SteadyVoice();
    v.posInt = 4;
    std::vector<float> out = Mix(10);
    const int positions[] = {4, 5, 6, 7, 4, 5, 6, 7, 4, 5};
    for (int k = 0; k < 10; k++) EXPECT_EQ(out[2 * k], static_cast<float>(data[positions[k]]) * kFull) << k;
    EXPECT_EQ(v.posInt, 6);
}

TEST_F(MixerTest, PingPongLoopTurnsJustBelowItsEnd) {
    sample.loopStart = 4;
    sample.loopLength = 4;
    sample.loopMode = 4;
    data[8] = data[7];  // the loader's guard
    MixerVoice& v = SteadyVoice();
    Mix(8);  // positions 0..7, then 8.0 turns back
    EXPECT_EQ(v.direction, 2);
    EXPECT_EQ(v.posInt, 7);
    EXPECT_EQ(v.posFrac, 0xFFFFFFFFu);
    std::vector<float> out = Mix(5);  // 7.99.., 6.99.., 5.99.., 4.99.., then the start turns it forward at 4.0
    EXPECT_NEAR(out[0] / kFull, data[7], 0.01f);
    EXPECT_NEAR(out[2] / kFull, data[7], 0.01f);
    EXPECT_NEAR(out[4] / kFull, data[6], 0.01f);
    EXPECT_NEAR(out[6] / kFull, data[5], 0.01f);
    EXPECT_EQ(v.direction, 1);
    EXPECT_EQ(out[8] / kFull, data[4]);
}

// Positions a hair (below 2^-24 sample) before a loop end, and steps many loops long: the mixer
// gets past the end every time (these once spun without end).
TEST_F(MixerTest, LoopEndsAreAlwaysPassed) {
    sample.loopMode = 2;
    sample.loopStart = 0;
    sample.loopLength = 2;
    data[2] = data[0];
    MixerVoice& v = SteadyVoice();
    v.posInt = 1;
    v.posFrac = 0xFFFFFFB4u;
    v.stepInt = 8819;
    v.stepFrac = 0xBFA2608Cu;
    Mix(95);
    EXPECT_GE(v.posInt, 0);
    EXPECT_LT(v.posInt, 2);
    // A step of 3.5 over a loop of 2 from 1.0: 4.5 -> 0.5, 4.0 -> 0.0 (subtracting the length
    // until below the end), and so on.
    v.posInt = 1;
    v.posFrac = 0;
    v.stepInt = 3;
    v.stepFrac = 0x80000000u;
    Mix(1);
    EXPECT_EQ(v.posInt, 0);
    EXPECT_EQ(v.posFrac, 0x80000000u);
    Mix(1);
    EXPECT_EQ(v.posInt, 0);
    EXPECT_EQ(v.posFrac, 0u);
    // Ping-pong, 76 units before the end, moving forward: one frame, then it turns there.
    sample.loopMode = 4;
    sample.loopStart = 4;
    sample.loopLength = 4;
    data[8] = data[7];
    v.posInt = 7;
    v.posFrac = 0xFFFFFFB4u;
    v.stepInt = 1;
    v.stepFrac = 0;
    v.direction = 1;
    Mix(1);
    EXPECT_EQ(v.direction, 2);
    EXPECT_EQ(v.posInt, 7);  // mirrored at 8.0, not sent back to the loop start
    // Ping-pong from 0, moving backward with a step that lands exactly on the start: it turns there
    // and never reads before the data.
    sample.loopStart = 0;
    sample.loopLength = 8;
    data[8] = data[7];
    v.posInt = 2;
    v.posFrac = 0;
    v.stepInt = 1;
    v.direction = 2;
    std::vector<float> out = Mix(3);  // 2, 1, then 0.0 turns forward at the start itself: 0
    EXPECT_EQ(v.direction, 1);
    EXPECT_EQ(out[4] / kFull, data[0]);
    EXPECT_EQ(v.posInt, 1);
    EXPECT_EQ(v.posFrac, 0u);
}

TEST_F(MixerTest, RampRisesLinearlyOver128Frames) {
    for (int i = 0; i < 65; i++) data[static_cast<size_t>(i)] = 1000;
    sample.loopMode = 2;
    MixerVoice& v = SteadyVoice();
    v.curL = v.curR = 0;  // a fresh trigger: fades in
    std::vector<float> out = Mix(200);
    for (int k = 0; k < 128; k++) EXPECT_NEAR(out[2 * k], 1000.0f * k / 128.0f, 0.01f) << k;
    for (int k = 128; k < 200; k++) EXPECT_EQ(out[2 * k], 1000.0f * kFull) << k;
    EXPECT_EQ(v.rampRemaining, 0);
    EXPECT_EQ(v.curL, 255 * 256);
}

TEST_F(MixerTest, TargetChangeMidRampRestartsAFullRampFromTheCurrentGain) {
    for (int i = 0; i < 65; i++) data[static_cast<size_t>(i)] = 1000;
    sample.loopMode = 2;
    MixerVoice& v = SteadyVoice();
    v.curL = v.curR = 0;
    Mix(64);
    EXPECT_EQ(v.rampRemaining, 64);
    EXPECT_NEAR(v.curL / 256.0, 127.5, 0.01);
    v.targetL = v.targetR = 0;
    std::vector<float> out = Mix(130);
    // Down from 127.5/255 to 0 in 128 frames (the step counts whole gain units: 127/255 per ramp).
    EXPECT_NEAR(out[0], 500.0f, 0.1f);
    EXPECT_NEAR(out[2 * 64], 500.0f - 1000.0f * 127.0f / 255.0f * 64.0f / 128.0f, 0.1f);
    EXPECT_EQ(out[2 * 128], 0.0f);
    EXPECT_EQ(v.curL, 0);
}

TEST_F(MixerTest, OnlyTheFirst64VoicesAreMixed) {
    SteadyVoice(63);
    SteadyVoice(64);
    std::vector<float> out = Mix(1);
    EXPECT_EQ(out[0], static_cast<float>(data[0]) * kFull);
    EXPECT_EQ(Voices[64].posInt, 0);
    Voices[64].sample = nullptr;
}

// The loader gives samples a float pair table that the fast loops read; it must give the same
// result as the 16-bit data to the bit: forward and ping-pong loops, both directions, ramps, odd and
// even frame counts.
TEST_F(MixerTest, PairTableMixesExactlyLikeTheData) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 72; i++) data[static_cast<size_t>(i)] = static_cast<int16_t>(next() >> 16);
    for (int round = 0; round < 40; round++) {
        sample.loopMode = round % 3 == 0 ? 1 : round % 3 == 1 ? 2 : 4;
        sample.loopStart = sample.loopMode == 1 ? 0 : static_cast<int>(next() % 32);
        sample.loopLength = sample.loopMode == 1 ? 64 : 64 - sample.loopStart;
        if (sample.loopMode == 2) data[64] = data[static_cast<size_t>(sample.loopStart)];
        if (sample.loopMode == 4) data[64] = data[63];
        Sample withPairs = sample;
        withPairs.mixPairs = nullptr;
        BuildMixPairs(&withPairs);
        MixerVoice voice{};
        voice.direction = 1;
        voice.stepInt = static_cast<int32_t>(next() % 3);
        voice.stepFrac = next();
        voice.posInt = static_cast<int32_t>(next() % 60);
        voice.targetL = static_cast<int32_t>(next() % 256);
        voice.targetR = static_cast<int32_t>(next() % 256);
        voice.curL = round % 2 ? voice.targetL * 256 : 0;  // half of them start with a ramp
        voice.curR = voice.targetR * 256;
        std::vector<float> a(2 * 701, 0.5f), b(2 * 701, 0.5f);
        Voices[0] = voice;
        Voices[0].sample = &sample;
        MixVoices(a.data(), 301);
        MixVoices(a.data() + 602, 400);
        MixerVoice afterData = Voices[0];
        Voices[0] = voice;
        Voices[0].sample = &withPairs;
        MixVoices(b.data(), 301);
        MixVoices(b.data() + 602, 400);
        ASSERT_EQ(a, b) << round;
        EXPECT_EQ(Voices[0].posInt, afterData.posInt) << round;
        EXPECT_EQ(Voices[0].posFrac, afterData.posFrac) << round;
        EXPECT_EQ(Voices[0].direction, afterData.direction) << round;
        MemFree(const_cast<MixPair*>(withPairs.mixPairs));
        Voices[0].sample = nullptr;
    }
}

TEST(ConvertToPcm16, RoundsToEvenAndClamps) {
    const float in[] = {2.5f, 3.5f, -2.5f, -0.5f, 1.4999f, 40000.0f, -40000.0f, 32767.4f, -32768.6f, 32767.5f};
    int16_t out[10] = {};
    ConvertToPcm16(out, in, 5);
    const int16_t expected[] = {2, 4, -2, 0, 1, 32767, -32768, 32767, -32768, 32767};
    for (int i = 0; i < 10; i++) EXPECT_EQ(out[i], expected[i]) << i;
    // The same values at every offset, so that each passes through the four-wide and the single path.
    for (int shift = 0; shift < 8; shift++) {
        float shifted[18] = {};
        int16_t result[18] = {};
        for (int i = 0; i < 10; i++) shifted[shift + i] = in[i];
        ConvertToPcm16(result, shifted, 9);
        for (int i = 0; i < 10; i++) EXPECT_EQ(result[shift + i], expected[i]) << shift << " " << i;
    }
    int16_t untouched[2] = {7, 7};
    ConvertToPcm16(untouched, in, 0);
    ConvertToPcm16(nullptr, in, 1);
    EXPECT_EQ(untouched[0], 7);
}

TEST(OutputFormat, BlockRingAndRampSizes) {
    MusicSetOutputFormat(44100);
    EXPECT_EQ(BlockFrames, 884);
    EXPECT_EQ(RingFrames, 88400);
    EXPECT_EQ(RampSamples, 128);
    EXPECT_EQ(MusicBlockCount(), 100);
    MusicSetOutputFormat(22050);
    EXPECT_EQ(BlockFrames, 444);
    EXPECT_EQ(RampSamples, 64);
    EXPECT_EQ(MusicBlockCount(), 100);
    MusicSetOutputFormat(44100);
    EXPECT_EQ(Voices[200].index, 200);
    EXPECT_EQ(Voices[200].direction, 1);
}

}  // namespace
