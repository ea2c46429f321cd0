// The texture scripts, written with the compile-time script builder.
#include "data/texture_scripts.h"

#include "data/script_builder.h"

using namespace scripts;

// Invented handles and group names.
constexpr const char* kCredit1 = "Nyx & Vantor";
constexpr const char* kCredit2 = "Quill & Brask";
constexpr const char* kGroups[8] = {"Lumina", "Orbitrax", "Kestra", "Polaris",
                                    "Mirecrest", "Vorn", "Saltire", "Nullbeam"};
// These pointers hand out the same constants that the slot 13 and slot 14 scripts draw, so the
// drawn names and the exported names cannot drift apart.
const char* const CreditLines[2] = {kCredit1, kCredit2};
const char* const GreetedGroups[8] = {kGroups[0], kGroups[1], kGroups[2], kGroups[3],
                                      kGroups[4], kGroups[5], kGroups[6], kGroups[7]};

// >>bodies shared by several slots
// Blue-grey marble: two clouds, cells over value noise, tinted and blended by a mask.
constexpr void MarbleBody(Script& s) {
    // The whole of slot 7, and the start of slot 1. Slot 11 reuses slot 7's bytes.
    s.SpectralNoise(L0, BGRA, 15684, 80)
        .SpectralNoise(L1, BGRA, 38649, 51)
        .ValueNoise(L2, BGRA, 22685, 1)
        .Cells(L2, BGRA, 0, 50, 128, 0)
        .Cells(L2, BGRA, 9216, 50, 128, 0)
        .GradientMap(L2, 2, 2, 33, 62, 116, 108, 179, 255)
        .Mix(L0, 2, 32767, 32767)
        .CopyChannel(L2, BGRA, 0, 2)
        .GradientMap(L2, 2, 2, 33, 62, 116, 108, 179, 255)
        .Overlay(L2, BGRA, 1, 1)
        .MaskBlend(L0, 2, 1, 2);
}

// Displaced cells mixed with two clouds.
constexpr void CellsCloudBody(Script& s) {
    // The whole of slot 2, and the start of slot 3. Slot 12 reuses slot 2's bytes.
    s.Cells(L0, BGRA, 17364, 19, 128, 0)
        .Displace(L0, BGRA, 0, 2, 0, 2, 58, 112)
        .SpectralNoise(L1, RA, 16804, 69)
        .SpectralNoise(L2, GRA, 7002, 151)
        .Mix(L2, 0, 9802, 22965)
        .Mix(L0, 1, 15123, 17644)
        .Mix(L0, 2, 5881, 26886)
        .Displace(L0, BGRA, 0, 2, 0, 2, 21, 36);
}

// Two layered clouds, tinted blue.
constexpr void CloudBody(Script& s) {
    // The whole of slot 9, whose bytes slot 10 reuses too.
    s.SpectralNoise(L0, R, 19275, 27)
        .SpectralNoise(L1, R, 53144, 11)
        .Mix(L0, 1, 16384, 16383)
        .SpectralNoise(L1, R, 35796, 11)
        .Mix(L0, 1, 16384, 16383)
        .Scroll(L1, 76, 107)
        .Mix(L0, 1, 32767, 32767)
        .GradientMap(L0, 0, 2, 0, 0, 0, 57, 65, 139);
}

// Runs the body on a fresh, zeroed Script and then closes it with End. Every result here is
// constexpr, so a script that outgrows kScriptCapacity stops the build instead of being cut short.
template <class Body>
constexpr Script Build(Body body) {
    Script s;
    body(s);
    s.End();
    return s;
}

// >>slots
constexpr Script kSlot0 = Build([](Script& s) { s.Ring(L0, BGRA, 0, 0, 0, 110); });

constexpr Script kSlot1 = Build([](Script& s) {
    MarbleBody(s);
    // Marble as in slot 7, then one more blend of layer 2 into layer 0.
    s.Mix(L0, 2, 9637, 30840);
});

constexpr Script kSlot2 = Build([](Script& s) { CellsCloudBody(s); });

constexpr Script kSlot3 = Build([](Script& s) {
    CellsCloudBody(s);
    // After the shared body, four single-channel copies from layer 2 into layer 0, then a contrast
    // step on layer 0.
    s.CopyChannel(L0, R, 2, 2).CopyChannel(L0, G, 2, 1).CopyChannel(L0, B, 2, 0).CopyChannel(L0, A, 2, 3).Contrast(L0, 155);
});

constexpr Script kSlot4 = Build([](Script& s) {
    s.SpectralNoise(L0, BGRA, 40478, 61)
        .Cells(L0, R, 23956, 36, 196, 1)
        .Cells(L0, B, 49014, 55, 164, 2)
        .Ring(L1, BGRA, 0, 0, 17, 17)
        .Scroll(L1, 0, 192)
        .Mix(L0, 1, 32767, 32767)
        .Ring(L2, BGRA, 0, 0, 33, 33)
        .Scroll(L2, 192, 208)
        .Mix(L0, 2, 32767, 32767)
        .Ring(L1, BGRA, 0, 0, 4, 4)
        .Scroll(L1, 64, 192)
        .Mix(L0, 1, 32767, 32767)
        .HueSaturation(L0, 0, 0);
});

constexpr Script kSlot5 = Build([](Script& s) {
    s.Text(L0, BGRA, 210, 700, "Arial Black", "------").Scroll(L0, 48, 16).SineWarp(L0, BGRA, 0, 4, 0, 16, 0, 64)
        .CopyChannel(L1, BGRA, 0, 2);
    // Appends seven Scroll and Mix pairs (13 bytes each, 91 in all). Layer 1 is not copied again
    // between passes, so each Scroll acts on the layer as the previous one left it.
    for (int i = 0; i < 7; i++) s.Scroll(L1, 0, 29).Mix(L0, 1, 32767, 32767);
    s.SineWarp(L0, BGRA, 3, 0, 16, 0, 48, 0)
        .CopyChannel(L1, BGRA, 0, 2)
        .CopyChannel(L1, BGRA, 0, 3)
        .Cells(L2, BGRA, 10362, 50, 128, 0)
        .GradientMap(L0, 0, 2, 0, 0, 0, 93, 117, 127)
        .Mix(L0, 2, 16384, 16383);
});

constexpr Script kSlot6 = Build([](Script& s) {
    // The longest script here, using layers 0 to 4. It must still fit in the 1024 bytes of a
    // Script, or Build stops the build.
    s.SpectralNoise(L1, BGRA, 0, 0)
        .SpectralNoise(L1, BGRA, 26046, 32)
        .ValueNoise(L0, BGRA, 24366, 1)
        .ValueNoise(L0, BGRA, 13163, 6)
        .ValueNoise(L0, BGRA, 13163, 4)
        .Ring(L0, BGRA, 0, 0, 0, 127)
        .ValueNoise(L0, BGRA, 13163, 4)
        .Plasma(L2, BGRA, 0, 0, 0, 0)
        .Plasma(L2, BGRA, 4, 0, 26, 0)
        .Plasma(L2, BGRA, 4, 4, 26, 32)
        .Plasma(L2, BGRA, 4, 4, 26, 142)
        .Displace(L2, BGRA, 0, 2, 0, 2, 32, 16)
        .Levels(L0, BGRA, 64, 191)
        .Levels(L0, RA, 64, 191)
        .Levels(L0, RA, 168, 191)
        .Levels(L1, GA, 40, 74)
        .GradientMap(L2, 1, 2, 62, 83, 153, 255, 255, 255)
        .CopyChannel(L3, BGRA, 2, 2)
        .Mix(L2, 1, 22790, 9977)
        .Blur(L2, BGRA, 10)
        .SineWarp(L0, BGRA, 2, 2, 29, 48, 27, 16)
        .GradientMap(L0, 2, 2, 225, 150, 36, 48, 126, 173)
        .Brightness(L0, -46)
        .Scroll(L0, 65, 54)
        .Displace(L0, BGRA, 2, 2, 1, 2, 128, 97)
        .Sharpen(L0, BGRA)
        .Sharpen(L0, BGRA)
        .Sharpen(L0, BGRA)
        .Displace(L0, BGRA, 2, 2, 1, 2, 128, 97)
        .Levels(L1, GA, 40, 74)
        .Scroll(L0, 65, 54)
        .GradientMap(L1, 2, 2, 225, 150, 36, 48, 126, 173)
        .SpectralNoise(L4, BGRA, 26046, 32)
        .SpectralNoise(L4, BGRA, 26046, 171)
        .SineWarp(L4, BGRA, 2, 2, 29, 48, 27, 16)
        .Brightness(L4, -69)
        .MaskBlend(L0, 4, 2, 2)
        .MaskBlend(L3, 1, 4, 2)
        .MaskBlend(L3, 2, 2, 2)
        .GradientMap(L4, 4, 3, 66, 88, 113, 180, 41, 55)
        .Scroll(L4, 65, 54)
        .Scroll(L4, 65, 54)
        .MaskBlend(L3, 4, 0, 2);
});

constexpr Script kSlot7 = Build([](Script& s) { MarbleBody(s); });

constexpr Script kSlot8 = Build([](Script& s) {
    s.SpectralNoise(L0, RA, 9522, 93)
        .SpectralNoise(L1, GRA, 24366, 39)
        .SpectralNoise(L2, BA, 29486, 199)
        .Overlay(L0, GA, 1, 1)
        .Overlay(L0, BA, 2, 0)
        .Cells(L1, RA, 12883, 32, 160, 0)
        .Cells(L1, BA, 16804, 20, 135, 0)
        .Cells(L2, GRA, 12043, 31, 177, 0)
        .Mix(L0, 1, 15823, 16944)
        .Mix(L0, 2, 24785, 7982)
        .Contrast(L0, 156)
        .Mix(L0, 2, 30527, 2240);
});

constexpr Script kSlot9 = Build([](Script& s) { CloudBody(s); });

// One line drawn into layer 1, moved into place and added onto layer 0.
constexpr void AddLine(Script& s, int height, int weight, const char* text, int dx, int dy) {
    // Three instructions: the line drawn into layer 1, moved by (dx, dy), then mixed into layer 0
    // with equal weights.
    s.Text(L1, BGRA, height, weight, "Tahoma", text).Scroll(L1, dx, dy).Mix(L0, 1, 32767, 32767);
}

constexpr Script kSlot13 = Build([](Script& s) {
    // The first line goes straight into layer 0 at row 0. The later lines land at rows 48, 96 and
    // 144, then the two smaller credit lines at rows 176 and 208.
    s.Text(L0, BGRA, 48, 700, "Tahoma", "QUORVEX");
    AddLine(s, 48, 700, "presents", 0, 48);
    // Layer 1 is cleared before each further line is drawn into it.
    s.Clear(L1);
    AddLine(s, 48, 700, "VELMORA", 0, 96);
    s.Clear(L1);
    AddLine(s, 32, 700, "replay", 0, 144);
    s.Clear(L1);
    AddLine(s, 28, 700, kCredit1, 0, 176);
    s.Clear(L1);
    AddLine(s, 28, 700, kCredit2, 0, 208);
});

constexpr Script kSlot14 = Build([](Script& s) {
    s.Text(L0, BGRA, 32, 700, "Tahoma", kGroups[0]);
    // Group 0 goes straight into layer 0. Each k from 2 to 8 adds kGroups[k - 1] at row 32 * (k -
    // 1), so the last group lands at row 224. No Clear follows the last line.
    for (int k = 2; k <= 8; k++) {
        AddLine(s, 32, 700, kGroups[k - 1], 0, 32 * (k - 1));
        if (k < 8) s.Clear(L1);
    }
});

constexpr Script kSlot15 = Build([](Script& s) { s.Text(L0, BGRA, 32, 700, "Tahoma", "The End"); });

constexpr Script kSlot16 = Build([](Script& s) {
    // Three lines end up in layer 0 at rows 0, 32 and 64, with horizontal moves of 18, 26 and 17.
    s.Text(L0, BGRA, 32, 400, "Tahoma", "Wow, a cracktro!!!")
        .Text(L1, BGRA, 32, 400, "Tahoma", "do u believe this")
        .Scroll(L0, 18, 0)
        .Scroll(L1, 26, 32)
        .Mix(L0, 1, 32767, 32767)
        .Text(L1, BGRA, 32, 400, "Tahoma", "and a cute scroll!!!")
        .Scroll(L1, 17, 64)
        .Mix(L0, 1, 32767, 32767);
});

constexpr Script kSlot17 = Build([](Script& s) {
    // Uses all eight layers, L0 to L7.
    s.SpectralNoise(L0, RA, 6722, 114)
        .SpectralNoise(L1, BGA, 51252, 16)
        .SpectralNoise(L2, BRA, 59094, 217)
        .ValueNoise(L3, GRA, 17644, 3)
        .Cells(L4, GA, 22405, 26, 223, 0)
        .Cells(L5, BGA, 12603, 70, 73, 0)
        .Cells(L6, BRA, 23525, 80, 117, 2)
        .Cells(L7, BGA, 9242, 27, 117, 2)
        .Mix(L4, 5, 15263, 17504)
        .Mix(L4, 5, 15263, 17504)
        .CopyChannel(L4, BRA, 7, 1)
        .Mix(L0, 4, 10922, 21845)
        .Emboss(L1, BGRA)
        .Mix(L0, 1, 26746, 6021)
        .GradientMap(L2, 2, 2, 19, 30, 55, 248, 250, 241)
        .Mix(L0, 2, 26746, 6021)
        .Contrast(L0, 165)
        .Clear(L3)
        .CopyChannel(L0, BRA, 3, 1)
        .Contrast(L7, 86)
        .Brightness(L7, -10)
        .Mix(L0, 4, 22545, 10222)
        .Mix(L0, 1, 31787, 980);
});

// The spot-lit tunnel's wall relief: two clouds, one moved, added and steepened.
constexpr Script kTunnelRelief = Build([](Script& s) {
    // Not part of TextureScripts; it is handed out on its own as TunnelReliefScript.
    s.SpectralNoise(L0, BGRA, 26710, 65)
        .SpectralNoise(L1, BGRA, 47912, 65)
        .Scroll(L1, 92, 71)
        .Mix(L0, 1, 32767, 32767)
        .Contrast(L0, 143);
});
// Two noises (6 bytes each), a Scroll (5), a Mix (8) and a Contrast (4) make 29 bytes, and End
// makes 30. The header's constant must match this count.
static_assert(kTunnelRelief.size == kTunnelReliefScriptBytes);

// Index k is the script for bank slot k. Slots 10, 11 and 12 point at the bytes of slots 9, 7 and
// 2, so each of those scripts is stored once.
const uint8_t* const TextureScripts[kTextureSlots] = {
    kSlot0.bytes,  kSlot1.bytes,  kSlot2.bytes,  kSlot3.bytes,  kSlot4.bytes,  kSlot5.bytes,
    kSlot6.bytes,  kSlot7.bytes,  kSlot8.bytes,  kSlot9.bytes,  kSlot9.bytes,  kSlot7.bytes,
    kSlot2.bytes,  kSlot13.bytes, kSlot14.bytes, kSlot15.bytes, kSlot16.bytes, kSlot17.bytes,
};

const uint8_t* const TunnelReliefScript = kTunnelRelief.bytes;
