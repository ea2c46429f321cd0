// The plugin registry, the music-driven timeline and the frame.
#pragma once
#include <cstdint>

#include "music/music.h"
#include "platform/d3d8/d3d8.h"

typedef int (*PluginInitFunction)();
typedef void (*PluginDeinitFunction)();
typedef void (*PluginRenderFunction)();

constexpr int kPluginCount = 11;
constexpr int kTimelineLength = 23;
// The show ends by itself after the frame drawn at this music position (order << 8 | row).
constexpr MusicPosition kShowEnd = 0x3B00;

// One scheduled render: active while Start <= CurrentPosition < End.
struct TimelineEntry {
    PluginRenderFunction Render;
    int32_t Start;  // MusicPosition, on row 0 of an order
    int32_t End;
};

extern const PluginInitFunction PluginInitTable[kPluginCount];
extern const PluginDeinitFunction PluginDeinitTable[kPluginCount];
extern const TimelineEntry Timeline[kTimelineLength];

extern MusicPosition CurrentPosition;   // this frame's position, sampled once per frame
extern MusicPosition PreviousPosition;  // last frame's position (0 before the first frame)

// Pre-transformed vertex for 2D drawing, FVF 0x144, 28 bytes.
struct ScreenVertex {
    float x, y, z, rhw;  // x, y in pixels of the 640 x 480 target (integers are pixel centres)
    D3DCOLOR diffuse;    // 0xAARRGGBB
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 28, "ScreenVertex is 28 bytes");
constexpr DWORD kScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144

// One (render state, value) pair; floats are given by their bit pattern.
struct RenderStatePair {
    D3DRENDERSTATETYPE State;
    DWORD Value;
};
typedef RenderStatePair RenderStateList[];

void ApplyRenderStates(const RenderStatePair* pairs, int count);
int InitDemo();
int RenderFrame();
void DeinitPlugins();

// The bit pattern of a float, for render states that take floats.
DWORD FloatBits(float value);
