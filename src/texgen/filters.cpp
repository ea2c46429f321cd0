// Filters and combiners over the layers.
#include "texgen/filters.h"

#include <cmath>
#include <cstring>

#include "texgen/parallel.h"

static constexpr float kInv255 = 0.003921569f;  // 1/255 as the float formulas use it
// pi / 256: an argument of kPiOver256 * 2 * f * (p + x) runs through f whole periods over 256
// pixels, with p a phase in pixels.
static constexpr float kPiOver256 = 0.012271844f;

// Sine and cosine are evaluated in double precision and then rounded to float.
static inline float Sin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
static inline float Cos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }

// All four channels of the layer are copied into TexScratch and a view of the same channel is
// returned, so a warp can sample the unmodified image while it writes the target; whatever
// TexScratch held is overwritten.
static inline TexChannel ScratchCopyOf(TexChannel target) {
    std::memcpy(TexScratch, target.layer, kTexLayerBytes);
    return TexChannel{TexScratch, target.ch};
}

// >>sampling
static inline uint8_t Bilinear(TexChannel c, float u, float v) {
    // Coordinates wrap with & 255, so sampling tiles: u = 10.25 blends columns 10 and 11 with
    // weights 0.75 and 0.25, and u = -0.5 blends column 255 and column 0 equally.
    int ix = FloorToInt(u), iy = FloorToInt(v);
    float fx = u - static_cast<float>(ix), fy = v - static_cast<float>(iy);
    int x0 = ix & 255, x1 = (ix + 1) & 255, y0 = iy & 255, y1 = (iy + 1) & 255;
    float w00 = (1.0f - fy) * (1.0f - fx);
    float w10 = (1.0f - fy) * fx;
    float w01 = (1.0f - fx) * fy;
    float w11 = fx * fy;
    float sum = 0.0f + static_cast<float>(c.At(x0, y0)) * w00;
    sum = sum + static_cast<float>(c.At(x1, y0)) * w10;
    sum = sum + static_cast<float>(c.At(x0, y1)) * w01;
    sum = sum + static_cast<float>(c.At(x1, y1)) * w11;
    return static_cast<uint8_t>(Nearest(sum));
}

uint8_t SampleBilinear(TexChannel c, float u, float v) { return Bilinear(c, u, v); }

// >>warps
const uint8_t* OpClear(const uint8_t* operands, TexChannel target) {
    // Ignores the channel: every pixel becomes opaque black, because alpha is the top byte of the
    // little-endian pixel word; no operands are consumed.
    uint32_t* pixels = reinterpret_cast<uint32_t*>(target.layer);
    for (int p = 0; p < kTexPixels; p++) pixels[p] = 0xFF000000u;
    return operands;
}

const uint8_t* OpSineWarp(const uint8_t* o, TexChannel target) {
    // Operands: row frequency, column frequency, horizontal amplitude, vertical amplitude, row
    // phase, column phase.
    int fa = o[0], fb = o[1], ax = o[2], ay = o[3], pa = o[4], pb = o[5];
    TexChannel copy = ScratchCopyOf(target);
    float sx[256];
    for (int x = 0; x < 256; x++) sx[x] = Sin(kPiOver256 * static_cast<float>(2 * fb * (pb + x)));
    // Each row range reads only copy and sx and writes only its own rows of target, so the two
    // ranges don't interfere.
    SplitInTwo(256, [&](int begin, int end) {
        for (int y = begin; y < end; y++) {
            float sy = Sin(kPiOver256 * static_cast<float>(2 * fa * (pa + y)));
            // The horizontal shift varies down the rows and the vertical shift across the columns,
            // each up to its amplitude in pixels.
            float du = static_cast<float>(ax) * sy;
            for (int x = 0; x < 256; x++) {
                float u = static_cast<float>(x) + du;
                float v = static_cast<float>(y) + static_cast<float>(ay) * sx[x];
                target.At(x, y) = Bilinear(copy, u, v);
            }
        }
    });
    return o + 6;
}

const uint8_t* OpTwirl(const uint8_t* o, TexChannel target) {
    int amount = static_cast<int8_t>(o[0]);
    TexChannel copy = ScratchCopyOf(target);
    for (int y = 0; y < 256; y++) {
        float dy = static_cast<float>(y) - 127.5f;
        for (int x = 0; x < 256; x++) {
            float dx = static_cast<float>(x) - 127.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            float base = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
            // 0.005524862 is 1 / 181, about the centre-to-corner distance, so the added angle is
            // (181 - r) / 181 * amount / 16 radians: amount 16 turns the centre by 1 radian and
            // fades to almost nothing at the corners.
            float angle = base + (181.0f - r) * 0.005524862f * static_cast<float>(8 * amount) * (1.0f / 128.0f);
            target.At(x, y) = Bilinear(copy, r * Cos(angle) + 127.5f, r * Sin(angle) + 127.5f);
        }
    }
    return o + 1;
}

const uint8_t* OpScroll(const uint8_t* o, TexChannel target) {
    // Moves whole pixels, all four channels, by (dx, dy) with wrap: with dx = 10, output column 10
    // takes input column 0 and column 0 takes column 246.
    int dx = o[0], dy = o[1];
    std::memcpy(TexScratch, target.layer, kTexLayerBytes);
    const uint32_t* in = reinterpret_cast<const uint32_t*>(TexScratch);
    uint32_t* out = reinterpret_cast<uint32_t*>(target.layer);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) out[y * 256 + x] = in[((y - dy) & 255) * 256 + ((x - dx) & 255)];
    return o + 2;
}

const uint8_t* OpDisplace(const uint8_t* o, TexChannel target) {
    // Each displacement channel adds value * amplitude / 255 pixels, so offsets run from 0 up to
    // the amplitude and only toward higher coordinates.
    TexChannel mx{TexLayers[o[0]], o[1]}, my{TexLayers[o[2]], o[3]};
    int ax = o[4], ay = o[5];
    // Results go to TexScratch while Bilinear samples target itself, so every sample, and any map
    // that is the target channel, still sees the unfiltered values until the copy back.
    uint8_t* out = TexScratch;
    SplitInTwo(256, [&](int begin, int end) {
        for (int y = begin; y < end; y++) {
            for (int x = 0; x < 256; x++) {
                int p = y * 256 + x;
                float u = static_cast<float>(x) + static_cast<float>(mx[p] * ax) * kInv255;
                float v = static_cast<float>(y) + static_cast<float>(my[p] * ay) * kInv255;
                out[p] = Bilinear(target, u, v);
            }
        }
    });
    for (int p = 0; p < kTexPixels; p++) target[p] = out[p];
    return o + 6;
}

// >>tones
const uint8_t* OpLevels(const uint8_t* o, TexChannel target) {
    int lo = o[0], hi = o[1];
    // Stretches 0..255 onto lo..hi with integer division: with lo 64 and hi 192, the value 128
    // maps to 64 + 16384 / 255 = 128.
    for (int p = 0; p < kTexPixels; p++) target[p] = static_cast<uint8_t>(lo + (target[p] * (hi - lo)) / 255);
    return o + 2;
}

// Hue comes out in degrees from 0 to below 360, saturation in 0..1 and value in 0..255, unscaled;
// pure green (0, 255, 0) gives 0 / 255 + 2 = 2 sectors, which is 120 degrees. Ties for the maximum
// go to red, then green.
Hsv RgbToHsv(int r, int g, int b) {
    float fr = static_cast<float>(r), fg = static_cast<float>(g), fb = static_cast<float>(b);
    int mxi = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int mni = r < g ? (r < b ? r : b) : (g < b ? g : b);
    float v = static_cast<float>(mxi), mn = static_cast<float>(mni);
    float s = mxi == 0 ? 0.0f : (v - mn) / v;
    float h = 0.0f;
    if (s != 0.0f) {
        float d = 1.0f / (v - mn);
        float rc = v - fr, gc = v - fg, bc = v - fb;
        if (r == mxi) h = (bc - gc) * d;
        else if (g == mxi) h = (rc - bc) * d + 2.0f;
        else h = (gc - rc) * d + 4.0f;
        h = h * 60.0f;
        if (h < 0.0f) h = h + 360.0f;
    }
    return Hsv{h, s, v};
}

static inline uint8_t HsvComponent(float c) {
    int n = Nearest(c);
    return static_cast<uint8_t>(n > 255 ? 255 : n);
}

void HsvToRgb(float h, float s, float v, uint8_t* r, uint8_t* g, uint8_t* b) {
    // With no saturation the hue plays no part, and v is rounded straight to grey.
    if (s == 0.0f) {
        *r = *g = *b = static_cast<uint8_t>(Nearest(v));
        return;
    }
    while (h < 0.0f) h = h + 360.0f;
    while (h >= 360.0f) h = h - 360.0f;
    // 0.016666668 is 1 / 60, turning degrees into sectors 0 to 6.
    float hh = h * 0.016666668f;
    int whole = FloorToInt(hh);
    // The fraction is taken from the sector before it is wrapped: h rounding up to exactly 6.0 is
    // the start of sector 0, with fraction 0.
    float f = hh - static_cast<float>(whole);
    int i = whole % 6;
    float p = (1.0f - s) * v;
    float q = (1.0f - f * s) * v;
    float t = (1.0f - (1.0f - f) * s) * v;
    float cr, cg, cb;
    switch (i) {
        case 0: cr = v; cg = t; cb = p; break;
        case 1: cr = q; cg = v; cb = p; break;
        case 2: cr = p; cg = v; cb = t; break;
        case 3: cr = p; cg = q; cb = v; break;
        case 4: cr = t; cg = p; cb = v; break;
        default: cr = v; cg = p; cb = q; break;
    }
    *r = HsvComponent(cr);
    *g = HsvComponent(cg);
    *b = HsvComponent(cb);
}

const uint8_t* OpHueSaturation(const uint8_t* o, TexChannel target) {
    // The hue shift is o[0] * 360 / 255 degrees, so 255 is a full turn; saturation is scaled by
    // o[1] / 255.
    float hueShift = static_cast<float>(o[0]) * 1.4117647f;
    float satScale = static_cast<float>(o[1]) * kInv255;
    uint8_t* px = target.layer;
    for (int p = 0; p < kTexPixels; p++, px += 4) {
        // Pixel bytes are blue, green, red, alpha; alpha is left untouched and target's channel is
        // not used.
        Hsv c = RgbToHsv(px[2], px[1], px[0]);
        HsvToRgb(c.h + hueShift, c.s * satScale, c.v, &px[2], &px[1], &px[0]);
    }
    return o + 2;
}

const uint8_t* OpSineMap(const uint8_t* o, TexChannel target) {
    int k = o[0];
    uint8_t table[256];
    // 0.012319969 is pi / 255, so the table runs through k full periods over 0..255; with k = 1, t
    // = 64 gives an angle of 128 pi / 255, just past pi / 2, and the value 255.
    for (int t = 0; t < 256; t++)
        table[t] = static_cast<uint8_t>(Nearest(255.0f * Sin(static_cast<float>(2 * t * k) * 0.012319969f)));
    for (int p = 0; p < kTexPixels; p++) target[p] = table[target[p]];
    return o + 1;
}

// Maps a source channel onto a colour ramp from (r0, g0, b0) at 0 to (r1, g1, b1) at 255, writing
// whole opaque pixels whatever target's channel is: with r0 0 and r1 200, a source value of 255
// gives red 200.
const uint8_t* OpGradientMap(const uint8_t* o, TexChannel target) {
    TexChannel src{TexLayers[o[0]], o[1]};
    int r0 = o[2], g0 = o[3], b0 = o[4], r1 = o[5], g1 = o[6], b1 = o[7];
    float kr = static_cast<float>(r1 - r0) * kInv255;
    float kg = static_cast<float>(g1 - g0) * kInv255;
    float kb = static_cast<float>(b1 - b0) * kInv255;
    uint8_t* px = target.layer;
    for (int p = 0; p < kTexPixels; p++, px += 4) {
        float s = static_cast<float>(src[p]);
        px[3] = 255;
        px[2] = static_cast<uint8_t>(Nearest(static_cast<float>(r0) + s * kr));
        px[1] = static_cast<uint8_t>(Nearest(static_cast<float>(g0) + s * kg));
        px[0] = static_cast<uint8_t>(Nearest(static_cast<float>(b0) + s * kb));
    }
    return o + 8;
}

const uint8_t* OpBrightness(const uint8_t* o, TexChannel target) {
    // o[0] is signed and scaled so that 127 adds 255 and -128 adds -257; the delta goes to every
    // byte of the layer, alpha included, through ClampByte.
    int delta = (static_cast<int8_t>(o[0]) * 255) / 127;
    for (int i = 0; i < kTexLayerBytes; i++) target.layer[i] = ClampByte(target.layer[i] + delta);
    return o + 1;
}

const uint8_t* OpContrast(const uint8_t* o, TexChannel target) {
    // The factor is o[0] / 127, so 127 leaves values unchanged; factor 0 maps every value to
    // 127.5, which rounds to even, 128. Values are clamped before rounding, and all four bytes are
    // remapped.
    float factor = static_cast<float>(o[0]) * 0.007874016f;
    uint8_t table[256];
    for (int t = 0; t < 256; t++) {
        float v = ((static_cast<float>(t) * kInv255 - 0.5f) * factor + 0.5f) * 255.0f;
        table[t] = v < 0.0f ? 0 : (v > 255.0f ? 255 : static_cast<uint8_t>(Nearest(v)));
    }
    for (int i = 0; i < kTexLayerBytes; i++) target.layer[i] = table[target.layer[i]];
    return o + 1;
}

// >>combiners
const uint8_t* OpMix(const uint8_t* o, TexChannel target) {
    const uint8_t* src = TexLayers[o[0]];
    // Weights are signed 16-bit fractions of 32767 for source and target, and every byte of the
    // layer is mixed: ws = wt = 16384 with 200 and 100 gives 4915200 / 32767 = 150.0046, so 150.
    int wt = ReadS16(o + 1), ws = ReadS16(o + 3);
    // |src * ws + T * wt| < 2^24, so the float quotient truncates exactly like the integer one.
    for (int i = 0; i < kTexLayerBytes; i++) {
        int q = static_cast<int>(static_cast<float>(src[i] * ws + target.layer[i] * wt) / 32767.0f);
        target.layer[i] = static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
    }
    return o + 5;
}

// Exchanges a channel with a channel of any layer, the same layer included; a channel swapped with
// itself stays unchanged.
const uint8_t* OpSwapChannel(const uint8_t* o, TexChannel target) {
    TexChannel other{TexLayers[o[0]], o[1]};
    for (int p = 0; p < kTexPixels; p++) {
        uint8_t t = target[p];
        target[p] = other[p];
        other[p] = t;
    }
    return o + 2;
}

const uint8_t* OpOverlay(const uint8_t* o, TexChannel target) {
    TexChannel src{TexLayers[o[0]], o[1]};
    for (int p = 0; p < kTexPixels; p++) {
        int s = src[p], t = target[p];
        // Below 128 the source scales the target by s / 128, so 0 gives black; from 128 up it
        // blends from the target at 128 to 255 at 255: s = 128 gives (127 * t) / 127 = t.
        target[p] = static_cast<uint8_t>(s < 128 ? (s * t) >> 7 : ((127 - (s - 128)) * t + (s - 128) * 255) / 127);
    }
    return o + 2;
}

const uint8_t* OpCopyChannel(const uint8_t* o, TexChannel target) {
    TexChannel src{TexLayers[o[0]], o[1]};
    for (int p = 0; p < kTexPixels; p++) target[p] = src[p];
    return o + 2;
}

const uint8_t* OpMultiply(const uint8_t* o, TexChannel target) {
    const uint8_t* src = TexLayers[o[0]];
    // Applies to all four bytes; a source byte of 255 keeps the target and 0 clears it.
    for (int i = 0; i < kTexLayerBytes; i++) target.layer[i] = static_cast<uint8_t>(target.layer[i] * src[i] / 255);
    return o + 1;
}

const uint8_t* OpLighten(const uint8_t* o, TexChannel target) {
    const uint8_t* src = TexLayers[o[0]];
    for (int i = 0; i < kTexLayerBytes; i++)
        if (src[i] > target.layer[i]) target.layer[i] = src[i];
    return o + 1;
}

// a is a whole layer and the mask a single channel: mask 255 takes a, mask 0 keeps the target, for
// all four bytes of the pixel.
const uint8_t* OpMaskBlend(const uint8_t* o, TexChannel target) {
    const uint8_t* a = TexLayers[o[0]];
    TexChannel mask{TexLayers[o[1]], o[2]};
    for (int p = 0; p < kTexPixels; p++) {
        int t = mask[p];  // read once, before any byte of the pixel is written
        for (int b = 4 * p; b < 4 * p + 4; b++)
            target.layer[b] = static_cast<uint8_t>((a[b] * t + target.layer[b] * (255 - t)) / 255);
    }
    return o + 3;
}

// >>convolution
static const uint8_t kBlurKernel[] = {3, 16, 0, 1, 2, 1, 2, 4, 2, 1, 2, 1, 0, 0};
// Weights are read column by column, with the x offset in the outer loop, so these -1, 0, 1
// columns give the row below minus the row above; its divisor bytes are zero, so the sums are not
// divided.
static const uint8_t kEmbossKernel[] = {3, 0, 0, 0xFF, 0, 1, 0xFF, 0, 1, 0xFF, 0, 1, 127, 0};
// A centre weight of 11 and four neighbours at -2 (0xFE as int8) sum to 3.
static const uint8_t kSharpenKernel[] = {3, 3, 0, 0, 0xFE, 0, 0xFE, 11, 0xFE, 0, 0xFE, 0, 0, 0};

// The sums are exact integers, so the taps may be added in any order: the pass copies the channel
// into a plane with a wrapped border of n/2 pixels and adds one tap at a time over whole rows.
// `work` holds the plane, (256 + 2 * (n / 2))^2 bytes.
static void ConvolveInto(const uint8_t* kernel, TexChannel target, uint8_t* work) {
    int n = kernel[0];
    int divisor = ReadS16(kernel + 1);
    const int8_t* weights = reinterpret_cast<const int8_t*>(kernel + 3);
    int bias = ReadS16(kernel + 3 + n * n);
    int half = n / 2;
    int side = 256 + 2 * half;
    for (int py = 0; py < side; py++)
        for (int px = 0; px < side; px++) work[py * side + px] = target.At(px - half, py - half);
    // A float quotient truncates exactly like the integer division while |sum| < 2^23.
    bool floatDivide = divisor != 0 && 255L * 128L * n * n < (1L << 23);
    float floatDivisor = static_cast<float>(divisor);
    int32_t sums[256];
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) sums[x] = 0;
        int k = 0;
        for (int ox = -half; ox <= half; ox++) {
            for (int oy = -half; oy <= half; oy++, k++) {
                int w = weights[k];
                if (w == 0) continue;
                // Offset by ox + half, so row[x] is the channel value at (x + ox, y + oy).
                const uint8_t* row = work + (y + oy + half) * side + ox + half;
                for (int x = 0; x < 256; x++) sums[x] += row[x] * w;
            }
        }
        // Channel bytes lie 4 apart in rows of 1024; target is written row by row while work keeps
        // the original, so later rows still read unfiltered values.
        uint8_t* out = target.layer + 4 * 256 * y + target.ch;
        if (floatDivide) {
            for (int x = 0; x < 256; x++) {
                int q = static_cast<int>(static_cast<float>(sums[x]) / floatDivisor);  // truncates
                int v = q + bias;
                out[4 * x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        } else {
            for (int x = 0; x < 256; x++) {
                int v = (divisor != 0 ? sums[x] / divisor : sums[x]) + bias;
                out[4 * x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
}

// Kernels up to this size use the fast pass; larger ones the plain definition.
static constexpr int kFastKernelMax = 101;  // plane (256 + 100)^2 <= 131072 bytes

static void ConvolveDirect(const uint8_t* kernel, TexChannel target) {
    int n = kernel[0];
    int divisor = ReadS16(kernel + 1);
    const int8_t* weights = reinterpret_cast<const int8_t*>(kernel + 3);
    int bias = ReadS16(kernel + 3 + n * n);
    int half = n / 2;
    // Results go to TexScratch because each output pixel reads neighbours of target that must
    // still be unfiltered.
    uint8_t* out = TexScratch;
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
            int sum = 0, k = 0;
            for (int ox = -half; ox <= half; ox++)
                for (int oy = -half; oy <= half; oy++) sum += target.At(x + ox, y + oy) * weights[k++];
            if (divisor != 0) sum /= divisor;
            out[y * 256 + x] = ClampByte(sum + bias);
        }
    }
    for (int p = 0; p < kTexPixels; p++) target[p] = out[p];
}

// Each channel of a layer has its own quarter of TexScratch, so channels can be filtered at once.
static uint8_t* ChannelWork(int ch) { return TexScratch + ch * (kTexScratchBytes / 4); }

// Larger kernels use ConvolveDirect, which writes from the start of TexScratch rather than into a
// per-channel quarter.
bool ConvolveUsesChannelWork(const uint8_t* kernel) { return kernel[0] <= kFastKernelMax; }

void ConvolveChannel(const uint8_t* kernel, TexChannel target) {
    if (ConvolveUsesChannelWork(kernel)) ConvolveInto(kernel, target, ChannelWork(target.ch));
    else ConvolveDirect(kernel, target);
}

const uint8_t* OpConvolve(const uint8_t* o, TexChannel target) {
    ConvolveChannel(o, target);
    // The kernel is inline: n, two divisor bytes, n * n weights and two bias bytes, 5 + n * n
    // bytes in all, which is 14 for n = 3, as in kBlurKernel.
    return o + 5 + o[0] * o[0];
}

const uint8_t* OpBlur(const uint8_t* o, TexChannel target) {
    // Runs o[0] blur passes; 0 leaves the channel unchanged.
    for (int i = 0; i < o[0]; i++) ConvolveChannel(kBlurKernel, target);
    return o + 1;
}

const uint8_t* OpEmboss(const uint8_t* o, TexChannel target) {
    ConvolveChannel(kEmbossKernel, target);
    // Emboss and sharpen read no operands.
    return o;
}

const uint8_t* OpSharpen(const uint8_t* o, TexChannel target) {
    ConvolveChannel(kSharpenKernel, target);
    return o;
}
