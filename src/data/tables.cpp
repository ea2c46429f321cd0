// The plugin tables and the timeline: which plugin is set up in which order, and which render
// runs over which range of the music position (order << 8 | row).
#include "data/plugins.h"
#include "shell/frame.h"

const PluginInitFunction PluginInitTable[kPluginCount] = {
    BuildTextureBank,    // 0  texture bank
    TransitionsInit,     // 1  scene transitions
    ScrollerScreenInit,  // 2  scroller screen
    KnotTubeInit,        // 3  torus-knot tube
    BlobInit,            // 4  wobbling blob
    BackdropInit,        // 5  drifting backdrop
    SpikeBallInit,       // 6  spike ball
    TunnelInit,          // 7  spot-lit tunnel
    RingTunnelInit,      // 8  ring tunnel ride
    WindingTunnelInit,   // 9  winding tunnel
    WaveSurfaceInit,     // 10 wave surface
};

const PluginDeinitFunction PluginDeinitTable[kPluginCount] = {
    ReleaseTextureBank, TransitionsDeinit, ScrollerScreenDeinit, KnotTubeDeinit,
    BlobDeinit,         BackdropDeinit,    SpikeBallDeinit,      TunnelDeinit,
    RingTunnelDeinit,   WindingTunnelDeinit, WaveSurfaceDeinit,
};

const TimelineEntry Timeline[kTimelineLength] = {
    {ScrollerScreenRender, 0x0000, 0x0900},    // 0
    {BackdropRender, 0x0900, 0x1C00},          // 1
    {QuarterSplitRender, 0x0900, 0x0A00},      // 2
    {CreditsCollageRender, 0x0A00, 0x0F00},    // 3
    {KnotTubeRender, 0x0F00, 0x1C00},          // 4
    {RingTunnelRender, 0x1C00, 0x2000},        // 5
    {CrossfadeRender1, 0x1C00, 0x1D00},        // 6
    {WaveSurfaceRender, 0x2000, 0x2400},       // 7
    {StripWipeRender1, 0x2000, 0x2100},        // 8
    {FadeToBlackRender1, 0x2300, 0x2400},      // 9
    {WindingTunnelRender, 0x2400, 0x2A00},     // 10
    {FadeFromWhiteRender, 0x2400, 0x2500},     // 11
    {GreetingsCollageRender, 0x2600, 0x2A00},  // 12
    {FadeToBlackRender2, 0x2900, 0x2A00},      // 13
    {BackdropRender, 0x2A00, 0x3000},          // 14
    {SpikeBallRender, 0x2A00, 0x3000},         // 15
    {TunnelRender, 0x3000, 0x3400},            // 16
    {CrossfadeRender2, 0x3000, 0x3100},        // 17
    {BackdropRender, 0x3400, 0x3800},          // 18
    {BlobRender, 0x3400, 0x3800},              // 19
    {StripWipeRender2, 0x3400, 0x3500},        // 20
    {ScrollerScreenRender, 0x3800, 0x4000},    // 21
    {FadeToBlackRender3, 0x3A00, 0x4000},      // 22
};
