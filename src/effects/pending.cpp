// Plugins that are not built yet. Each init reports success and does nothing, each deinit and
// render does nothing. Groups leave this file as the real ones are written.
#include "data/plugins.h"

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
