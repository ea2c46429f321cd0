// The generator operators on small exact fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixture.h"
#include "texgen/generators.h"

using namespace scripts;

class Generators : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLayers();
        SetTexChannelShortcut(true);
    }
};

TEST_F(Generators, CatmullRomPassesThroughItsMiddlePointsClampsAndRoundsToEven) {
    CatmullRomSetup(10, 20, 40, 50);
    EXPECT_EQ(CatmullRomEval(0.0f), 20);
    EXPECT_EQ(CatmullRomEval(1.0f), 40);
    EXPECT_EQ(CatmullRomEval(0.5f), 30);  // (40 + 15 + 7.5 - 2.5) / 2
    CatmullRomSetup(0, 255, 255, 0);      // overshoots above 255 between the points
    EXPECT_EQ(CatmullRomEval(0.5f), 255);
    CatmullRomSetup(255, 0, 0, 255);      // and below 0
    EXPECT_EQ(CatmullRomEval(0.5f), 0);
    // A linear ramp 0, 1, 2, 3 gives v = 1 + t: 1.5 at t = 0.5 rounds to 2; shifted by one
    // (1, 2, 3, 4) v = 2.5 also rounds to 2 (ties to even).
    CatmullRomSetup(0, 1, 2, 3);
    EXPECT_EQ(CatmullRomEval(0.5f), 2);
    CatmullRomSetup(1, 2, 3, 4);
    EXPECT_EQ(CatmullRomEval(0.5f), 2);
}

TEST_F(Generators, ValueNoiseOctaveEightIsOneRandomBytePerPixel) {
    RunOps(Script().ValueNoise(L0, G, 4321, 8));
    SeedRandom(4321);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) ASSERT_EQ(Px(0, 1, x, y), Random() & 0xFF) << x << "," << y;
}

TEST_F(Generators, ValueNoiseOctaveOneHasATwoByTwoGridInterpolatedWithWrap) {
    RunOps(Script().ValueNoise(L0, B, 99, 1));
    SeedRandom(99);
    int g00 = Random() & 0xFF, g01 = Random() & 0xFF, g10 = Random() & 0xFF, g11 = Random() & 0xFF;
    EXPECT_EQ(Px(0, 0, 0, 0), g00);
    EXPECT_EQ(Px(0, 0, 128, 0), g01);  // grid row 0, column 1: drawn second
    EXPECT_EQ(Px(0, 0, 0, 128), g10);
    EXPECT_EQ(Px(0, 0, 128, 128), g11);
    // Column 0 between rows 0 and 128: neighbours wrap (row -128 is row 128, row 256 is row 0).
    CatmullRomSetup(g10, g00, g10, g00);
    EXPECT_EQ(Px(0, 0, 0, 37), CatmullRomEval(37.0f / 128.0f));
    // Row 37 between columns 0 and 128 uses the column values just computed.
    int left = Px(0, 0, 0, 37), right = Px(0, 0, 128, 37);
    CatmullRomSetup(right, left, right, left);
    EXPECT_EQ(Px(0, 0, 77, 37), CatmullRomEval(77.0f / 128.0f));
}

TEST_F(Generators, ValueNoiseWithAnInvalidOctaveOnlyReseeds) {
    FillChannel(0, 0, [](int x, int y) { return x ^ y; });
    auto before = ChannelOf(0, 0);
    Random();
    RunOps(Script().ValueNoise(L0, B, 5, 0));
    EXPECT_EQ(ChannelOf(0, 0), before);
    int next = Random();
    SeedRandom(5);
    EXPECT_EQ(next, Random());
}

TEST_F(Generators, RingIsAConeWithZeroInnerRadii) {
    RunOps(Script().Ring(L0, B, 0, 0, 0, 110));
    EXPECT_EQ(Px(0, 0, 127, 127), 253);  // d = 0.7071: (110 - d) * 255 / 110 = 253.36
    EXPECT_EQ(Px(0, 0, 128, 128), 253);  // the centre lies between four pixels
    EXPECT_EQ(Px(0, 0, 127, 72), 126);   // d = 55.502: 126.34 -> 126
    EXPECT_EQ(Px(0, 0, 127, 18), 1);     // d = 109.5: 1.16 -> 1
    EXPECT_EQ(Px(0, 0, 127, 17), 0);     // d = 110.5: outside
    EXPECT_EQ(Px(0, 0, 0, 0), 0);
}

TEST_F(Generators, RingWithEqualInnerRadiiHasNoRisingEdge) {
    // R0 = R1 = 10: a pixel at d just above 10 is already on the plateau.
    RunOps(Script().Ring(L0, B, 10, 10, 20, 30));
    // (137, 127): d = sqrt(9.5^2 + 0.5^2) = 9.513 < 10 -> 0; (138, 127): d = 10.51 -> 255.
    EXPECT_EQ(Px(0, 0, 137, 127), 0);
    EXPECT_EQ(Px(0, 0, 138, 127), 255);
    // Falling edge: (153, 127): d = 25.505, (30 - d) * 255 / 10 = 114.6 -> 115.
    EXPECT_EQ(Px(0, 0, 153, 127), 115);
}

TEST_F(Generators, PlasmaValuesAndTiesToEven) {
    RunOps(Script().Plasma(L0, B, 0, 0, 0, 0));
    for (int p = 0; p < kTexPixels; p += 97) ASSERT_EQ(TexLayers[0][4 * p], 127);
    ResetLayers();
    RunOps(Script().Plasma(L0, B, 4, 0, 0, 0));
    // x = 16: sin(pi/256 * 128) rounds to 1.0f, so 127 + 63.5 = 190.5, which rounds to even 190.
    EXPECT_EQ(Px(0, 0, 16, 5), 190);
    EXPECT_EQ(Px(0, 0, 0, 9), 127);
    // x = 48: sin = -1: 63.5 -> 64 (ties to even).
    EXPECT_EQ(Px(0, 0, 48, 0), 64);
    // The phase shifts by whole pixels: PX = 16 moves x = 16's value to x = 0.
    ResetLayers();
    RunOps(Script().Plasma(L0, B, 4, 0, 16, 0));
    EXPECT_EQ(Px(0, 0, 0, 200), 190);
}

TEST_F(Generators, PatternTilesItsBytes) {
    const uint8_t one[] = {77};
    RunOps(Script().Pattern(L0, R, 0, 0, one));
    for (int p = 0; p < kTexPixels; p += 101) ASSERT_EQ(TexLayers[0][4 * p + 2], 77);
    const uint8_t two[] = {1, 2, 3, 4, 5, 6};  // w = 1 (2 columns), h = 2: masks, rows 0..2 of 3
    RunOps(Script().Pattern(L0, R, 1, 2, two));
    EXPECT_EQ(Px(0, 2, 0, 0), 1);
    EXPECT_EQ(Px(0, 2, 1, 0), 2);
    EXPECT_EQ(Px(0, 2, 2, 1), 1);   // y & 2 = 0: row 0 (a y mask of 2 never selects row 1)
    EXPECT_EQ(Px(0, 2, 0, 2), 5);   // y & 2 = 2: row 2
    EXPECT_EQ(Px(0, 2, 3, 3), 6);
}

TEST_F(Generators, CellsWithoutPointsIsAllZero) {
    FillChannel(0, 0, [](int x, int) { return x; });
    RunOps(Script().Cells(L0, B, 1, 0, 128, 0));
    for (int p = 0; p < kTexPixels; p += 37) ASSERT_EQ(TexLayers[0][4 * p], 0);
}

TEST_F(Generators, CellsIsZeroOnItsPointsAndSpansTheFullRange) {
    RunOps(Script().Cells(L0, B, 10362, 50, 128, 0));
    SeedRandom(10362);
    int minV = 255, maxV = 0;
    for (int p = 0; p < kTexPixels; p++) {
        minV = std::min<int>(minV, TexLayers[0][4 * p]);
        maxV = std::max<int>(maxV, TexLayers[0][4 * p]);
    }
    EXPECT_EQ(minV, 0);
    EXPECT_EQ(maxV, 255);
    for (int j = 0; j < 50; j++) {
        int x = Random() & 0xFF, y = Random() & 0xFF;  // x drawn first
        EXPECT_EQ(Px(0, 0, x, y), 0) << j;
    }
}

TEST_F(Generators, CellsDistancesWrapAroundTheTile) {
    // One point: F1 is the wrapped squared distance, so the channel is symmetric about the point
    // with period 256, and the farthest pixel (128 away on both axes) is 255.
    RunOps(Script().Cells(L0, B, 2024, 1, 128, 0));
    SeedRandom(2024);
    int px = Random() & 0xFF, py = Random() & 0xFF;
    EXPECT_EQ(Px(0, 0, px, py), 0);
    EXPECT_EQ(Px(0, 0, px + 128, py + 128), 255);
    for (int d : {1, 5, 60, 127}) {
        EXPECT_EQ(Px(0, 0, px + d, py), Px(0, 0, px - d, py)) << d;
        EXPECT_EQ(Px(0, 0, px, py + d), Px(0, 0, px, py - d)) << d;
    }
}

TEST_F(Generators, NoiseChannelsOfOneInstructionAreIdenticalAndRandomEndsAsAfterOneCall) {
    struct Case {
        Script s;
        int draws;  // Random calls of one channel
    };
    const Case cases[] = {
        {Script().SpectralNoise(L3, BGRA, 26046, 32), 65536},
        {Script().ValueNoise(L3, BGRA, 13163, 6), 64 * 64},
        {Script().Cells(L3, BGRA, 12603, 70, 73, 0), 140},
    };
    for (bool shortcut : {false, true}) {
        for (const Case& c : cases) {
            ResetLayers();
            SetTexChannelShortcut(shortcut);
            RunOps(c.s);
            auto blue = ChannelOf(3, 0);
            EXPECT_EQ(ChannelOf(3, 1), blue);
            EXPECT_EQ(ChannelOf(3, 2), blue);
            EXPECT_EQ(ChannelOf(3, 3), blue);
            RandomState after, expected;
            GetRandomState(&after);
            SeedRandom(ReadU16(c.s.bytes + 3));
            for (int i = 0; i < c.draws; i++) Random();
            GetRandomState(&expected);
            EXPECT_EQ(0, std::memcmp(&after, &expected, sizeof after)) << "shortcut " << shortcut;
        }
    }
    SetTexChannelShortcut(true);
}

TEST_F(Generators, SpectralNoiseSpansTheFullRangeAndDependsOnItsSeedAndRoughness) {
    RunOps(Script().SpectralNoise(L0, B, 15684, 80));
    auto a = ChannelOf(0, 0);
    int lo = 255, hi = 0;
    for (uint8_t v : a) lo = std::min<int>(lo, v), hi = std::max<int>(hi, v);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
    RunOps(Script().SpectralNoise(L0, B, 15684, 80));
    EXPECT_EQ(ChannelOf(0, 0), a);  // same on every run
    RunOps(Script().SpectralNoise(L0, B, 15685, 80));
    EXPECT_NE(ChannelOf(0, 0), a);
    // More roughness gives larger features: neighbouring pixels differ less on average.
    auto roughness = [](int r) {
        ResetLayers();
        RunOps(Script().SpectralNoise(L0, B, 777, r));
        long sum = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) sum += std::abs(Px(0, 0, x + 1, y) - Px(0, 0, x, y));
        return sum;
    };
    EXPECT_GT(roughness(0), 2 * roughness(200));
}
