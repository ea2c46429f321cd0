// The music player's face towards the shell and the effects: the loaded song, its patterns, the
// file callbacks the loader reads through, and the player operations.
#pragma once
#include <cstdint>

// (order index << 8) | row of the audible music; order 9, row 0 is 0x900.
typedef int32_t MusicPosition;

// One cell of an unpacked pattern: 5 bytes. The cell of row r and channel n is
// cells[r * numChannels + n]; rows follow one another without gaps.
struct NoteCell {
    uint8_t note;        // 0 none; 1..96 notes; 255 key off (the file's 97)
    uint8_t instrument;  // 0 none; 1..128
    uint8_t volume;      // raw volume-column byte
    uint8_t effect;      // raw effect number
    uint8_t param;       // raw effect parameter
};
static_assert(sizeof(NoteCell) == 5);

struct Pattern {
    int32_t rows;
    NoteCell* cells;  // rows * numChannels cells
};

struct Instrument;
struct MusicSong;
typedef void (*MusicTickHandler)(MusicSong* song);

// One loaded module with its playback state; allocated zero-filled by MusicLoadSong.
struct MusicSong {
    Pattern* patterns;          // patternSlots entries
    Instrument* instruments;    // numInstruments entries
    int32_t samplesLeftInTick;  // output frames still to mix before the next tick
    int32_t samplesPerTick;     // output frames per tick, from the BPM
    int16_t songLength;         // order table entries in use
    int16_t restartPosition;    // order index after the last order
    int16_t numChannels;        // channels per pattern row, 1..32
    int32_t usedPatterns;       // highest pattern number of the used orders, plus one
    int32_t patternSlots;       // Pattern entries allocated
    int16_t numInstruments;
    uint16_t flags;             // bit 0: linear frequency table; clear: Amiga table
    int16_t defaultSpeed;       // ticks per row at the start
    int16_t defaultBpm;         // BPM at the start
    uint8_t orderTable[256];    // pattern number of each order index
    uint8_t initialGlobalVolume;  // 64
    int32_t globalVolume;       // 0..64
    int32_t tick;               // 0..speed-1
    int32_t speed;              // ticks per row
    int32_t bpm;
    int32_t row;                // row being played by the replayer (one ring ahead of what is heard)
    int32_t order;              // order index being played by the replayer
    int32_t nextRow;            // row to jump to at the next row start, -1 for none
    int32_t nextOrder;          // order to jump to at the next row start, -1 for none
    MusicTickHandler tickHandler;  // ReplayerTick
};

extern MusicSong* SongHandle;  // the shell's one song; null until loaded and when loading failed

// The embedded module: its bytes, immediately followed by their count as a 32-bit little-endian int.
// EmbeddedModuleLength points at that count (EmbeddedModule + count). Both come from data/.
extern const unsigned char EmbeddedModule[];
extern const unsigned char* const EmbeddedModuleLength;

// File callbacks the loader reads through. read takes the handle last; the others take it first.
typedef void* (*MusicOpenFn)(const char* name);
typedef void (*MusicCloseFn)(void* handle);
typedef int (*MusicReadFn)(void* buffer, int size, void* handle);
typedef void (*MusicSeekFn)(void* handle, int offset, uint8_t origin);  // 0 start, 1 current, 2 end
typedef int (*MusicTellFn)(void* handle);

struct FileCallbacks {
    MusicOpenFn open;
    MusicCloseFn close;
    MusicReadFn read;
    MusicSeekFn seek;
    MusicTellFn tell;
};

// The handle of the memory callbacks.
struct MemoryFile {
    int32_t length;       // bytes of data
    int32_t position;     // 0..length
    const uint8_t* data;
};

void* MemoryFileOpen(const char* name);  // the embedded module; name is ignored
void MemoryFileClose(void* file);
int MemoryFileRead(void* buffer, int size, void* file);
void MemoryFileSeek(void* file, int offset, uint8_t origin);
int MemoryFileTell(void* file);

// Player operations. bool results are true on success.
void MusicSetFileCallbacks(MusicOpenFn open, MusicCloseFn close, MusicReadFn read, MusicSeekFn seek,
                           MusicTellFn tell);  // all five, or none when one is null
bool MusicOpenOutput(int rate);
void MusicCloseOutput();
MusicSong* MusicLoadSong(const char* name);
bool MusicPlaySong(MusicSong* song);
// As MusicPlaySong, but the music starts at the first row at or after position (with the 20 ms block
// that row starts in), in the state a play from the start has there; the audible position reports
// that row from the first block on. False when the song never gets there.
bool MusicPlaySongFrom(MusicSong* song, MusicPosition position);
bool MusicStopSong(MusicSong* song);
bool MusicFreeSong(MusicSong* song);

// The audible position; 0 for a null song.
int MusicGetOrder(MusicSong* song);
int MusicGetRow(MusicSong* song);

// Shell-side functions.
void InitMusic();      // callbacks, output at 44100 Hz, the embedded module into SongHandle
void StartMusic();     // plays SongHandle when there is one
void ShutdownMusic();  // frees the song (stopping playback), then closes the output
