// The music player's face towards the shell and the effects.
#pragma once
#include <cstdint>

// (order index << 8) | row of the audible music; order 9, row 0 is 0x900.
typedef int32_t MusicPosition;

struct MusicSong;

extern MusicSong* SongHandle;  // the shell's one song; null until loaded and when loading failed

// Shell-side functions.
void InitMusic();      // callbacks, output at 44100 Hz, the embedded module into SongHandle
void StartMusic();     // plays SongHandle when there is one
void ShutdownMusic();  // frees the song (stopping playback), then closes the output

// The audible position; 0 for a null song.
int MusicGetOrder(MusicSong* song);
int MusicGetRow(MusicSong* song);
