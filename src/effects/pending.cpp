// Plugins and music functions that are not built yet. Each init reports success and does
// nothing, each deinit and render does nothing, and the music has no song, so the position stays
// at 0. Lines leave this file as the real ones are written.
#include "data/plugins.h"
#include "music/music.h"

// >>plugins
int BuildTextureBank() { return 0; }
void ReleaseTextureBank() {}
int TransitionsInit() { return 0; }
void TransitionsDeinit() {}
int ScrollerScreenInit() { return 0; }
void ScrollerScreenDeinit() {}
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

void ScrollerScreenRender() {}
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

// >>music
MusicSong* SongHandle = nullptr;
void InitMusic() {}
void StartMusic() {}
void ShutdownMusic() {}
int MusicGetOrder(MusicSong*) { return 0; }
int MusicGetRow(MusicSong*) { return 0; }

// >>random
#include <cstdint>
void SeedRandom(uint32_t) {}
