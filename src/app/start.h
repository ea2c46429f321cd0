// The live show from a music position (--start POS). After the loading bar the show runs on the
// fixed clock at 60 steps a second with nothing drawn (every effect updates as in a whole run) until
// the audible position reaches POS; then the music starts afresh at POS, in the replayer's state of
// a play from the start, on the real clock and the show's own sound output, and the pictures follow
// the audible position from there as always.
#pragma once
#include "platform/platform.h"

// Before PlatformConfigure: the fast-forward's fixed clock and silent output; the chosen sound
// output (config->audio) is kept for the music from POS on.
void StartAtPrepare(PlatformConfig* config, int position);
// After PlatformConfigure: installs the fast-forward.
void StartAtInstall();
// True once the show has begun at the position (the frames from then on are shown).
bool StartAtBegun();
// Tests: called right after the music has started at the position, while its first block is still
// the one being heard (the streaming thread refills a block only after it has been played).
void StartAtSetBeginHook(void (*hook)());
