// The music player's inside: instruments and samples as the loader leaves them, the mixer voices,
// the replayer channels, and the functions the player's parts call on each other. Tools and tests
// include it; the rest of the show uses music.h only.
#pragma once
#include <atomic>
#include <cstdint>

#include "music/music.h"

// >>loader
struct EnvelopePoint {
    uint16_t x;  // tick
    uint16_t y;  // value 0..64
};

struct MixPair {
    float value;  // data[k]
    float delta;  // data[k + 1] - data[k]
};

struct Sample {
    int16_t* data;       // length values plus room for 8 more (length * 2 + 16 bytes); null when length is 0
    int32_t length;      // in samples
    int32_t loopStart;   // in samples
    int32_t loopLength;  // in samples; equals length for a sample without loop
    uint8_t volume;      // 0..64
    int8_t finetune;     // -128..127
    int32_t panning;     // 0..255
    uint8_t bits;        // 8 or 16 while loading; 16 afterwards
    uint8_t loopMode;    // 1 no loop, 2 forward loop, 4 ping-pong loop; 0 for EmptySample
    int8_t relativeNote; // semitones added to the played note
    // The mixer's copy of data: for k = 0..length, {data[k], data[k + 1] - data[k]} as floats (exact),
    // so its inner loop reads both neighbours with one load and converts nothing. Built by the
    // loader; null for samples made elsewhere (the mixer then reads data).
    const MixPair* mixPairs;
};

struct Instrument {
    int32_t numSamples;       // 0..16
    Sample* samples[16];      // slots numSamples..15 point at EmptySample
    uint8_t noteSampleMap[96];
    EnvelopePoint volumeEnvelope[12];
    EnvelopePoint panningEnvelope[12];
    uint8_t volPointCount, panPointCount;
    uint8_t volSustain, volLoopStart, volLoopEnd;
    uint8_t panSustain, panLoopStart, panLoopEnd;
    uint8_t volEnvFlags, panEnvFlags;  // bit 0 on, bit 1 sustain, bit 2 loop
    uint8_t vibratoType, vibratoSweep, vibratoDepth, vibratoRate;
    uint16_t fadeout;  // the file's value doubled; subtracted per tick after key-off
};

extern Instrument EmptyInstrument;
extern Sample EmptySample;

// What MusicLoadSong reads through: the handle of the open callback.
struct SongReader {
    void* handle;
};

SongReader* SongReaderOpen(const char* name);  // null when the open callback fails or none is installed
void SongReaderClose(SongReader* reader);
int SongReaderRead(SongReader* reader, void* buffer, int size);  // 0 for a null reader
void SongReaderSeek(SongReader* reader, int offset, uint8_t origin);
int SongReaderTell(SongReader* reader);  // 0 for a null reader
bool MusicCallbacksInstalled();

bool LoadModule(MusicSong* song, SongReader* reader);

// >>mixer
struct MixerVoice {
    int32_t index;        // the voice's own index
    int32_t volume;       // final volume, 0..128 for in-range channel values
    int32_t pan;          // final panning 0..255
    int32_t startOffset;  // position the next trigger starts at, in samples
    Sample* sample;       // null when silent
    int32_t targetL;      // gain 0..255 of the first sample of each frame
    int32_t targetR;      // gain 0..255 of the second sample of each frame
    int32_t posInt;       // play position, 32.32
    uint32_t posFrac;
    uint32_t stepFrac;    // per-frame advance, 32.32
    int32_t stepInt;
    int32_t direction;    // 1 forward, 2 backward
    int32_t rampTargetL, rampTargetR;
    int32_t curL, curR;          // current gains x 256
    float rampStepL, rampStepR;  // per-frame gain change in units of full scale
    int32_t rampRemaining;       // frames left in the ramp; 0 when none
};

constexpr int kVoiceCount = 256;  // allocated
constexpr int kMixedVoices = 64;  // mixed
extern MixerVoice Voices[kVoiceCount];

void MixVoices(float* slice, int frames);
// Moves the mixed voices on by frames exactly as MixVoices would (positions, loops, gain ramps, voices
// that end), without mixing anything.
void AdvanceVoices(int frames);
void BuildMixPairs(Sample* sample);  // fills mixPairs from data (length + 1 pairs)
void ConvertToPcm16(int16_t* destination, const float* source, int frames);

// >>replayer
constexpr int kChannelCount = 32;

enum UpdateFlags : uint8_t {
    kUpdatePitch = 1,
    kUpdateVolume = 2,
    kUpdatePanning = 4,
    kUpdateTrigger = 8,
    kUpdateRestart = 0x20,
};

struct ChannelState {
    uint8_t note;   // latched note, 0-based
    uint8_t flags;  // UpdateFlags of the current tick
    MixerVoice* voice;
    int32_t period;
    int32_t volume;      // 0..64 (set volume may store more)
    int32_t panning;     // 0..255 nominal; slides are not clamped
    int32_t pitchDelta;  // this tick's pitch offset
    int32_t volEnvTick, volEnvPoint, volEnvFixed, volEnvValue, volEnvStep;
    uint8_t volEnvDone;
    int32_t panEnvTick, panEnvPoint, panEnvFixed, panEnvValue, panEnvStep;
    uint8_t panEnvDone;
    int32_t fadeoutVolume;  // 65536 at note start
    int32_t autoVibPos;     // 0..255
    int32_t autoVibSweep;
    uint8_t keyReleased;
    uint8_t instrument;  // latched instrument, 0-based
    uint8_t noteNumber;  // note + relativeNote - 1 of the last row with a note
    int32_t notePeriod;  // tone-portamento target
    int32_t offsetMemory;
    uint8_t portaDownMemory, portaUpMemory, volSlideMemory;
    uint8_t retrigVolume, retrigInterval;
    int32_t portaTarget;
    uint8_t portaSpeed;
    int8_t vibratoPos;  // -32..31
    uint8_t vibratoSpeed, vibratoDepth;
};

extern ChannelState Channels[kChannelCount];

void ReplayerTick(MusicSong* song);
void SetBpm(MusicSong* song, int bpm);
void ProcessRow(MusicSong* song);
void ProcessTick(MusicSong* song);
void ResetChannelFromSample(ChannelState* channel, const Sample* sample);
void AutoVibrato(ChannelState* channel, const Instrument* instrument);
int AmigaPeriod(int note, int finetune);
void UpdateVoice(ChannelState* channel, Sample* sample, const MusicSong* song);
float Power(float x, float y);

// Effects and volume column (run by ProcessRow and ProcessTick).
void VolumeColumnRow(ChannelState* channel, int v);
void VolumeColumnTick(ChannelState* channel, int v);
void EffectRow(ChannelState* channel, const NoteCell* cell, const Sample* sample, MusicSong* song);
void EffectTick(ChannelState* channel, const NoteCell* cell, const Sample* sample, MusicSong* song);
void TonePortaStep(ChannelState* channel);
void ComputeVibrato(ChannelState* channel);

// >>output
struct BlockPosition {
    uint8_t order;
    uint8_t row;
};

constexpr int kOutputBufferMs = 1000;

extern int SampleRate;    // output rate in Hz
extern int BlockFrames;   // frames per block (884 at 44100 Hz)
extern int RingFrames;    // frames in the ring (100 blocks)
extern int RampSamples;   // gain ramp length in frames (128 at 44100 Hz)
extern float RampStep;    // 1 / RampSamples
extern int16_t* WaveRing;  // RingFrames stereo frames
extern float* MixArea;     // RingFrames * 2 floats, 16-byte aligned
extern MusicSong* PlayingSong;
extern std::atomic<int> WriteBlock;    // next block to fill
extern std::atomic<int> AudibleBlock;  // history entry the position queries read

int MusicBlockCount();                 // RingFrames / BlockFrames
BlockPosition MusicHistoryEntry(int block);

void FillBlock();
void MusicWaitForFill();  // returns once no block is being mixed

// Offline rendering (xmrender, tests): sets the output format and clears the voices like
// MusicOpenOutput, without a device.
void MusicSetOutputFormat(int rate);
// Offline rendering: resets the song and the channels and allocates the ring, the mix area and the
// history like MusicPlaySong, without pre-fill, device or thread. Undone by MusicStopSong.
void MusicPrepareSong(MusicSong* song);
// Seeking: moves a song just prepared (MusicPrepareSong) on to the 20 ms block in which the first row
// at or after position starts, running the replayer tick by tick and moving the voices on without
// mixing, so that tempo, effect memories, envelopes and sounding notes are those of a play from the
// start, and the blocks filled from there are that play's blocks to the bit. Returns the output
// frames skipped (whole blocks), or -1 when the song does not get there within its order list (the
// song is then left as it was).
int64_t MusicSeekSong(MusicSong* song, MusicPosition position);
