// Mip reduction of the texture bank: a 2 x 2 box reduction with a mild unsharp mask, and the
// chain of every level of a 256 x 256 BGRA image packed back to back (262144 + 65536 + ... + 4
// bytes = 349524 bytes, within the 524288-byte mip buffer).
#pragma once
#include <cstdint>

constexpr int kMipBufferBytes = 524288;
constexpr int kMipChainBytes = 349524;

// source: size x size BGRA pixels; destination: (size/2) x (size/2). size is even, 2..256.
// Each output byte is nearest((44 S - 2 * direct neighbours' S - diagonal neighbours' S) / (4 w))
// of the 2 x 2 box sums S, with the taps outside the half-size image dropped from the sum and
// from the weight w; clamped to 0..255.
void ReduceMipLevel(const uint8_t* source, uint8_t* destination, int size);

// Appends levels 128, 64, ..., 1 after the 256 x 256 level 0 at the start of `chain`.
void BuildMipChain(uint8_t* chain);
