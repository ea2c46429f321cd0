// The mip reduction of the texture bank.
#include "texgen/mipmap.h"

#include "shell/memory.h"
#include "texgen/layers.h"

void ReduceMipLevel(const uint8_t* source, uint8_t* destination, int size) {
    int half = size / 2;
    float* sums = static_cast<float*>(MemAlloc(half * half * 4 * static_cast<int>(sizeof(float))));
    for (int y = 0; y < half; y++) {
        for (int x = 0; x < half; x++) {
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
    static const int kDiagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    static const int kDirect[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (int y = 0; y < half; y++) {
        for (int x = 0; x < half; x++) {
            for (int b = 0; b < 4; b++) {
                float acc = 44.0f * sums[4 * (y * half + x) + b];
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
                int v = Nearest(acc / (4.0f * weight));
                destination[4 * (y * half + x) + b] = ClampByte(v);
            }
        }
    }
    MemFree(sums);
}

void BuildMipChain(uint8_t* chain) {
    const uint8_t* source = chain;
    uint8_t* destination = chain + kTexLayerBytes;
    for (int size = 256; size > 1; size /= 2) {
        ReduceMipLevel(source, destination, size);
        source = destination;
        destination += size * size;  // the new level's 4 * (size/2)^2 bytes
    }
}
