// A compile-time writer of texture scripts: each method appends one instruction in the script
// byte layout (opcode, target layer, channel mask, operands; 16-bit operands little-endian) and
// End() appends the closing 0xFF. Used in constant initialisers, so the scripts are plain bytes
// in the executable.
#pragma once
#include <cstdint>

#include "texgen/layers.h"

namespace scripts {

enum Layer : uint8_t { L0, L1, L2, L3, L4, L5, L6, L7 };

// Channel masks by their letters.
enum Mask : uint8_t {
    B = kMaskB,
    G = kMaskG,
    R = kMaskR,
    A = kMaskA,
    GA = kMaskG | kMaskA,
    BA = kMaskB | kMaskA,
    RA = kMaskR | kMaskA,
    GRA = kMaskG | kMaskR | kMaskA,
    BGA = kMaskB | kMaskG | kMaskA,
    BRA = kMaskB | kMaskR | kMaskA,
    BGRA = kMaskBGRA,
};

constexpr int kScriptCapacity = 1024;

struct Script {
    uint8_t bytes[kScriptCapacity] = {};
    int size = 0;

    constexpr void Byte(int v) {
        // Outside a constant expression this would throw a const char* at run time.
        if (size >= kScriptCapacity) throw "script too long";  // stops the constant evaluation
        bytes[size++] = static_cast<uint8_t>(v);
    }
    // Writes the low byte first and keeps only the low 16 bits. For example, 0x1234 gives 0x34
    // then 0x12, and -1 gives 0xFF, 0xFF.
    constexpr void Word(int v) {
        Byte(v & 0xFF);
        Byte((v >> 8) & 0xFF);
    }
    // Every instruction starts with these three bytes. Methods that take no mask argument write B
    // as the mask byte, so the layout stays the same for every opcode.
    constexpr void Head(TexOpcode op, Layer layer, Mask mask) {
        Byte(op);
        Byte(layer);
        Byte(mask);
    }
    // For example, "Tahoma" writes 7, then the six letters and the zero: 8 bytes in all.
    constexpr void Str(const char* s) {  // length byte including the zero, then the bytes
        int n = 0;
        while (s[n]) n++;
        Byte(n + 1);
        for (int i = 0; i <= n; i++) Byte(s[i]);
    }

    // >>generators
    constexpr Script& SpectralNoise(Layer l, Mask m, int seed, int roughness) {
        // Six bytes: the head, the seed as a word, then roughness.
        Head(kOpSpectralNoise, l, m); Word(seed); Byte(roughness); return *this;
    }
    constexpr Script& ValueNoise(Layer l, Mask m, int seed, int octave) {
        Head(kOpValueNoise, l, m); Word(seed); Byte(octave); return *this;
    }
    // The four operands are written one byte each, in argument order.
    constexpr Script& Ring(Layer l, Mask m, int r0, int r1, int r2, int r3) {
        Head(kOpRing, l, m); Byte(r0); Byte(r1); Byte(r2); Byte(r3); return *this;
    }
    constexpr Script& Plasma(Layer l, Mask m, int fx, int fy, int px, int py) {
        Head(kOpPlasma, l, m); Byte(fx); Byte(fy); Byte(px); Byte(py); return *this;
    }
    constexpr Script& Cells(Layer l, Mask m, int seed, int count, int scale, int mode) {
        Head(kOpCells, l, m); Word(seed); Byte(count); Byte(scale); Byte(mode); return *this;
    }
    // w and h are the x and y masks; bytes holds (w + 1) * (h + 1) values, row by row.
    constexpr Script& Pattern(Layer l, Mask m, int w, int h, const uint8_t* values) {
        // The caller's array must hold every value written here. For example, w = h = 3 reads 16
        // values, so the instruction is 21 bytes.
        Head(kOpPattern, l, m); Byte(w); Byte(h);
        for (int i = 0; i < (w + 1) * (h + 1); i++) Byte(values[i]);
        return *this;
    }
    constexpr Script& Text(Layer l, Mask m, int height, int weight, const char* face, const char* text) {
        Head(kOpText, l, m); Byte(height);
        // The weight goes out as two words, low half first, so all 32 bits are kept. For example,
        // 700 (0x2BC) gives 0xBC, 0x02, 0x00, 0x00.
        Word(weight & 0xFFFF); Word((weight >> 16) & 0xFFFF);
        Str(face); Str(text); return *this;
    }

    // >>filters
    constexpr Script& Clear(Layer l) { Head(kOpClear, l, B); return *this; }
    constexpr Script& SineWarp(Layer l, Mask m, int fa, int fb, int ax, int ay, int pa, int pb) {
        Head(kOpSineWarp, l, m); Byte(fa); Byte(fb); Byte(ax); Byte(ay); Byte(pa); Byte(pb); return *this;
    }
    constexpr Script& Twirl(Layer l, Mask m, int amount) { Head(kOpTwirl, l, m); Byte(amount); return *this; }
    // dx and dy are cut to one byte each by Byte.
    constexpr Script& Scroll(Layer l, int dx, int dy) { Head(kOpScroll, l, B); Byte(dx); Byte(dy); return *this; }
    constexpr Script& Displace(Layer l, Mask m, int lx, int cx, int ly, int cy, int ax, int ay) {
        Head(kOpDisplace, l, m); Byte(lx); Byte(cx); Byte(ly); Byte(cy); Byte(ax); Byte(ay); return *this;
    }
    constexpr Script& Levels(Layer l, Mask m, int lo, int hi) { Head(kOpLevels, l, m); Byte(lo); Byte(hi); return *this; }
    constexpr Script& HueSaturation(Layer l, int hue, int sat) {
        Head(kOpHueSaturation, l, B); Byte(hue); Byte(sat); return *this;
    }
    constexpr Script& SineMap(Layer l, Mask m, int k) { Head(kOpSineMap, l, m); Byte(k); return *this; }
    constexpr Script& GradientMap(Layer l, int src, int ch, int r0, int g0, int b0, int r1, int g1, int b1) {
        Head(kOpGradientMap, l, B); Byte(src); Byte(ch);
        Byte(r0); Byte(g0); Byte(b0); Byte(r1); Byte(g1); Byte(b1); return *this;
    }
    // Eight bytes: the head, the source layer, then the two weights as words in target-then-source
    // order.
    constexpr Script& Mix(Layer l, int src, int targetWeight, int sourceWeight) {
        Head(kOpMix, l, B); Byte(src); Word(targetWeight & 0xFFFF); Word(sourceWeight & 0xFFFF); return *this;
    }
    constexpr Script& SwapChannel(Layer l, Mask m, int src, int ch) {
        Head(kOpSwapChannel, l, m); Byte(src); Byte(ch); return *this;
    }
    constexpr Script& Overlay(Layer l, Mask m, int src, int ch) { Head(kOpOverlay, l, m); Byte(src); Byte(ch); return *this; }
    constexpr Script& CopyChannel(Layer l, Mask m, int src, int ch) {
        Head(kOpCopyChannel, l, m); Byte(src); Byte(ch); return *this;
    }
    constexpr Script& Multiply(Layer l, int src) { Head(kOpMultiply, l, B); Byte(src); return *this; }
    constexpr Script& Lighten(Layer l, int src) { Head(kOpLighten, l, B); Byte(src); return *this; }
    constexpr Script& MaskBlend(Layer l, int src, int maskLayer, int maskChannel) {
        Head(kOpMaskBlend, l, B); Byte(src); Byte(maskLayer); Byte(maskChannel); return *this;
    }
    // An n x n kernel: weights column by column (the column at x offset -n/2 first, top down).
    constexpr Script& Convolve(Layer l, Mask m, int n, int divisor, const int8_t* weights, int bias) {
        // Each signed weight is stored as its two's-complement byte. The divisor and bias are
        // words. A 3 x 3 kernel makes a 17-byte instruction.
        Head(kOpConvolve, l, m); Byte(n); Word(divisor & 0xFFFF);
        for (int i = 0; i < n * n; i++) Byte(static_cast<uint8_t>(weights[i]));
        Word(bias & 0xFFFF); return *this;
    }
    // The amount is masked to a byte, so negative values go out in two's complement. For example,
    // -46 is written as 210.
    constexpr Script& Brightness(Layer l, int amount) { Head(kOpBrightness, l, B); Byte(amount & 0xFF); return *this; }
    constexpr Script& Contrast(Layer l, int factor) { Head(kOpContrast, l, B); Byte(factor); return *this; }
    constexpr Script& Blur(Layer l, Mask m, int passes) { Head(kOpBlur, l, m); Byte(passes); return *this; }
    constexpr Script& Emboss(Layer l, Mask m) { Head(kOpEmboss, l, m); return *this; }
    constexpr Script& Sharpen(Layer l, Mask m) { Head(kOpSharpen, l, m); return *this; }

    // After End, size counts the end byte too. This total is what the static_assert on the tunnel
    // relief script compares.
    constexpr Script& End() { Byte(kScriptEnd); return *this; }
};

}  // namespace scripts
