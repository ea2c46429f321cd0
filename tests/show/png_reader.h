// Reads the PNG files the capture writes (8-bit RGBA, filter 0 on every row).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top first
    struct Pixel {
        int r, g, b;
    };
    Pixel At(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

// False when the file is missing or not a PNG of that kind.
bool ReadPng(const std::string& path, Image* image);
