// The interpreter: reset, masks, operand lengths, layers kept apart, the per-channel shortcut.
#include <gtest/gtest.h>

#include <cstring>

#include "data/texture_scripts.h"
#include "fixture.h"
#include "texgen/generators.h"

using namespace scripts;

// Every layer is first filled with 0x5A so that any byte the empty script misses would show.
// 0xFF000000 read as a little-endian word is blue, green and red 0 with alpha 255.
TEST(Interpreter, AnEmptyScriptLeavesEveryLayerOpaqueBlack) {
    AllocTexLayers();
    for (int l = 0; l < kTexLayerCount; l++) std::memset(TexLayers[l], 0x5A, kTexLayerBytes);
    const uint8_t empty[] = {kScriptEnd};
    RunTextureScript(empty);
    for (int l = 0; l < kTexLayerCount; l++) {
        const uint32_t* px = reinterpret_cast<const uint32_t*>(TexLayers[l]);
        for (int p = 0; p < kTexPixels; p++) ASSERT_EQ(px[p], 0xFF000000u) << l << " " << p;
    }
}

TEST(Interpreter, AFullMaskRunsAChannelOperatorFourTimesBlueFirst) {
    ResetLayers();
    FillChannel(0, 0, [](int, int) { return 10; });
    FillChannel(0, 1, [](int, int) { return 20; });
    FillChannel(0, 2, [](int, int) { return 30; });
    FillChannel(0, 3, [](int, int) { return 40; });
    // Swap with green, channel by channel: B<->G, G<->G, R<->G, A<->G.
    RunOps(Script().SwapChannel(L0, BGRA, 0, 1));
    // Traced from B, G, R, A = 10, 20, 30, 40: B<->G gives 20, 10, 30, 40; G<->G changes nothing;
    // R<->G gives 20, 30, 10, 40; A<->G gives 20, 40, 10, 30. Running the channels in another
    // order would end elsewhere.
    EXPECT_EQ(Px(0, 0, 3, 3), 20);
    EXPECT_EQ(Px(0, 1, 3, 3), 40);
    EXPECT_EQ(Px(0, 2, 3, 3), 10);
    EXPECT_EQ(Px(0, 3, 3, 3), 30);
}

TEST(Interpreter, UpperMaskBitsAreIgnoredAndAWholePixelOperatorRunsOncePerBit) {
    ResetLayers();
    Script s;
    // Of 0xF4 only the low four bits count, which leaves bit 2: channel 2, red.
    s.Head(kOpLevels, L0, static_cast<Mask>(0xF4));  // red only
    s.Byte(50);
    s.Byte(50);
    RunOps(s);
    EXPECT_EQ(Px(0, 2, 0, 0), 50);
    EXPECT_EQ(Px(0, 0, 0, 0), 0);
    EXPECT_EQ(Px(0, 1, 0, 0), 0);
    EXPECT_EQ(Px(0, 3, 0, 0), 255);
    RunOps(Script().Brightness(L0, 10));  // mask 1: once, delta 20
    EXPECT_EQ(Px(0, 0, 0, 0), 20);
    EXPECT_EQ(Px(0, 2, 0, 0), 70);
}

TEST(Interpreter, OperandsOfEveryLengthAreSteppedOver) {
    ResetLayers();
    const uint8_t pattern[6] = {1, 2, 3, 4, 5, 6};
    const int8_t kernel[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    Script s;
    s.Pattern(L1, G, 2, 1, pattern)        // 2 + 6 operand bytes
        .Convolve(L1, G, 3, 1, kernel, 0)  // 5 + 9
        .Cells(L2, R, 0, 0, 1, 0)          // 5
        .Levels(L3, A, 9, 9)               // 2
        .Clear(L4)                         // 0
        .Mix(L3, 1, 0, 32767)              // 5
        .Sharpen(L5, B)                    // 0
        .Ring(L6, B, 0, 0, 0, 1)           // 4
        .End();
    RunOps(s);
    // TexScriptEnd lands on the terminator that End appended, at size - 1, only if each operand
    // length listed above was skipped exactly.
    EXPECT_EQ(TexScriptEnd(s.bytes) - s.bytes, s.size - 1);
    EXPECT_EQ(Px(1, 1, 1, 1), 4);           // pattern byte (1 & 1) * 3 + (1 & 2), kept by the identity kernel
    EXPECT_EQ(Px(1, 1, 2, 1), 6);
    EXPECT_EQ(Px(3, 1, 2, 0), 3);           // the mix ran: layer 3 is now layer 1
    EXPECT_EQ(Px(6, 0, 127, 127), 75);      // the ring ran: (1 - 0.7071) * 255
}

TEST(Interpreter, InstructionsOnDifferentLayersDoNotDisturbEachOther) {
    ResetLayers();
    // Layers 2 and 5 get content here. The next script touches only layers 5 and 3, so layer 2
    // must keep its hash while layer 5 changes.
    RunOps(Script().Plasma(L2, BGRA, 3, 4, 5, 6).Ring(L5, R, 10, 20, 30, 40));
    uint64_t two = LayerHash(2), five = LayerHash(5);
    RunOps(Script().Blur(L5, R, 2).Brightness(L3, 50));
    EXPECT_EQ(LayerHash(2), two);
    EXPECT_NE(LayerHash(5), five);
    // Layer 3 is left out because the brightness changed it. The rest were never written and stay
    // opaque black, sampled every 17th pixel.
    for (int l : {0, 1, 4, 6, 7}) {
        const uint32_t* px = reinterpret_cast<const uint32_t*>(TexLayers[l]);
        for (int p = 0; p < kTexPixels; p += 17) ASSERT_EQ(px[p], 0xFF000000u);
    }
}

// Every script of the bank gives the same layers and leaves Random in the same state whether
// the generators run once per channel or once per instruction.
TEST(Interpreter, ChannelShortcutChangesNoTextureAndNotRandom) {
    AllocTexLayers();
    // i runs one past the bank so that the relief script is compared too.
    for (int i = 0; i <= kTextureSlots; i++) {
        const uint8_t* script = i == kTextureSlots ? TunnelReliefScript : TextureScripts[i];
        uint64_t hashes[2][kTexLayerCount];
        RandomState states[2];
        for (int pass = 0; pass < 2; pass++) {
            // Pass 0 runs with the shortcut off and pass 1 with it on, both from seed 1234, so any
            // difference in layers or Random state comes from the shortcut.
            SetTexChannelShortcut(pass == 1);
            SeedRandom(1234);
            RunTextureScript(script);
            for (int l = 0; l < kTexLayerCount; l++) hashes[pass][l] = LayerHash(l);
            GetRandomState(&states[pass]);
        }
        // The shortcut is switched back on after each script, which is the setting the other
        // fixtures use.
        SetTexChannelShortcut(true);
        for (int l = 0; l < kTexLayerCount; l++) EXPECT_EQ(hashes[0][l], hashes[1][l]) << "script " << i << " layer " << l;
        EXPECT_EQ(0, std::memcmp(&states[0], &states[1], sizeof states[0])) << "script " << i;
    }
}
