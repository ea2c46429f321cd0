// Golden hashes (FNV-1a 64 of layer 0) of every texture that does not draw text, and the state of
// Random after the whole bank. The values were written once from a reviewed run (texdump prints
// them); a changed texture shows here at once. Textures with text are in text_test.cpp.
#include <gtest/gtest.h>

#include <cstring>

#include "data/texture_scripts.h"
#include "fixture.h"
#include "texgen/generators.h"

struct Golden {
    int slot;  // kTextureSlots: the tunnel relief
    uint64_t hash;
};

static const Golden kGolden[] = {
    {0, 0xae5ab7d84189e155ull},  {1, 0x9acb7d3ca479c450ull},  {2, 0x2cf9584009903d96ull},
    {3, 0x7d63efe5df8d09c1ull},  {4, 0xd71300f6807888ceull},  {6, 0xb4529ff11a9f4381ull},
    {7, 0xdc37cc5e69d18c3dull},  {8, 0xd5efc8de9226993dull},  {9, 0x6725fa95d1a210b8ull},
    {10, 0x6725fa95d1a210b8ull}, {11, 0xdc37cc5e69d18c3dull}, {12, 0x2cf9584009903d96ull},
    {17, 0x9eecb284bbc67c12ull}, {kTextureSlots, 0x4bacb66fb050b745ull},
};

class GoldenTexture : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenTexture, Hash) {
    const Golden& g = GetParam();
    AllocTexLayers();
    SetTexChannelShortcut(true);
    SeedRandom(99);  // the textures do not depend on where Random stood
    RunTextureScript(g.slot == kTextureSlots ? TunnelReliefScript : TextureScripts[g.slot]);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(LayerHash(0)));
    EXPECT_EQ(LayerHash(0), g.hash) << "slot " << g.slot << " now hashes to " << hex;
}

INSTANTIATE_TEST_SUITE_P(Bank, GoldenTexture, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<Golden>& info) {
                             return info.param.slot == kTextureSlots ? std::string("Relief")
                                                                     : "Slot" + std::to_string(info.param.slot);
                         });

TEST(GoldenBank, RandomAfterTheBankIsFixedByItsLastCellsInstruction) {
    AllocTexLayers();
    SeedRandom(31337);
    for (int i = 0; i < kTextureSlots; i++) RunTextureScript(TextureScripts[i]);
    RandomState after, expected;
    GetRandomState(&after);
    SeedRandom(9242);  // slot 17's last generator: cells (9242, 27 points) on blue, green, alpha
    for (int i = 0; i < 54; i++) Random();
    GetRandomState(&expected);
    EXPECT_EQ(0, std::memcmp(&after, &expected, sizeof after));
}

TEST(GoldenBank, SlotsThatShareAScriptShareTheirTexture) {
    EXPECT_EQ(TextureScripts[10], TextureScripts[9]);
    EXPECT_EQ(TextureScripts[11], TextureScripts[7]);
    EXPECT_EQ(TextureScripts[12], TextureScripts[2]);
    // Slot 3 is slot 2 followed by five instructions; slot 7 is slot 1 without its last.
    size_t two = TexScriptEnd(TextureScripts[2]) - TextureScripts[2];
    EXPECT_EQ(0, std::memcmp(TextureScripts[3], TextureScripts[2], two));
    size_t seven = TexScriptEnd(TextureScripts[7]) - TextureScripts[7];
    EXPECT_EQ(0, std::memcmp(TextureScripts[1], TextureScripts[7], seven));
    EXPECT_EQ(TextureScripts[1][seven], kOpMix);
}

TEST(GoldenBank, ReliefScriptBytes) {
    const uint8_t expected[30] = {0x00, 0x00, 0x0F, 0x56, 0x68, 0x41, 0x00, 0x01, 0x0F, 0x28,
                                  0xBB, 0x41, 0x07, 0x01, 0x01, 0x5C, 0x47, 0x0D, 0x00, 0x01,
                                  0x01, 0xFF, 0x7F, 0xFF, 0x7F, 0x16, 0x00, 0x01, 0x8F, 0xFF};
    EXPECT_EQ(0, std::memcmp(TunnelReliefScript, expected, sizeof expected));
}
