// Loading and freeing songs.
#include "music/player.h"
#include "shell/memory.h"

// >>songs
MusicSong* MusicLoadSong(const char* name) {
    // The song block is allocated before the name is opened and freed again if the open fails; a
    // failed LoadModule goes through MusicFreeSong instead, which releases whatever the loader had
    // attached.
    auto* song = static_cast<MusicSong*>(MemAlloc(sizeof(MusicSong)));
    SongReader* reader = SongReaderOpen(name);
    if (!reader) {
        MemFree(song);
        return nullptr;
    }
    bool loaded = LoadModule(song, reader);
    SongReaderClose(reader);
    if (!loaded) {
        MusicFreeSong(song);
        return nullptr;
    }
    return song;
}

bool MusicFreeSong(MusicSong* song) {
    if (!song) return false;
    // No block is being mixed and the song is stopped before its samples and patterns are
    // released.
    MusicWaitForFill();
    MusicStopSong(song);
    if (song->instruments) {
        for (int i = 0; i < song->numInstruments; i++) {
            Instrument& inst = song->instruments[i];
            for (int k = 0; k < inst.numSamples && k < 16; k++) {
                Sample* sample = inst.samples[k];
                // EmptySample is shared by every unused slot and is never freed; the k < 16 check
                // keeps a bad count inside the array.
                if (!sample || sample == &EmptySample) continue;
                MemFreeIfSet(sample->data);
                MemFree(sample);
            }
        }
        MemFree(song->instruments);
    }
    if (song->patterns) {
        for (int p = 0; p < song->patternSlots; p++) MemFreeIfSet(song->patterns[p].cells);
        MemFree(song->patterns);
    }
    MemFree(song);
    return true;
}
