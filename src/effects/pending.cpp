// Plugins that are not built yet. Each init reports success and does nothing, each deinit and
// render does nothing. Lines leave this file as the real ones are written.
#include "data/plugins.h"

// >>plugins
int TransitionsInit() { return 0; }
void TransitionsDeinit() {}
int KnotTubeInit() { return 0; }
void KnotTubeDeinit() {}
int BlobInit() { return 0; }
void BlobDeinit() {}
int BackdropInit() { return 0; }
void BackdropDeinit() {}
int SpikeBallInit() { return 0; }
void SpikeBallDeinit() {}
int TunnelInit() { return 0; }
void TunnelDeinit() {}
int RingTunnelInit() { return 0; }
void RingTunnelDeinit() {}
int WindingTunnelInit() { return 0; }
void WindingTunnelDeinit() {}
int WaveSurfaceInit() { return 0; }
void WaveSurfaceDeinit() {}

void BackdropRender() {}
void QuarterSplitRender() {}
void CreditsCollageRender() {}
void KnotTubeRender() {}
void RingTunnelRender() {}
void CrossfadeRender1() {}
void WaveSurfaceRender() {}
void StripWipeRender1() {}
void FadeToBlackRender1() {}
void WindingTunnelRender() {}
void FadeFromWhiteRender() {}
void GreetingsCollageRender() {}
void FadeToBlackRender2() {}
void SpikeBallRender() {}
void TunnelRender() {}
void CrossfadeRender2() {}
void BlobRender() {}
void StripWipeRender2() {}
void FadeToBlackRender3() {}
