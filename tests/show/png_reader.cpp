/*
 * Decodes capture PNGs by walking the chunk list, concatenating IDAT data, inflating it with
 * zlib's uncompress and copying each row into Image::rgba.
 */
#include "png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

static uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

bool ReadPng(const std::string& path, Image* image) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only signature bytes 1 to 3 are checked.
    if (file.size() < 8 || file[1] != 'P' || file[2] != 'N' || file[3] != 'G') return false;
    std::vector<uint8_t> packed;
    size_t at = 8;
    // A chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence 12 extra bytes.
    // The CRC is not checked, and other chunk types are skipped.
    while (at + 12 <= file.size()) {
        uint32_t length = Be32(&file[at]);
        std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        if (at + 12 + length > file.size()) return false;
        if (type == "IHDR") {
            image->width = static_cast<int>(Be32(data));
            image->height = static_cast<int>(Be32(data + 4));
            // Accepts only bit depth 8 with colour type 6, which is RGBA.
            if (data[8] != 8 || data[9] != 6) return false;
        } else if (type == "IDAT") {
            packed.insert(packed.end(), data, data + length);
        }
        at += 12 + length;
    }
    // One filter byte plus 4 bytes per pixel, so a 640-pixel row takes 2561 bytes.
    size_t stride = static_cast<size_t>(image->width) * 4 + 1;
    std::vector<uint8_t> raw(stride * image->height);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, packed.data(), packed.size()) != Z_OK || size != raw.size()) return false;
    image->rgba.resize(static_cast<size_t>(image->width) * image->height * 4);
    for (int y = 0; y < image->height; y++) {
        // Only filter type 0 (none) is handled, and any other filter rejects the file.
        if (raw[y * stride] != 0) return false;
        std::copy_n(&raw[y * stride + 1], stride - 1, &image->rgba[y * (stride - 1)]);
    }
    return true;
}
