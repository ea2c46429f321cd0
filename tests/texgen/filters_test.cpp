// Filters and combiners on small exact fixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "texgen/filters.h"

using namespace scripts;

class Filters : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLayers();
        SetTexChannelShortcut(true);
    }
};

static int Checker(int x, int y) { return (((x & 255) * 7 + (y & 255) * 13) ^ ((x & 255) * (y & 255))) & 255; }

// Per-value operators: the output byte is a function of the input byte (and operands).
struct ToneCase {
    const char* name;
    Script script;  // on L0, channel blue (whole-pixel operators: all four bytes)
    int in, out;
};

TEST_F(Filters, ToneCurves) {
    const ToneCase cases[] = {
        {"levels lo = hi", Script().Levels(L0, B, 90, 90), 200, 90},
        {"levels 0 -> lo", Script().Levels(L0, B, 64, 191), 0, 64},
        {"levels 255 -> hi", Script().Levels(L0, B, 64, 191), 255, 191},
        {"levels mid truncates", Script().Levels(L0, B, 64, 191), 100, 64 + 12700 / 255},
        {"levels inverted 0", Script().Levels(L0, B, 200, 10), 0, 200},
        {"levels inverted 255", Script().Levels(L0, B, 200, 10), 255, 10},
        {"levels inverted truncates toward 0", Script().Levels(L0, B, 200, 10), 1, 200},  // -190/255 = 0
        {"brightness -128: delta -257", Script().Brightness(L0, -128), 255, 0},
        {"brightness 127: delta 255", Script().Brightness(L0, 127), 0, 255},
        {"brightness -46: delta -92", Script().Brightness(L0, -46), 100, 8},
        {"brightness saturates", Script().Brightness(L0, 10), 250, 255},
        {"contrast 127 keeps", Script().Contrast(L0, 127), 77, 77},
        {"contrast 0 flattens to 127.5 -> 128", Script().Contrast(L0, 0), 3, 128},
        {"contrast 255 clamps low", Script().Contrast(L0, 255), 10, 0},
        {"contrast 255 clamps high", Script().Contrast(L0, 255), 250, 255},
        {"sine map k = 0", Script().SineMap(L0, B, 0), 200, 0},
        {"sine map wraps negatives", Script().SineMap(L0, B, 1), 200, 7},  // nearest(-249.2) = -249 -> 7
        {"sine map positive", Script().SineMap(L0, B, 1), 30, 172},        // 255 sin(0.7392) = 172.0
    };
    for (const ToneCase& c : cases) {
        ResetLayers();
        FillChannel(0, 0, [&](int, int) { return c.in; });
        RunOps(c.script);
        EXPECT_EQ(Px(0, 0, 17, 33), c.out) << c.name;
    }
}

TEST_F(Filters, WholePixelOperatorsTreatAlphaLikeTheOtherBytes) {
    FillChannel(0, 3, [](int, int) { return 100; });
    RunOps(Script().Brightness(L0, 20));  // delta 40
    EXPECT_EQ(Px(0, 3, 5, 5), 140);
    EXPECT_EQ(Px(0, 0, 5, 5), 40);
    EXPECT_EQ(Px(0, 1, 5, 5), 40);
}

struct CombineCase {
    const char* name;
    Script script;  // target L0 blue, source L1 blue (or the channel named)
    int target, source, out;
};

TEST_F(Filters, Combiners) {
    const CombineCase cases[] = {
        {"mix saturating add", Script().Mix(L0, 1, 32767, 32767), 200, 100, 255},
        {"mix add", Script().Mix(L0, 1, 32767, 32767), 20, 100, 120},
        {"mix average", Script().Mix(L0, 1, 16384, 16383), 200, 100, 150},
        {"mix average truncates", Script().Mix(L0, 1, 16384, 16383), 0, 255, 127},
        {"mix negative weight clamps", Script().Mix(L0, 1, 32767, -32767), 50, 100, 0},
        {"overlay 128 keeps", Script().Overlay(L0, B, 1, 0), 77, 128, 77},
        {"overlay 0 darkens to 0", Script().Overlay(L0, B, 1, 0), 77, 0, 0},
        {"overlay 255 lightens to 255", Script().Overlay(L0, B, 1, 0), 77, 255, 255},
        {"overlay dark", Script().Overlay(L0, B, 1, 0), 200, 64, 100},          // 64 * 200 >> 7
        {"overlay light", Script().Overlay(L0, B, 1, 0), 100, 192, 178},        // (63*100+64*255)/127
        {"copy channel", Script().CopyChannel(L0, B, 1, 0), 5, 99, 99},
        {"multiply", Script().Multiply(L0, 1), 200, 100, 78},                   // 20000 / 255
        {"lighten keeps larger target", Script().Lighten(L0, 1), 200, 100, 200},
        {"lighten takes larger source", Script().Lighten(L0, 1), 20, 100, 100},
    };
    for (const CombineCase& c : cases) {
        ResetLayers();
        FillChannel(0, 0, [&](int, int) { return c.target; });
        FillChannel(1, 0, [&](int, int) { return c.source; });
        RunOps(c.script);
        EXPECT_EQ(Px(0, 0, 100, 3), c.out) << c.name;
    }
}

TEST_F(Filters, MaskBlendSwapAndGradientMap) {
    FillChannel(0, 0, [](int x, int) { return x; });
    FillChannel(1, 0, [](int, int) { return 200; });
    FillChannel(2, 2, [](int, int y) { return y; });  // mask in red of layer 2
    RunOps(Script().MaskBlend(L0, 1, 2, 2));
    EXPECT_EQ(Px(0, 0, 10, 0), 10);                           // mask 0: target
    EXPECT_EQ(Px(0, 0, 10, 255), 200);                        // mask 255: source
    EXPECT_EQ(Px(0, 0, 10, 100), (200 * 100 + 10 * 155) / 255);
    EXPECT_EQ(Px(0, 3, 10, 100), 255);                        // alpha 255 on both sides

    ResetLayers();
    FillChannel(0, 1, [](int, int) { return 1; });
    FillChannel(3, 2, [](int, int) { return 2; });
    RunOps(Script().SwapChannel(L0, G, 3, 2));
    EXPECT_EQ(Px(0, 1, 4, 4), 2);
    EXPECT_EQ(Px(3, 2, 4, 4), 1);

    // Gradient map reading a channel of its own target layer, before the pixel is rewritten.
    ResetLayers();
    FillChannel(0, 2, [](int x, int) { return x; });
    RunOps(Script().GradientMap(L0, 0, 2, 0, 255, 10, 255, 0, 250));
    EXPECT_EQ(Px(0, 2, 0, 0), 0);
    EXPECT_EQ(Px(0, 1, 0, 0), 255);
    EXPECT_EQ(Px(0, 0, 0, 0), 10);
    EXPECT_EQ(Px(0, 2, 255, 0), 255);
    EXPECT_EQ(Px(0, 1, 255, 0), 0);
    EXPECT_EQ(Px(0, 0, 255, 0), 250);
    EXPECT_EQ(Px(0, 2, 100, 0), 100);  // 0 + 100 * (255 * 1/255)
    EXPECT_EQ(Px(0, 0, 100, 0), 104);  // 10 + 100 * 0.94117653 = 104.12
    EXPECT_EQ(Px(0, 3, 100, 0), 255);
}

TEST_F(Filters, ScrollMovesRightAndDownWithWrap) {
    FillChannel(0, 0, Checker);
    FillChannel(0, 3, [](int x, int y) { return x + y; });
    auto blue = ChannelOf(0, 0);
    RunOps(Script().Scroll(L0, 0, 0));
    EXPECT_EQ(ChannelOf(0, 0), blue);
    RunOps(Script().Scroll(L0, 0, 128));
    for (int x : {0, 77, 255}) {
        EXPECT_EQ(Px(0, 0, x, 0), Checker(x, 128));
        EXPECT_EQ(Px(0, 0, x, 200), Checker(x, 72));
    }
    ResetLayers();
    FillChannel(0, 0, Checker);
    FillChannel(0, 3, [](int x, int y) { return x + y; });
    RunOps(Script().Scroll(L0, 65, 54));
    EXPECT_EQ(Px(0, 0, 65, 54), Checker(0, 0));     // the top-left pixel moves right and down
    EXPECT_EQ(Px(0, 0, 10, 10), Checker(201, 212));  // wrapping in from the far edges
    EXPECT_EQ(Px(0, 3, 65, 54), 0);                   // all four bytes move
}

TEST_F(Filters, SampleBilinearWeightsAndWrap) {
    FillChannel(0, 0, [](int x, int y) { return (x == 255 ? 100 : 0) + (y == 255 ? 50 : 0); });
    TexChannel c{TexLayers[0], 0};
    EXPECT_EQ(SampleBilinear(c, 255.0f, 3.0f), 100);  // integer coordinates: the pixel itself
    EXPECT_EQ(SampleBilinear(c, -1.0f, 3.0f), 100);   // -1 wraps to 255
    EXPECT_EQ(SampleBilinear(c, -0.5f, 3.0f), 50);    // halfway between x = 255 and x = 0
    EXPECT_EQ(SampleBilinear(c, -0.25f, 3.0f), 25);   // fx = 0.75 towards x = 0: 100 * 0.25
    EXPECT_EQ(SampleBilinear(c, 255.0f, 255.0f), 150);
    EXPECT_EQ(SampleBilinear(c, 255.5f, 255.5f), 75);  // (150 + 50 + 100 + 0) / 4, wrapping both ways
}

TEST_F(Filters, WarpsThatDoNotMoveLeaveTheChannelAsItWas) {
    FillChannel(0, 1, Checker);
    auto before = ChannelOf(0, 1);
    RunOps(Script().Twirl(L0, G, 0));
    EXPECT_EQ(ChannelOf(0, 1), before) << "twirl 0";
    RunOps(Script().SineWarp(L0, G, 3, 5, 0, 0, 7, 9));
    EXPECT_EQ(ChannelOf(0, 1), before) << "sine warp with zero amplitudes";
    RunOps(Script().Displace(L0, G, 0, 1, 0, 1, 0, 0));
    EXPECT_EQ(ChannelOf(0, 1), before) << "displace by zero";
    // A sine warp over whole periods with FA = 0 (sy = 0) and AX = 16 moves nothing either.
    RunOps(Script().SineWarp(L0, G, 0, 0, 16, 16, 0, 0));
    EXPECT_EQ(ChannelOf(0, 1), before) << "sine warp at phase 0";
}

TEST_F(Filters, SineWarpShiftsRowsByTheirSine) {
    FillChannel(0, 0, [](int x, int) { return x; });
    // FA = 64 gives sy = sin(pi/256 * 128 * y): y = 1 -> sin(1.5708) = 1, so row 1 samples x + 5.
    RunOps(Script().SineWarp(L0, B, 64, 0, 5, 0, 0, 0));
    EXPECT_EQ(Px(0, 0, 10, 1), 15);
    EXPECT_EQ(Px(0, 0, 10, 3), 5);   // sin = -1
    EXPECT_EQ(Px(0, 0, 10, 0), 10);  // sin = 0
}

TEST_F(Filters, DisplaceReadsThePreviousValuesAlsoFromItsOwnChannel) {
    FillChannel(0, 0, [](int x, int) { return x; });
    // u = x + (x * 255) / 255 = 2x, from the channel being displaced.
    RunOps(Script().Displace(L0, B, 0, 0, 0, 0, 255, 0));
    EXPECT_EQ(Px(0, 0, 3, 0), 6);
    EXPECT_EQ(Px(0, 0, 100, 0), 200);
    EXPECT_EQ(Px(0, 0, 200, 0), 144);  // 400 wraps to 144
}

TEST_F(Filters, Convolutions) {
    FillChannel(0, 0, [](int, int) { return 90; });
    RunOps(Script().Emboss(L0, B));
    EXPECT_EQ(Px(0, 0, 8, 8), 127) << "emboss of a flat channel";
    RunOps(Script().Blur(L0, B, 0));
    EXPECT_EQ(Px(0, 0, 8, 8), 127) << "blur with 0 passes";

    // Emboss weighs rows: a horizontal edge (bright below row 100) lights up, a vertical one not.
    ResetLayers();
    FillChannel(0, 0, [](int x, int y) { return (y >= 100 ? 40 : 0) + (x >= 50 ? 10 : 0); });
    RunOps(Script().Emboss(L0, B));
    EXPECT_EQ(Px(0, 0, 20, 99), 127 + 3 * 40);
    EXPECT_EQ(Px(0, 0, 20, 100), 127 + 3 * 40);
    EXPECT_EQ(Px(0, 0, 50, 30), 127);

    // Blur of one bright pixel spreads the 1-2-1 kernel / 16 (wrapping at the corner).
    ResetLayers();
    FillChannel(0, 0, [](int x, int y) { return x == 0 && y == 0 ? 160 : 0; });
    RunOps(Script().Blur(L0, B, 1));
    EXPECT_EQ(Px(0, 0, 0, 0), 40);
    EXPECT_EQ(Px(0, 0, 255, 0), 20);
    EXPECT_EQ(Px(0, 0, 1, 255), 10);

    // Sharpen of a flat channel keeps it; of a bright pixel overshoots and clamps.
    ResetLayers();
    FillChannel(0, 0, [](int x, int y) { return x == 9 && y == 9 ? 60 : 30; });
    RunOps(Script().Sharpen(L0, B));
    EXPECT_EQ(Px(0, 0, 9, 9), (60 * 11 - 8 * 30) / 3);
    EXPECT_EQ(Px(0, 0, 9, 10), (30 * 11 - 2 * 60 - 6 * 30) / 3);
    EXPECT_EQ(Px(0, 0, 100, 100), 30);
}

TEST_F(Filters, InlineKernelsAreListedColumnByColumn) {
    // Only the first weight set: the column at x - 1, row y - 1 (top-left neighbour).
    const int8_t topLeft[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    FillChannel(0, 0, Checker);
    RunOps(Script().Convolve(L0, B, 3, 0, topLeft, 0));
    EXPECT_EQ(Px(0, 0, 10, 20), Checker(9, 19));
    // The second weight is (x - 1, y): the column's next row.
    const int8_t left[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    ResetLayers();
    FillChannel(0, 0, Checker);
    RunOps(Script().Convolve(L0, B, 3, 0, left, 0));
    EXPECT_EQ(Px(0, 0, 10, 20), Checker(9, 20));
    // Divisor (truncating, signed), bias and clamping; n = 1.
    const int8_t minusTwo[1] = {-2};
    ResetLayers();
    FillChannel(0, 0, [](int x, int) { return x; });
    RunOps(Script().Convolve(L0, B, 1, -3, minusTwo, 5));  // -2x / -3 + 5
    EXPECT_EQ(Px(0, 0, 10, 0), 20 / 3 + 5);
    EXPECT_EQ(Px(0, 0, 200, 0), 400 / 3 + 5);
    const int8_t two[1] = {2};
    ResetLayers();
    FillChannel(0, 0, [](int x, int) { return x; });
    RunOps(Script().Convolve(L0, B, 1, 0, two, -20));  // 2x - 20, no division, clamped
    EXPECT_EQ(Px(0, 0, 5, 0), 0);
    EXPECT_EQ(Px(0, 0, 50, 0), 80);
    EXPECT_EQ(Px(0, 0, 200, 0), 255);
    // Every sum reads the values from before the pass, even its left and upper neighbours.
    const int8_t sumUp[9] = {0, 1, 0, 1, 0, 0, 0, 0, 0};  // (x - 1, y) + (x, y - 1)
    ResetLayers();
    FillChannel(0, 0, [](int x, int y) { return x + y < 4 ? 1 : 0; });
    RunOps(Script().Convolve(L0, B, 3, 0, sumUp, 0));
    EXPECT_EQ(Px(0, 0, 1, 1), 2);
    EXPECT_EQ(Px(0, 0, 2, 2), 2);
}

TEST_F(Filters, HsvRoundTripsAndTheTopOfTheHueRange) {
    const int colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 200, 99}, {250, 250, 1}, {77, 77, 77},
                              {0, 0, 0},   {255, 255, 255}, {3, 1, 2}};
    for (const auto& c : colours) {
        Hsv h = RgbToHsv(c[0], c[1], c[2]);
        uint8_t r, g, b;
        HsvToRgb(h.h, h.s, h.v, &r, &g, &b);
        EXPECT_EQ(r, c[0]);
        EXPECT_EQ(g, c[1]);
        EXPECT_EQ(b, c[2]);
    }
    Hsv red = RgbToHsv(200, 0, 0);
    EXPECT_EQ(red.h, 0.0f);
    EXPECT_EQ(red.s, 1.0f);
    EXPECT_EQ(red.v, 200.0f);
    EXPECT_EQ(RgbToHsv(0, 0, 200).h, 240.0f);
    EXPECT_EQ(RgbToHsv(200, 0, 100).h, 330.0f);  // negative hue gets 360 added
    // A hue just below 360 whose sector position rounds to exactly 6.0 is the start of sector 0.
    float h = 359.99997f;
    ASSERT_EQ(h * 0.016666668f, 6.0f);
    uint8_t r, g, b;
    HsvToRgb(h, 1.0f, 200.0f, &r, &g, &b);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    HsvToRgb(-30.0f, 1.0f, 255.0f, &r, &g, &b);  // brought into 0..360 first: 330
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 127);  // h = 5.5000005: q = (1 - 0.5000005) * 255 = 127.4999 -> 127
}

TEST_F(Filters, HueSaturationKeepsOrGreysAndLeavesAlpha) {
    FillChannel(0, 0, [](int x, int) { return x; });
    FillChannel(0, 1, [](int, int y) { return y; });
    FillChannel(0, 2, Checker);
    FillChannel(0, 3, [](int x, int y) { return x ^ y; });
    std::vector<uint8_t> before(TexLayers[0], TexLayers[0] + kTexLayerBytes);
    RunOps(Script().HueSaturation(L0, 0, 255));
    int changed = 0;
    for (int i = 0; i < kTexLayerBytes; i++) changed += std::abs(TexLayers[0][i] - before[i]) > 1;
    EXPECT_EQ(changed, 0);  // colour kept up to rounding
    RunOps(Script().HueSaturation(L0, 0, 0));
    for (int p = 0; p < kTexPixels; p += 31) {
        const uint8_t* px = TexLayers[0] + 4 * p;
        const uint8_t* was = before.data() + 4 * p;
        int maxc = std::max({was[0], was[1], was[2]});
        ASSERT_NEAR(px[0], maxc, 1);
        ASSERT_EQ(px[0], px[1]);
        ASSERT_EQ(px[1], px[2]);
        ASSERT_EQ(px[3], was[3]);
    }
    // A hue shift of 85 (120 degrees) turns red into green.
    ResetLayers();
    FillChannel(0, 2, [](int, int) { return 200; });
    RunOps(Script().HueSaturation(L0, 85, 255));
    EXPECT_EQ(Px(0, 2, 1, 1), 0);
    EXPECT_EQ(Px(0, 1, 1, 1), 200);
}

TEST_F(Filters, KernelsLargerThanTheFastPathGiveTheSameRulesInEveryChannel) {
    // n = 103: only the first weight (column x - 51, row y - 51) is set, plus a bias of 1.
    const int n = 103;
    std::vector<uint8_t> script = {kOpConvolve, L0, BGRA, n, 0, 0};
    script.resize(script.size() + n * n, 0);
    script[6] = 1;
    script.push_back(1);
    script.push_back(0);
    script.push_back(kScriptEnd);
    std::vector<uint8_t> results[2];
    for (bool shortcut : {false, true}) {
        ResetLayers();
        SetTexChannelShortcut(shortcut);
        for (int ch = 0; ch < 4; ch++) FillChannel(0, ch, [ch](int x, int y) { return (Checker(x, y) + 40 * ch) & 127; });
        InterpretScript(script.data());
        results[shortcut].assign(TexLayers[0], TexLayers[0] + kTexLayerBytes);
        for (int ch = 0; ch < 4; ch++)
            EXPECT_EQ(Px(0, ch, 10, 20), ((Checker(10 - 51, 20 - 51) + 40 * ch) & 127) + 1) << ch;
    }
    SetTexChannelShortcut(true);
    EXPECT_EQ(results[0], results[1]);
}
