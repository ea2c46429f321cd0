// The text operator over the GDI stand-in. These results depend on the installed fonts
// (fonts-wine's Tahoma, fonts-roboto-unhinted's Roboto Black): the golden hashes of the text
// textures live here, apart from the font-independent ones.
#include <gtest/gtest.h>

#include "data/texture_scripts.h"
#include "fixture.h"
#include "texgen/generators.h"

using namespace scripts;

class Text : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLayers();
        SetTexChannelShortcut(true);
    }
};

// Bounding box of the non-zero bytes of a channel.
struct Box {
    int x0 = 256, y0 = 256, x1 = -1, y1 = -1;
};
static Box BoxOf(int layer, int ch) {
    Box b;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            if (Px(layer, ch, x, y)) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    return b;
}

TEST_F(Text, DrawsWhiteAntialiasedTextFromTheTopLeftWithinTheCellHeight) {
    RunOps(Script().Text(L0, B, 32, 700, "Tahoma", "The End"));
    Box b = BoxOf(0, 0);
    EXPECT_LE(b.x0, 4);
    EXPECT_LE(b.y0, 10);
    EXPECT_LT(b.y1, 32);  // no descender in "The End": within the cell
    EXPECT_GT(b.x1, 60);
    EXPECT_LT(b.x1, 160);
    int full = 0, partial = 0;
    for (int p = 0; p < kTexPixels; p++) {
        int v = TexLayers[0][4 * p];
        full += v == 255;
        partial += v > 0 && v < 255;
    }
    EXPECT_GT(full, 100);
    EXPECT_GT(partial, 50);  // antialiased edges
    EXPECT_EQ(Px(0, 1, 10, 10), 0);  // only blue was selected
}

TEST_F(Text, EmptyTextClearsTheChannel) {
    FillChannel(0, 2, [](int, int) { return 99; });
    RunOps(Script().Text(L0, R, 32, 400, "Tahoma", ""));
    for (int p = 0; p < kTexPixels; p += 13) ASSERT_EQ(TexLayers[0][4 * p + 2], 0);
}

TEST_F(Text, ALongLineIsCutAtTheRightEdgeNotWrapped) {
    RunOps(Script().Text(L0, G, 32, 700, "Tahoma", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
    Box b = BoxOf(0, 1);
    EXPECT_EQ(b.x1, 255);  // reaches the edge
    EXPECT_LT(b.y1, 32);   // and no second line below
}

TEST_F(Text, AFullMaskDrawsTheSameTextIntoAllFourChannels) {
    for (bool shortcut : {false, true}) {
        ResetLayers();
        SetTexChannelShortcut(shortcut);
        RunOps(Script().Text(L2, BGRA, 28, 700, "Tahoma", "Nyx & Vantor"));
        auto blue = ChannelOf(2, 0);
        EXPECT_EQ(ChannelOf(2, 1), blue);
        EXPECT_EQ(ChannelOf(2, 2), blue);
        EXPECT_EQ(ChannelOf(2, 3), blue);  // alpha too: 0 outside the glyphs
        EXPECT_EQ(Px(2, 3, 250, 250), 0);
    }
    SetTexChannelShortcut(true);
}

TEST_F(Text, HeightIsTheCellHeightAndBoldIsWider) {
    RunOps(Script().Text(L0, B, 48, 400, "Tahoma", "H").Text(L1, B, 24, 400, "Tahoma", "H")
            .Text(L2, B, 48, 700, "Tahoma", "HHHH").Text(L3, B, 48, 400, "Tahoma", "HHHH"));
    Box big = BoxOf(0, 0), small = BoxOf(1, 0);
    int bigH = big.y1 - big.y0 + 1, smallH = small.y1 - small.y0 + 1;
    EXPECT_NEAR(bigH, 2 * smallH, 2);
    EXPECT_LT(bigH, 48);  // the capital is shorter than the cell (ascent + descent)
    EXPECT_GT(bigH, 24);
    EXPECT_GE(BoxOf(2, 0).x1, BoxOf(3, 0).x1);
}

TEST_F(Text, AnUnknownFaceFallsBackToAnotherFont) {
    RunOps(Script().Text(L0, B, 32, 400, "No Such Face Anywhere", "fallback"));
    EXPECT_GT(BoxOf(0, 0).x1, 40);
}

struct TextGolden {
    int slot;
    uint64_t hash;
};

static const TextGolden kTextGolden[] = {
    {5, 0x8c2985af18e180aaull},  {13, 0x3d77f4c6b88e6429ull}, {14, 0xeaf78d5f79df86d5ull},
    {15, 0xf901b83e9225868dull}, {16, 0x33f40c7aead59b39ull},
};

class TextGoldenTexture : public ::testing::TestWithParam<TextGolden> {};

TEST_P(TextGoldenTexture, Hash) {
    AllocTexLayers();
    SetTexChannelShortcut(true);
    RunTextureScript(TextureScripts[GetParam().slot]);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(LayerHash(0)));
    EXPECT_EQ(LayerHash(0), GetParam().hash) << "slot " << GetParam().slot << " now hashes to " << hex;
}

INSTANTIATE_TEST_SUITE_P(Bank, TextGoldenTexture, ::testing::ValuesIn(kTextGolden),
                         [](const ::testing::TestParamInfo<TextGolden>& info) {
                             return "Slot" + std::to_string(info.param.slot);
                         });
