// The generator operators (spectral noise, value noise, ring, plasma, pattern, cells), the one
// pseudo-random generator of the program, the 256-point FFT and the Catmull-Rom spline.
#pragma once
#include <cstdint>

#include "texgen/layers.h"

// Random: MT19937 (624 words, offset 397, twist 0x9908B0DF, tempering 0x9D2C5680 / 0xEFC60000)
// with its own seeding (mt[0] = seed + 1, mt[i] = mt[i - 1] * 69069) and a 15-bit output.
void SeedRandom(uint32_t seed);
int Random();  // 0..32767

// The generator's whole state, for tests that check where a sequence stands.
struct RandomState {
    uint32_t mt[624];
    int index;  // 625 until the first SeedRandom
};
void GetRandomState(RandomState* out);

// In-place radix-2 FFT of 256 points; direction 1 forward (scaled by 1/256), -1 inverse.
void Fft256(int direction, float re[256], float im[256]);
// 2D transform of 256 x 256 complex values (real, imaginary interleaved, row after row):
// every column first, then every row.
void Fft2D(float* spectrum, int direction);

// Catmull-Rom through four bytes; Eval(t) for t in 0..1 is clamped to 0..255 and rounded.
void CatmullRomSetup(int pm1, int p0, int p1, int p2);
uint8_t CatmullRomEval(float t);

const uint8_t* OpSpectralNoise(const uint8_t* operands, TexChannel target);  // seed16, roughness
const uint8_t* OpValueNoise(const uint8_t* operands, TexChannel target);     // seed16, octave 1..8
const uint8_t* OpRing(const uint8_t* operands, TexChannel target);           // R0, R1, R2, R3
const uint8_t* OpPlasma(const uint8_t* operands, TexChannel target);         // FX, FY, PX, PY
const uint8_t* OpPattern(const uint8_t* operands, TexChannel target);        // w, h, (w+1)(h+1) bytes
const uint8_t* OpCells(const uint8_t* operands, TexChannel target);          // seed16, count, scale, mode
