// The shell's three music functions and its one song.
#include "music/music.h"
#include "platform/win32/win32.h"

// Null until a song loads. StartMusic and ShutdownMusic check it, so a failed output open leaves
// playback off.
MusicSong* SongHandle = nullptr;

// >>shell
void InitMusic() {
    MusicSetFileCallbacks(MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
    if (MusicOpenOutput(44100)) {
        SongHandle = MusicLoadSong(nullptr);
    } else {
        MessageBoxA(nullptr, "Error during initialization of the sound output", "Quorvex", MB_OK);
    }
}

void StartMusic() {
    if (SongHandle) MusicPlaySong(SongHandle);
}

void ShutdownMusic() {
    if (SongHandle) {
        MusicFreeSong(SongHandle);
        SongHandle = nullptr;
    }
    // The output is closed even when no song was loaded.
    MusicCloseOutput();
}
