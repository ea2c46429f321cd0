#include "app/start.h"

#include <cstdio>

#include "music/music.h"

namespace {

int g_position = 0;
AudioMode g_audio = AudioMode::Device;
bool g_begun = false;
void (*g_onBegin)() = nullptr;

MusicPosition AudiblePosition() { return (MusicGetOrder(SongHandle) << 8) | MusicGetRow(SongHandle); }

// The hand-over at the first frame whose position reaches POS, before the frame reads it.
void Begin() {
    g_begun = true;
    MusicStopSong(SongHandle);  // the fast-forward's output thread ends on the fixed clock
    MusicCloseOutput();
    PlatformLeaveFixedClock();
    PlatformSetAudioMode(g_audio);
    if (!MusicOpenOutput(44100)) {
        std::fprintf(stderr, "quorvex: the sound output could not be opened again; the show stops\n");
        PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0);
        return;
    }
    MusicPlaySongFrom(SongHandle, g_position);
    if (g_onBegin) g_onBegin();
}

// Frames before the position are fast-forwarded; the loading bar (no song yet) is shown.
bool SkipFrame() {
    if (g_begun || !SongHandle) return false;
    if (AudiblePosition() < g_position) return true;
    Begin();
    return false;
}

}  // namespace

void StartAtPrepare(PlatformConfig* config, int position) {
    g_position = position;
    g_audio = config->audio;
    config->fixedClock = true;
    config->fps = 60;
    config->audio = AudioMode::Virtual;
}

void StartAtInstall() { PlatformSetFastForward(SkipFrame); }

bool StartAtBegun() { return g_begun; }

void StartAtSetBeginHook(void (*hook)()) { g_onBegin = hook; }
