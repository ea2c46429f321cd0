// The layers, the scratch buffer, the opcode table and the interpreter.
#include "texgen/layers.h"

#include <cstring>

#include "shell/memory.h"
#include "texgen/filters.h"
#include "texgen/generators.h"
#include "texgen/parallel.h"
#include "texgen/text.h"

uint8_t* TexLayers[kTexLayerCount] = {};
uint8_t* TexScratch = nullptr;

static bool g_channelShortcut = true;

const TexOp TexOpTable[kTexOpCount] = {
    OpSpectralNoise, OpValueNoise,   OpRing,       OpPlasma,    OpClear,          OpSineWarp,
    OpTwirl,         OpScroll,       OpDisplace,   OpLevels,    OpHueSaturation,  OpSineMap,
    OpGradientMap,   OpMix,          OpSwapChannel, OpOverlay,  OpCopyChannel,    OpMultiply,
    OpLighten,       OpMaskBlend,    OpConvolve,   OpBrightness, OpContrast,      OpBlur,
    OpEmboss,        OpSharpen,      OpText,       OpPattern,   OpCells,
};

void AllocTexLayers() {
    if (TexScratch) return;
    TexScratch = static_cast<uint8_t*>(MemAlloc(kTexScratchBytes));
    for (int i = 0; i < kTexLayerCount; i++) TexLayers[i] = static_cast<uint8_t*>(MemAlloc(kTexLayerBytes));
}

void SetTexChannelShortcut(bool on) { g_channelShortcut = on; }

void RunTextureScript(const uint8_t* script) {
    for (int i = 0; i < kTexLayerCount; i++) {
        uint32_t* pixels = reinterpret_cast<uint32_t*>(TexLayers[i]);
        for (int p = 0; p < kTexPixels; p++) pixels[p] = 0xFF000000u;
    }
    InterpretScript(script);
}

// Copies channel `from` of a layer into channel `to`.
static void CopyChannelWithin(uint8_t* layer, int from, int to) {
    for (int p = 0; p < kTexPixels; p++) layer[4 * p + to] = layer[4 * p + from];
}

// True when the operator at p writes the same bytes into every channel it is applied to: its
// output depends on its operands alone (it reads no channel and re-seeds Random if it draws).
static bool SameInEveryChannel(const uint8_t* p) {
    switch (p[0]) {
        case kOpSpectralNoise:
        case kOpRing:
        case kOpPlasma:
        case kOpPattern:
        case kOpCells:
            return true;
        case kOpValueNoise:  // an octave outside 1..8 leaves each channel as it was
            return p[5] >= 1 && p[5] <= 8;
        default:
            return false;
    }
}

// True for the operators that read and write only their own target channel, each channel in its
// own part of TexScratch: the convolutions. Their channels can run at the same time.
static bool ChannelsIndependent(const uint8_t* p) {
    switch (p[0]) {
        case kOpBlur: case kOpEmboss: case kOpSharpen: return true;
        case kOpConvolve: return ConvolveUsesChannelWork(p + 3);
        default: return false;
    }
}

void InterpretScript(const uint8_t* script) {
    const uint8_t* p = script;
    while (p[0] != kScriptEnd) {
        int op = p[0];
        uint8_t* layer = TexLayers[p[1]];
        int mask = p[2] & 15;
        const uint8_t* operands = p + 3;
        const uint8_t* next = operands;
        if (g_channelShortcut && op == kOpText && mask != 0) {
            next = OpTextAllChannels(operands, layer, mask);
        } else if (g_channelShortcut && SameInEveryChannel(p) && (mask & (mask - 1)) != 0) {
            int first = __builtin_ctz(mask);
            next = TexOpTable[op](operands, TexChannel{layer, first});
            for (int ch = first + 1; ch < 4; ch++)
                if (mask & (1 << ch)) CopyChannelWithin(layer, first, ch);
        } else if (g_channelShortcut && ChannelsIndependent(p) && (mask & (mask - 1)) != 0) {
            int channels[4], count = 0;
            for (int ch = 0; ch < 4; ch++)
                if (mask & (1 << ch)) channels[count++] = ch;
            const uint8_t* results[4];
            SplitInTwo(count, [&](int begin, int end) {
                for (int i = begin; i < end; i++) results[i] = TexOpTable[op](operands, TexChannel{layer, channels[i]});
            });
            next = results[count - 1];
        } else {
            for (int ch = 0; ch < 4; ch++)
                if (mask & (1 << ch)) next = TexOpTable[op](operands, TexChannel{layer, ch});
        }
        p = next;
    }
}

int TexInstructionOperandBytes(const uint8_t* p) {
    const uint8_t* o = p + 3;
    switch (p[0]) {
        case kOpSpectralNoise: case kOpValueNoise: return 3;
        case kOpRing: case kOpPlasma: return 4;
        case kOpClear: case kOpEmboss: case kOpSharpen: return 0;
        case kOpSineWarp: case kOpDisplace: return 6;
        case kOpTwirl: case kOpSineMap: case kOpMultiply: case kOpLighten: case kOpBrightness:
        case kOpContrast: case kOpBlur: return 1;
        case kOpScroll: case kOpLevels: case kOpHueSaturation: case kOpSwapChannel: case kOpOverlay:
        case kOpCopyChannel: return 2;
        case kOpGradientMap: return 8;
        case kOpMix: case kOpCells: return 5;
        case kOpMaskBlend: return 3;
        case kOpConvolve: return 5 + o[0] * o[0];
        case kOpText: {
            int n = o[5];
            int m = o[6 + n];
            return 7 + n + m;
        }
        case kOpPattern: return 2 + (o[0] + 1) * (o[1] + 1);
        default: return 0;
    }
}

const uint8_t* TexScriptEnd(const uint8_t* script) {
    const uint8_t* p = script;
    while (p[0] != kScriptEnd) p += 3 + TexInstructionOperandBytes(p);
    return p;
}
