// The texture generator's machine: eight 256 x 256 BGRA layers, one scratch buffer, the script
// format and the interpreter that runs a script's instructions over the layers.
//
// Layer layout: 256 rows of 256 pixels, row 0 first, 4 bytes per pixel in the order blue, green,
// red, alpha (one little-endian 0xAARRGGBB word per pixel, the D3DFMT_A8R8G8B8 layout).
//
// Script layout, one instruction after another without gaps:
//   byte opcode (0..28; 0xFF ends the script), byte target layer (0..7), byte channel mask
//   (bit 0 blue, 1 green, 2 red, 3 alpha; upper bits ignored), then the operator's operand bytes.
//   16-bit operands are little-endian at any offset.
//
// Numbers: single-precision floats throughout; every float-to-integer conversion is Nearest()
// (round to nearest, ties to even); integer division truncates; pixel coordinates wrap modulo 256.
#pragma once
#include <cmath>
#include <cstdint>

#include "shell/numeric.h"

constexpr int kTexSize = 256;                        // pixels per side
constexpr int kTexPixels = kTexSize * kTexSize;      // 65536
constexpr int kTexLayerBytes = kTexPixels * 4;       // 262144
constexpr int kTexLayerCount = 8;
constexpr int kTexScratchBytes = 2 * kTexLayerBytes; // 524288: 65536 complex floats
constexpr int kTexOpCount = 29;
constexpr uint8_t kScriptEnd = 0xFF;

// Opcodes, in TexOpTable order.
enum TexOpcode : uint8_t {
    kOpSpectralNoise = 0,
    kOpValueNoise = 1,
    kOpRing = 2,
    kOpPlasma = 3,
    kOpClear = 4,
    kOpSineWarp = 5,
    kOpTwirl = 6,
    kOpScroll = 7,
    kOpDisplace = 8,
    kOpLevels = 9,
    kOpHueSaturation = 10,
    kOpSineMap = 11,
    kOpGradientMap = 12,
    kOpMix = 13,
    kOpSwapChannel = 14,
    kOpOverlay = 15,
    kOpCopyChannel = 16,
    kOpMultiply = 17,
    kOpLighten = 18,
    kOpMaskBlend = 19,
    kOpConvolve = 20,
    kOpBrightness = 21,
    kOpContrast = 22,
    kOpBlur = 23,
    kOpEmboss = 24,
    kOpSharpen = 25,
    kOpText = 26,
    kOpPattern = 27,
    kOpCells = 28,
};

// Channel mask bits.
enum : uint8_t { kMaskB = 1, kMaskG = 2, kMaskR = 4, kMaskA = 8, kMaskBGRA = 15 };

// One channel of one layer: the bytes at offsets 4 * p + ch of the layer (ch 0 blue .. 3 alpha).
struct TexChannel {
    uint8_t* layer;  // the whole layer (whole-pixel operators use it and ignore ch)
    int ch;          // 0..3

    uint8_t& operator[](int p) const { return layer[4 * p + ch]; }
    uint8_t& At(int x, int y) const { return layer[4 * (((y & 255) << 8) | (x & 255)) + ch]; }
};

// An operator: reads its operands, works on the target, returns the address after its operands.
typedef const uint8_t* (*TexOp)(const uint8_t* operands, TexChannel target);

extern uint8_t* TexLayers[kTexLayerCount];  // null until AllocTexLayers
extern uint8_t* TexScratch;                 // 524288 bytes; no operator relies on what another left
extern const TexOp TexOpTable[kTexOpCount];

void AllocTexLayers();                       // scratch, then the eight layers; once, idempotent
void RunTextureScript(const uint8_t* script);  // every layer opaque black, then InterpretScript
void InterpretScript(const uint8_t* script);

// Largest integer not above v.
inline int FloorToInt(float v) { return static_cast<int>(std::floor(v)); }
inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int ReadU16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline int ReadS16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

// Operand byte count of the instruction whose opcode byte is at p (0xFF: 0). Needs no layers.
int TexInstructionOperandBytes(const uint8_t* p);
// Address of the end byte (0xFF) of a script.
const uint8_t* TexScriptEnd(const uint8_t* script);

// When on (the default), an instruction whose operator writes the same values into every selected
// channel (the generators, which re-seed Random from their operands, and the text) is computed
// once and copied into the other channels, and the selected channels of a convolution are
// filtered at the same time on two threads; the layers and the state of Random end exactly as
// after the channel-by-channel run. Off runs every channel, one after the other (tests compare).
void SetTexChannelShortcut(bool on);
