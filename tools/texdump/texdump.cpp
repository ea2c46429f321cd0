// texdump: runs every script of the texture bank and the tunnel relief script, and writes each
// result (layer 0) as OUTDIR/texNN.png and OUTDIR/texNN.bgra (262144 bytes: 256 rows of 256
// B, G, R, A pixels, row 0 first), the relief as relief.png / relief.bgra. Prints one line per
// texture with its FNV-1a 64-bit hash. No display device is needed.
//
//   texdump OUTDIR [--sequential]    --sequential: every channel of every instruction in turn
//   texdump --icon SLOT OUT.png      one texture as an opaque PNG (the installed program's icon)
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/texture_scripts.h"
#include "texgen/generators.h"
#include "texgen/layers.h"

static uint64_t Fnv1a64(const uint8_t* data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; i++) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

static void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

static void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    PutU32(out, static_cast<uint32_t>(crc));
}

// An 8-bit RGBA PNG of a 256 x 256 BGRA layer; opaque: every alpha written as 255.
static bool WritePng(const std::string& path, const uint8_t* bgra, bool opaque = false) {
    std::vector<uint8_t> raw;
    raw.reserve(256 * (1 + 256 * 4));
    for (int y = 0; y < 256; y++) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < 256; x++) {
            const uint8_t* p = bgra + 4 * (y * 256 + x);
            raw.push_back(p[2]);
            raw.push_back(p[1]);
            raw.push_back(p[0]);
            raw.push_back(opaque ? 255 : p[3]);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
    packed.resize(packedSize);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32(header, 256);
    PutU32(header, 256);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

static bool WriteRaw(const std::string& path, const uint8_t* bgra) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bgra, 1, kTexLayerBytes, f) == static_cast<size_t>(kTexLayerBytes);
    return std::fclose(f) == 0 && ok;
}

static int WriteIcon(const char* slotText, const char* path) {
    char* end = nullptr;
    long slot = std::strtol(slotText, &end, 10);
    if (*end || end == slotText || slot < 0 || slot >= kTextureSlots) {
        std::fprintf(stderr, "texdump: --icon takes a texture slot from 0 to %d, not %s\n", kTextureSlots - 1,
                     slotText);
        return 2;
    }
    AllocTexLayers();
    SeedRandom(0);
    for (long i = 0; i <= slot; i++) RunTextureScript(TextureScripts[i]);  // the random stream as in the bank
    if (!WritePng(path, TexLayers[0], true)) {
        std::fprintf(stderr, "texdump: could not write %s\n", path);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--icon") == 0) return WriteIcon(argv[2], argv[3]);
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: texdump OUTDIR [--sequential] | texdump --icon SLOT OUT.png\n");
        return 2;
    }
    std::string dir = argv[1];
    if (argc > 2 && std::strcmp(argv[2], "--sequential") == 0) SetTexChannelShortcut(false);
    AllocTexLayers();
    SeedRandom(0);
    bool ok = true;
    for (int i = 0; i <= kTextureSlots; i++) {
        bool relief = i == kTextureSlots;
        char name[32];
        std::snprintf(name, sizeof name, relief ? "relief" : "tex%02d", i);
        auto start = std::chrono::steady_clock::now();
        RunTextureScript(relief ? TunnelReliefScript : TextureScripts[i]);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ok = WritePng(dir + "/" + name + ".png", TexLayers[0]) && ok;
        ok = WriteRaw(dir + "/" + name + ".bgra", TexLayers[0]) && ok;
        std::printf("%-7s %016llx  %7.1f ms\n", name,
                    static_cast<unsigned long long>(Fnv1a64(TexLayers[0], kTexLayerBytes)), ms);
    }
    if (!ok) std::fprintf(stderr, "texdump: could not write every file into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
