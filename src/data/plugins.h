// Entry points of the show's plugins, as the plugin tables and the timeline name them.
// Each plugin has an init (0 on success), a deinit (harmless when its init never ran) and renders.
#pragma once

// Plugin inits and deinits, in plugin-index order.
int BuildTextureBank();
void ReleaseTextureBank();
int TransitionsInit();
void TransitionsDeinit();
int ScrollerScreenInit();
void ScrollerScreenDeinit();
int KnotTubeInit();
void KnotTubeDeinit();
int BlobInit();
void BlobDeinit();
int BackdropInit();
void BackdropDeinit();
int SpikeBallInit();
void SpikeBallDeinit();
int TunnelInit();
void TunnelDeinit();
int RingTunnelInit();
void RingTunnelDeinit();
int WindingTunnelInit();
void WindingTunnelDeinit();
int WaveSurfaceInit();
void WaveSurfaceDeinit();

// Render functions named by the timeline.
void ScrollerScreenRender();
void BackdropRender();
void QuarterSplitRender();
void CreditsCollageRender();
void KnotTubeRender();
void RingTunnelRender();
void CrossfadeRender1();
void WaveSurfaceRender();
void StripWipeRender1();
void FadeToBlackRender1();
void WindingTunnelRender();
void FadeFromWhiteRender();
void GreetingsCollageRender();
void FadeToBlackRender2();
void SpikeBallRender();
void TunnelRender();
void CrossfadeRender2();
void BlobRender();
void StripWipeRender2();
void FadeToBlackRender3();
