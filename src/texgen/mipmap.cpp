// The mip reduction of the texture bank.
#include "texgen/mipmap.h"

#include "shell/memory.h"
#include "texgen/layers.h"

// Gets each output texel in two passes: first it adds each 2 x 2 block of the source into a float
// scratch of half * half * 4 sums, then it runs a 3 x 3 sharpening kernel over those sums. For
// example, size 4 gives half 2, so every output texel lies on the edge and takes the second path.
void ReduceMipLevel(const uint8_t* source, uint8_t* destination, int size) {
    int half = size / 2;
    float* sums = static_cast<float*>(MemAlloc(half * half * 4 * static_cast<int>(sizeof(float))));
    for (int y = 0; y < half; y++) {
        for (int x = 0; x < half; x++) {
            // a is the top-left texel of the block and c the texel below it; one row of the source
            // is 4 * size bytes.
            const uint8_t* a = source + 4 * ((2 * y) * size + 2 * x);
            const uint8_t* c = a + 4 * size;
            for (int b = 0; b < 4; b++) {
                float s = static_cast<float>(a[b]);
                s = s + static_cast<float>(a[4 + b]);
                s = s + static_cast<float>(c[b]);
                s = s + static_cast<float>(c[4 + b]);
                sums[4 * (y * half + x) + b] = s;
            }
        }
    }
    // The sums are integers below 2^24, exact in floats, so the taps may be taken in any order.
    static const int kDiagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    static const int kDirect[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (int y = 0; y < half; y++) {
        for (int x = 0; x < half; x++) {
            // Only texels with all eight neighbours take the fast path, so it needs half of at
            // least 3.
            bool inside = x > 0 && y > 0 && x < half - 1 && y < half - 1;
            const float* c = sums + 4 * (y * half + x);
            uint8_t* out = destination + 4 * (y * half + x);
            if (inside) {  // all eight neighbours: weight 32
                const float* up = c - 4 * half;
                const float* down = c + 4 * half;
                for (int b = 0; b < 4; b++) {
                    // The weights are 44 - 4 * 1 - 4 * 2 = 32, and 128 is 4 * 32; the extra 4
                    // turns a sum of four texels into their average.
                    float acc = 44.0f * c[b] - up[b - 4] - up[b + 4] - down[b - 4] - down[b + 4] - 2.0f * up[b] -
                                2.0f * down[b] - 2.0f * c[b - 4] - 2.0f * c[b + 4];
                    out[b] = ClampByte(Nearest(acc / 128.0f));
                }
                continue;
            }
            // At a corner with half >= 2, one diagonal and two direct taps remain: weight 44 - 1 -
            // 4 = 39, divisor 156. With half 1 no tap remains, so the result is the plain average
            // S / 176 * 44.
            for (int b = 0; b < 4; b++) {
                float acc = 44.0f * c[b];
                float weight = 44.0f;
                for (const auto& d : kDiagonal) {
                    int nx = x + d[0], ny = y + d[1];
                    if (nx < 0 || ny < 0 || nx >= half || ny >= half) continue;
                    acc = acc - sums[4 * (ny * half + nx) + b];
                    weight = weight - 1.0f;
                }
                for (const auto& d : kDirect) {
                    int nx = x + d[0], ny = y + d[1];
                    if (nx < 0 || ny < 0 || nx >= half || ny >= half) continue;
                    acc = acc - 2.0f * sums[4 * (ny * half + nx) + b];
                    weight = weight - 2.0f;
                }
                out[b] = ClampByte(Nearest(acc / (4.0f * weight)));
            }
        }
    }
    // Frees the scratch taken at the start of the call.
    MemFree(sums);
}

// Each pass reads the level just written and appends the next one right after it. size runs 256,
// 128, ..., 2, so the last level made is 1 x 1.
void BuildMipChain(uint8_t* chain) {
    const uint8_t* source = chain;
    uint8_t* destination = chain + kTexLayerBytes;
    for (int size = 256; size > 1; size /= 2) {
        ReduceMipLevel(source, destination, size);
        source = destination;
        // Level size/2 holds 4 * (size/2)^2 = size * size bytes, so this points just past it.
        destination += size * size;  // the new level's 4 * (size/2)^2 bytes
    }
}
