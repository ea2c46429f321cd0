// How far a run through a song has come, for progress lines: rows played before a music position
// (order << 8 | row), counted through the orders' pattern lengths, which differ from order to order.
// The song's side of the progress line: the platform's line (platform/capture/progress.h) is given
// the share done as a number and the position as text, and knows nothing of songs.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>

#include "music/music.h"

inline int SongRowsBefore(const MusicSong* song, int position) {
    if (!song) return 0;  // not loaded yet
    int orders = std::min(position >> 8, static_cast<int>(song->songLength));
    int rows = position & 0xFF;
    for (int order = 0; order < orders; order++) {
        int pattern = song->orderTable[order];
        if (pattern < song->patternSlots) rows += song->patterns[pattern].rows;
    }
    return rows;
}

// The share of the way from the song's start to `end` that `position` has come (0..1).
inline double SongShareDone(const MusicSong* song, int position, int end) {
    int total = SongRowsBefore(song, end);
    return total > 0 ? std::min(1.0, static_cast<double>(SongRowsBefore(song, position)) / total) : 0.0;
}

// A music position as order:row in decimal, the form the programs' options take.
inline std::string PositionText(int position) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d:%02d", position >> 8, position & 0xFF);
    return text;
}
