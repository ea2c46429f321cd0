/*
 * Test helpers that act directly on the shared TexLayers. They reset the layers through an empty
 * texture script, write and read one channel of the 256x256 layers (stored four bytes per pixel),
 * run a builder script without a reset, and hash a whole layer with 64-bit FNV-1a.
 */
#include "fixture.h"

#include <cstring>

void ResetLayers() {
    AllocTexLayers();
    static const uint8_t kEmpty[] = {kScriptEnd};
    RunTextureScript(kEmpty);
}

void FillChannel(int layer, int ch, const std::function<int(int, int)>& f) {
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) TexLayers[layer][4 * (y * 256 + x) + ch] = static_cast<uint8_t>(f(x, y));
}

// x and y wrap with & 255, so x = -1 reads column 255.
uint8_t Px(int layer, int ch, int x, int y) { return TexLayers[layer][4 * (((y & 255) << 8) | (x & 255)) + ch]; }

void RunOps(const scripts::Script& s) {
    scripts::Script copy = s;
    copy.End();
    InterpretScript(copy.bytes);
}

std::vector<uint8_t> ChannelOf(int layer, int ch) {
    std::vector<uint8_t> v(kTexPixels);
    for (int p = 0; p < kTexPixels; p++) v[p] = TexLayers[layer][4 * p + ch];
    return v;
}

uint64_t Fnv1a64(const uint8_t* data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; i++) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

uint64_t LayerHash(int layer) { return Fnv1a64(TexLayers[layer], kTexLayerBytes); }
