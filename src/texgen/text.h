// The text operator: one line of white antialiased text drawn with GDI into a 256 x 256 32-bit
// DIB; the bitmap's blue byte (the glyph coverage) replaces the target channel.
//
// Operands: height (byte, the font's cell height), weight (32-bit LE: 400 normal, 700 bold),
// n (byte) and the zero-terminated face name of n bytes, m (byte) and the zero-terminated text of
// m bytes (m - 1 characters drawn).
#pragma once
#include <cstdint>

#include "texgen/layers.h"

const uint8_t* OpText(const uint8_t* operands, TexChannel target);

// Draws the line once and writes it into every channel of `layer` selected by `mask`; when no font
// can be had every channel stays as it was. The same result as OpText once per selected channel.
const uint8_t* OpTextAllChannels(const uint8_t* operands, uint8_t* layer, int mask);
