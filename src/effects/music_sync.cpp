// The effects' one music query: is an instrument struck in the row being heard?
#include "effects/toolkit.h"
#include "music/music.h"

// Reads the song's current order and row, maps the order to a pattern and reports whether any
// channel's cell in that row names the instrument; instrument 0 never matches.
bool IsInstrumentTriggered(int instrument) {
    MusicSong* song = SongHandle;
    if (!song) return false;
    int row = MusicGetRow(song);
    int order = MusicGetOrder(song);
    int patternNumber = song->orderTable[order];
    if (patternNumber >= song->patternSlots) return false;
    const Pattern& pattern = song->patterns[patternNumber];
    if (!pattern.cells || row >= pattern.rows) return false;
    const NoteCell* cell = pattern.cells + row * song->numChannels;
    for (int channel = 0; channel < song->numChannels; channel++, cell++) {
        if (cell->instrument != 0 && cell->instrument == instrument) return true;
    }
    return false;
}

bool IsRowStartHit(int instrument) {
    // The position check limits a hit to frames on which the music position has just changed.
    return CurrentPosition != PreviousPosition && IsInstrumentTriggered(instrument);
}
