// Plugins that are not built yet. Each init reports success and does nothing, each deinit and
// render does nothing. Groups leave this file as the real ones are written.
#include "data/plugins.h"

// Scene transitions
int TransitionsInit() { return 0; }
void TransitionsDeinit() {}
void QuarterSplitRender() {}
void CrossfadeRender1() {}
void CrossfadeRender2() {}
void StripWipeRender1() {}
void StripWipeRender2() {}
void FadeToBlackRender1() {}
void FadeToBlackRender2() {}
void FadeToBlackRender3() {}
void FadeFromWhiteRender() {}
// (end of group)

// Drifting backdrop
int BackdropInit() { return 0; }
void BackdropDeinit() {}
void BackdropRender() {}
// (end of group)

// Text collages
void CreditsCollageRender() {}
void GreetingsCollageRender() {}
// (end of group)

// Torus-knot tube
int KnotTubeInit() { return 0; }
void KnotTubeDeinit() {}
void KnotTubeRender() {}
// (end of group)

// Ring tunnel ride
int RingTunnelInit() { return 0; }
void RingTunnelDeinit() {}
void RingTunnelRender() {}
// (end of group)

// Wave surface
int WaveSurfaceInit() { return 0; }
void WaveSurfaceDeinit() {}
void WaveSurfaceRender() {}
// (end of group)

// Winding tunnel
int WindingTunnelInit() { return 0; }
void WindingTunnelDeinit() {}
void WindingTunnelRender() {}
// (end of group)

// Spike ball
int SpikeBallInit() { return 0; }
void SpikeBallDeinit() {}
void SpikeBallRender() {}
// (end of group)
