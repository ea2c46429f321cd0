// Filters and combiners: warps (sine warp, twirl, scroll, displacement), tone curves (levels,
// brightness, contrast, sine map, gradient map, hue/saturation), combiners (mix, multiply, lighten,
// mask blend, overlay, copy, swap) and square-kernel convolutions (blur, sharpen, emboss, inline).
#pragma once
#include <cstdint>

#include "texgen/layers.h"

// Bilinear sample of a channel at (u, v), wrapping; weights are single-precision products.
uint8_t SampleBilinear(TexChannel channel, float u, float v);

// Hue in degrees (0..360), saturation 0..1, value 0..255.
struct Hsv {
    float h, s, v;
};
Hsv RgbToHsv(int r, int g, int b);
void HsvToRgb(float h, float s, float v, uint8_t* r, uint8_t* g, uint8_t* b);

// A kernel in operand form: size n (odd), divisor (s16, 0 = none), n*n signed weights column by
// column (first the column at x offset -n/2, top to bottom), bias (s16).
void ConvolveChannel(const uint8_t* kernel, TexChannel target);
// True when ConvolveChannel keeps to its target channel's quarter of TexScratch (kernels up to
// 101 x 101), so that the channels of one layer can be filtered at the same time.
bool ConvolveUsesChannelWork(const uint8_t* kernel);

const uint8_t* OpClear(const uint8_t* operands, TexChannel target);
const uint8_t* OpSineWarp(const uint8_t* operands, TexChannel target);
const uint8_t* OpTwirl(const uint8_t* operands, TexChannel target);
const uint8_t* OpScroll(const uint8_t* operands, TexChannel target);
const uint8_t* OpDisplace(const uint8_t* operands, TexChannel target);
const uint8_t* OpLevels(const uint8_t* operands, TexChannel target);
const uint8_t* OpHueSaturation(const uint8_t* operands, TexChannel target);
const uint8_t* OpSineMap(const uint8_t* operands, TexChannel target);
const uint8_t* OpGradientMap(const uint8_t* operands, TexChannel target);
const uint8_t* OpMix(const uint8_t* operands, TexChannel target);
const uint8_t* OpSwapChannel(const uint8_t* operands, TexChannel target);
const uint8_t* OpOverlay(const uint8_t* operands, TexChannel target);
const uint8_t* OpCopyChannel(const uint8_t* operands, TexChannel target);
const uint8_t* OpMultiply(const uint8_t* operands, TexChannel target);
const uint8_t* OpLighten(const uint8_t* operands, TexChannel target);
const uint8_t* OpMaskBlend(const uint8_t* operands, TexChannel target);
const uint8_t* OpConvolve(const uint8_t* operands, TexChannel target);
const uint8_t* OpBrightness(const uint8_t* operands, TexChannel target);
const uint8_t* OpContrast(const uint8_t* operands, TexChannel target);
const uint8_t* OpBlur(const uint8_t* operands, TexChannel target);
const uint8_t* OpEmboss(const uint8_t* operands, TexChannel target);
const uint8_t* OpSharpen(const uint8_t* operands, TexChannel target);
