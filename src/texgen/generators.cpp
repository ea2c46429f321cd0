// Generators: Random, the FFT and spectral noise, value noise, ring, plasma, pattern and cells.
#include "texgen/generators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "texgen/parallel.h"

// >>random
static uint32_t g_mt[624];
static int g_mtIndex = 625;  // 625: never seeded

void SeedRandom(uint32_t seed) {
    g_mt[0] = seed + 1u;
    for (int i = 1; i < 624; i++) g_mt[i] = g_mt[i - 1] * 69069u;
    g_mtIndex = 624;
}

static inline uint32_t TwistWord(uint32_t first, uint32_t next, uint32_t far) {
    uint32_t y = (first & 0x80000000u) | (next & 0x7FFFFFFFu);
    return far ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
}

int Random() {
    if (g_mtIndex >= 624) {
        for (int kk = 0; kk < 623; kk++) g_mt[kk] = TwistWord(g_mt[kk], g_mt[kk + 1], g_mt[(kk + 397) % 624]);
        g_mt[623] = TwistWord(g_mt[623], g_mt[0], g_mt[396]);
        g_mtIndex = 0;
    }
    uint32_t y = g_mt[g_mtIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return static_cast<int>(y & 0x7FFFu);
}

void GetRandomState(RandomState* out) {
    std::memcpy(out->mt, g_mt, sizeof g_mt);
    out->index = g_mtIndex;
}

// >>fft
// The twiddle factors of each level, produced by the transform's own recurrence once per direction
// (the same float operations in the same order, so the values are those the loop would compute).
struct FftTwiddles {
    float u1[255], u2[255];  // level with l1 = 2^k starts at index l1 - 1
};

static FftTwiddles MakeTwiddles(int direction) {
    FftTwiddles t{};
    float c1 = -1.0f, c2 = 0.0f;
    int l2 = 1;
    for (int level = 0; level < 8; level++) {
        int l1 = l2;
        l2 <<= 1;
        float u1 = 1.0f, u2 = 0.0f;
        for (int j = 0; j < l1; j++) {
            t.u1[l1 - 1 + j] = u1;
            t.u2[l1 - 1 + j] = u2;
            float z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        c2 = std::sqrt((1.0f - c1) / 2.0f);
        if (direction == 1) c2 = -c2;
        c1 = std::sqrt((1.0f + c1) / 2.0f);
    }
    return t;
}

static const FftTwiddles g_twiddlesForward = MakeTwiddles(1);
static const FftTwiddles g_twiddlesInverse = MakeTwiddles(-1);

static uint8_t MakeBitReverse(int i) {
    int r = 0;
    for (int b = 0; b < 8; b++)
        if (i & (1 << b)) r |= 128 >> b;
    return static_cast<uint8_t>(r);
}

void Fft256(int direction, float re[256], float im[256]) {
    // Bit reversal (the swaps of the j/k counting loop are exactly the bit-reversed pairs).
    for (int i = 0; i < 256; i++) {
        int j = MakeBitReverse(i);
        if (i < j) {
            float t = re[i]; re[i] = re[j]; re[j] = t;
            t = im[i]; im[i] = im[j]; im[j] = t;
        }
    }
    const FftTwiddles& tw = direction == 1 ? g_twiddlesForward : g_twiddlesInverse;
    for (int l1 = 1; l1 < 256; l1 <<= 1) {
        int l2 = l1 << 1;
        for (int j = 0; j < l1; j++) {
            float u1 = tw.u1[l1 - 1 + j], u2 = tw.u2[l1 - 1 + j];
            for (int i = j; i < 256; i += l2) {
                int i1 = i + l1;
                float t1 = u1 * re[i1] - u2 * im[i1];
                float t2 = u1 * im[i1] + u2 * re[i1];
                re[i1] = re[i] - t1;
                im[i1] = im[i] - t2;
                re[i] = re[i] + t1;
                im[i] = im[i] + t2;
            }
        }
    }
    if (direction == 1) {
        for (int i = 0; i < 256; i++) {
            re[i] *= 1.0f / 256.0f;
            im[i] *= 1.0f / 256.0f;
        }
    }
}

// The 2D transform works on planes of real and imaginary parts. A pass transforms every column
// at once: each butterfly of the 256-point transform is applied to whole rows, element by element,
// so every column sees exactly the operations, in the same order, of Fft256 on that column. The
// row pass runs the same code on the transposed planes.
static void TransformColumns(float* re, float* im, const FftTwiddles& tw, bool scale, int x0, int x1) {
    for (int i = 0; i < 256; i++) {
        int j = MakeBitReverse(i);
        if (i < j) {
            for (int x = x0; x < x1; x++) {
                float t = re[i * 256 + x]; re[i * 256 + x] = re[j * 256 + x]; re[j * 256 + x] = t;
                t = im[i * 256 + x]; im[i * 256 + x] = im[j * 256 + x]; im[j * 256 + x] = t;
            }
        }
    }
    for (int l1 = 1; l1 < 256; l1 <<= 1) {
        int l2 = l1 << 1;
        for (int j = 0; j < l1; j++) {
            const float u1 = tw.u1[l1 - 1 + j], u2 = tw.u2[l1 - 1 + j];
            for (int i = j; i < 256; i += l2) {
                float* __restrict ra = re + i * 256;
                float* __restrict ia = im + i * 256;
                float* __restrict rb = re + (i + l1) * 256;
                float* __restrict ib = im + (i + l1) * 256;
                for (int x = x0; x < x1; x++) {
                    float t1 = u1 * rb[x] - u2 * ib[x];
                    float t2 = u1 * ib[x] + u2 * rb[x];
                    rb[x] = ra[x] - t1;
                    ib[x] = ia[x] - t2;
                    ra[x] = ra[x] + t1;
                    ia[x] = ia[x] + t2;
                }
            }
        }
    }
    if (scale) {
        for (int y = 0; y < 256; y++)
            for (int x = x0; x < x1; x++) {
                re[y * 256 + x] *= 1.0f / 256.0f;
                im[y * 256 + x] *= 1.0f / 256.0f;
            }
    }
}

// In-place transpose in 16 x 16 blocks (each block swapped with its mirror, diagonal blocks in
// place).
static void Transpose(float* m) {
    constexpr int kBlock = 16;
    for (int by = 0; by < 256; by += kBlock) {
        for (int bx = by; bx < 256; bx += kBlock) {
            for (int y = by; y < by + kBlock; y++) {
                for (int x = (bx == by ? y + 1 : bx); x < bx + kBlock; x++) {
                    float t = m[y * 256 + x];
                    m[y * 256 + x] = m[x * 256 + y];
                    m[x * 256 + y] = t;
                }
            }
        }
    }
}

// Transposes both planes, the real one on a helper thread.
static void TransposePlanes(float* re, float* im) {
    SplitInTwo(2, [&](int b, int) { Transpose(b == 0 ? re : im); });
}

// Fft2D on planes: every column, then every row.
static void Fft2DPlanar(float* re, float* im, int direction) {
    const FftTwiddles& tw = direction == 1 ? g_twiddlesForward : g_twiddlesInverse;
    bool scale = direction == 1;
    SplitInTwo(256, [&](int b, int e) { TransformColumns(re, im, tw, scale, b, e); });
    TransposePlanes(re, im);
    SplitInTwo(256, [&](int b, int e) { TransformColumns(re, im, tw, scale, b, e); });
    TransposePlanes(re, im);
}

void Fft2D(float* spectrum, int direction) {
    static float planes[2 * kTexPixels];
    float* re = planes;
    float* im = planes + kTexPixels;
    for (int p = 0; p < kTexPixels; p++) {
        re[p] = spectrum[2 * p];
        im[p] = spectrum[2 * p + 1];
    }
    Fft2DPlanar(re, im, direction);
    for (int p = 0; p < kTexPixels; p++) {
        spectrum[2 * p] = re[p];
        spectrum[2 * p + 1] = im[p];
    }
}

// >>spectral
// The spectrum lives in TexScratch as two planes: 65536 real parts, then 65536 imaginary parts.
const uint8_t* OpSpectralNoise(const uint8_t* operands, TexChannel target) {
    int seed = ReadU16(operands);
    int roughness = operands[2];
    SeedRandom(static_cast<uint32_t>(seed));
    float beta = static_cast<float>(roughness) * 0.005882353f + 0.5f;
    float* re = reinterpret_cast<float*>(TexScratch);
    float* im = re + kTexPixels;
    for (int p = 0; p < kTexPixels; p++) {
        re[p] = 1.0f - static_cast<float>(Random()) * 0.000061037019f;
        im[p] = 0.0f;
    }
    Fft2DPlanar(re, im, 1);
    // dd depends only on the pair {|i - 127.5|, |j - 127.5|} (the float sum commutes): one power
    // per unordered pair, 8256 in all.
    static float weights[128][128];
    SplitInTwo(2, [&](int part, int) {
        // Split so that both parts hold about the same number of pairs.
        int a0 = part == 0 ? 0 : 38, a1 = part == 0 ? 38 : 128;
        for (int a = a0; a < a1; a++) {
            float da = static_cast<float>(a) + 0.5f;
            for (int b = a; b < 128; b++) {
                float db = static_cast<float>(b) + 0.5f;
                float dd = da * da + db * db;
                float w = static_cast<float>(std::pow(static_cast<double>(dd), static_cast<double>(beta)));
                weights[a][b] = w;
                weights[b][a] = w;
            }
        }
    });
    SplitInTwo(256, [&](int begin, int end) {
        for (int i = begin; i < end; i++) {
            const float* row = weights[i < 128 ? 127 - i : i - 128];
            float* rowRe = re + 256 * i;
            float* rowIm = im + 256 * i;
            for (int j = 0; j < 256; j++) {
                float w = row[j < 128 ? 127 - j : j - 128];
                rowRe[j] = rowRe[j] / w;
                rowIm[j] = rowIm[j] / w;
            }
        }
    });
    Fft2DPlanar(re, im, -1);
    float lo = re[0] * re[0] + im[0] * im[0], hi = lo;
    for (int p = 0; p < kTexPixels; p++) {
        float m = re[p] * re[p] + im[p] * im[p];
        re[p] = m;
        lo = m < lo ? m : lo;
        hi = m > hi ? m : hi;
    }
    float scale = 255.0f / (hi - lo);
    for (int p = 0; p < kTexPixels; p++) target[p] = static_cast<uint8_t>(Nearest((re[p] - lo) * scale));
    return operands + 3;
}

// >>catmullrom
static float g_c0, g_c1, g_c2, g_c3;

void CatmullRomSetup(int pm1, int p0, int p1, int p2) {
    g_c0 = static_cast<float>(2 * p0);
    g_c1 = static_cast<float>(p1 - pm1);
    g_c2 = static_cast<float>(2 * pm1 - 5 * p0 + 4 * p1 - p2);
    g_c3 = static_cast<float>(-pm1 + 3 * p0 - 3 * p1 + p2);
}

uint8_t CatmullRomEval(float t) {
    float t2 = t * t;
    float t3 = t2 * t;
    float v = (g_c0 + g_c1 * t + g_c2 * t2 + g_c3 * t3) * 0.5f;
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    return static_cast<uint8_t>(Nearest(v));
}

// >>valuenoise
const uint8_t* OpValueNoise(const uint8_t* operands, TexChannel target) {
    int seed = ReadU16(operands);
    int octave = operands[2];
    SeedRandom(static_cast<uint32_t>(seed));
    if (octave < 1 || octave > 8) return operands + 3;  // not a valid octave: the channel stays
    int step = 256 >> octave;
    int n = 1 << octave;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) target.At(j * step, i * step) = static_cast<uint8_t>(Random() & 0xFF);
    if (step > 1) {
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) {
                int x = j * step;
                CatmullRomSetup(target.At(x, (i - 1) * step), target.At(x, i * step), target.At(x, (i + 1) * step),
                                target.At(x, (i + 2) * step));
                for (int t = 1; t < step; t++)
                    target.At(x, i * step + t) = CatmullRomEval(static_cast<float>(t) / static_cast<float>(step));
            }
        }
        for (int y = 0; y < 256; y++) {
            for (int j = 0; j < n; j++) {
                CatmullRomSetup(target.At((j - 1) * step, y), target.At(j * step, y), target.At((j + 1) * step, y),
                                target.At((j + 2) * step, y));
                for (int t = 1; t < step; t++)
                    target.At(j * step + t, y) = CatmullRomEval(static_cast<float>(t) / static_cast<float>(step));
            }
        }
    }
    return operands + 3;
}

// >>ring
const uint8_t* OpRing(const uint8_t* operands, TexChannel target) {
    int r0 = operands[0], r1 = operands[1], r2 = operands[2], r3 = operands[3];
    float f0 = static_cast<float>(r0), f1 = static_cast<float>(r1), f2 = static_cast<float>(r2),
          f3 = static_cast<float>(r3);
    for (int y = 0; y < 256; y++) {
        float dy = static_cast<float>(y) - 127.5f;
        for (int x = 0; x < 256; x++) {
            float dx = static_cast<float>(x) - 127.5f;
            float d = std::sqrt(dx * dx + dy * dy);
            int v;
            if (d < f0) v = 0;
            else if (d < f1) v = Nearest((d - f0) * 255.0f / static_cast<float>(r1 - r0));
            else if (d < f2) v = 255;
            else if (d < f3) v = Nearest((f3 - d) * 255.0f / static_cast<float>(r3 - r2));
            else v = 0;
            target.At(x, y) = static_cast<uint8_t>(v);
        }
    }
    return operands + 4;
}

// >>plasma
// sin(pi/256 * k) for the exact integer k, as the generators use it.
static float SinStep(int k) {
    return static_cast<float>(std::sin(static_cast<double>(0.012271844f * static_cast<float>(k))));
}

const uint8_t* OpPlasma(const uint8_t* operands, TexChannel target) {
    int fx = operands[0], fy = operands[1], px = operands[2], py = operands[3];
    float sx[256];
    for (int x = 0; x < 256; x++) sx[x] = SinStep(2 * fx * (px + x));
    for (int y = 0; y < 256; y++) {
        float sy = SinStep(2 * fy * (py + y));
        for (int x = 0; x < 256; x++) target.At(x, y) = static_cast<uint8_t>(Nearest(127.0f + 63.5f * (sy + sx[x])));
    }
    return operands + 4;
}

// >>pattern
const uint8_t* OpPattern(const uint8_t* operands, TexChannel target) {
    int w = operands[0], h = operands[1];
    const uint8_t* bytes = operands + 2;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) target.At(x, y) = bytes[(y & h) * (w + 1) + (x & w)];
    return operands + 2 + (w + 1) * (h + 1);
}

// >>cells
const uint8_t* OpCells(const uint8_t* operands, TexChannel target) {
    int seed = ReadU16(operands);
    int count = operands[2];
    int scale = operands[3];
    int mode = operands[4];
    SeedRandom(static_cast<uint32_t>(seed));
    float* values = reinterpret_cast<float*>(TexScratch);  // 65536 floats
    float* px = values + kTexPixels;                      // points
    float* py = px + 256;
    int draws = (2 * count) & 255;  // the count of values is taken modulo 256
    float drawn[256];
    for (int k = 0; k < draws; k++) drawn[k] = static_cast<float>(Random() & 0xFF);
    int points = draws / 2;
    for (int j = 0; j < points; j++) {
        px[j] = drawn[2 * j];
        py[j] = drawn[2 * j + 1];
    }
    float s = 256.0f / static_cast<float>(scale + 1);
    float f = 512.0f / (s * s * s);

    // The squared x distances of every point, per column (the same float operations as per pixel).
    float* dx2 = py + 256;  // points x 256
    for (int k = 0; k < points; k++) {
        for (int x = 0; x < 256; x++) {
            float dx = std::fabs(static_cast<float>(x) - px[k]);
            if (dx > 128.0f) dx = 256.0f - dx;
            dx2[k * 256 + x] = dx * dx;
        }
    }
    // F1 and F2 end as the two smallest distances whatever the order of the points, so each row
    // visits the points nearest in y first and stops at the first point whose y distance alone
    // is no smaller than the row's largest F2: it and all farther points change nothing.
    float lows[2] = {262144.0f, 262144.0f}, highs[2] = {-1.0f, -1.0f};
    SplitInTwo(256, [&](int begin, int end) {
        float lo = 262144.0f, hi = -1.0f;
        float f1[256], f2[256], dy2s[256];
        int order[256];
        for (int y = begin; y < end; y++) {
            float fy = static_cast<float>(y);
            for (int k = 0; k < points; k++) {
                float dy = std::fabs(fy - py[k]);
                if (dy > 128.0f) dy = 256.0f - dy;
                dy2s[k] = dy * dy;
                order[k] = k;
            }
            std::sort(order, order + points, [&](int a, int b) { return dy2s[a] < dy2s[b]; });
            for (int x = 0; x < 256; x++) f1[x] = f2[x] = 262144.0f;
            float maxF2 = 262144.0f;
            for (int n = 0; n < points; n++) {
                int k = order[n];
                float dy2 = dy2s[k];
                if (dy2 * f >= maxF2) break;
                const float* d2 = dx2 + k * 256;
                for (int x = 0; x < 256; x++) {
                    float q = (dy2 + d2[x]) * f;
                    // q < F1: F2 = F1, F1 = q; else q < F2: F2 = q.
                    float a = f1[x], b = f2[x];
                    f2[x] = q < a ? a : (q < b ? q : b);
                    f1[x] = q < a ? q : a;
                }
                maxF2 = f2[0];
                for (int x = 1; x < 256; x++) maxF2 = f2[x] > maxF2 ? f2[x] : maxF2;
            }
            float* row = values + y * 256;
            for (int x = 0; x < 256; x++) {
                float v = mode == 1 ? f2[x] - f1[x] : (mode == 2 ? f2[x] * f1[x] : f1[x]);
                row[x] = v;
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
        }
        int part = begin == 0 ? 0 : 1;
        lows[part] = lo;
        highs[part] = hi;
    });
    float lo = lows[0] < lows[1] ? lows[0] : lows[1];
    float hi = highs[0] > highs[1] ? highs[0] : highs[1];
    if (!(hi > lo)) {
        for (int p = 0; p < kTexPixels; p++) target[p] = 0;  // every value equal
    } else {
        float range = hi - lo;
        for (int p = 0; p < kTexPixels; p++)
            target[p] = static_cast<uint8_t>(Nearest((values[p] - lo) * 255.0f / range));
    }
    return operands + 5;
}
