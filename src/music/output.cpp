// Wave output streaming: the output device, the looping ring of 100 blocks of 20 ms, the thread that
// refills each block as soon as the device has played it, and the position history the position
// queries read. The flags, the indices and the history are shared by the main thread and the
// output thread without locks, as atomics.
#include <cstring>

#include "music/player.h"
#include "platform/win32/mmsystem.h"
#include "shell/memory.h"

// >>globals
int SampleRate = 44100;
int BlockFrames = 884;
int RingFrames = 88400;
int RampSamples = 128;
float RampStep = 1.0f / 128.0f;
int16_t* WaveRing = nullptr;
float* MixArea = nullptr;
MusicSong* PlayingSong = nullptr;
std::atomic<int> WriteBlock{0};
std::atomic<int> AudibleBlock{0};

namespace {

HWAVEOUT g_device = nullptr;
WAVEHDR g_header = {};
void* g_mixAreaBlock = nullptr;  // MixArea's allocation (MixArea is aligned inside it)
// One entry per block: order in the low byte, row in the high byte, written whole.
std::atomic<uint16_t>* g_history = nullptr;
int g_historyBlocks = 0;
std::atomic<uint8_t> g_stopRequested{0};
std::atomic<uint8_t> g_fillBusy{0};
std::atomic<uint8_t> g_threadExited{1};
HANDLE g_thread = nullptr;

int BlockCount() { return RingFrames / BlockFrames; }

DWORD OutputThreadProc(LPVOID) {
    g_threadExited.store(0, std::memory_order_relaxed);
    const int blocks = BlockCount();
    while (g_stopRequested.load(std::memory_order_acquire) == 0) {
        MMTIME time{};
        time.wType = TIME_BYTES;
        waveOutGetPosition(g_device, &time, sizeof time);
        uint32_t playFrame = time.u.cb / 4;
        int playBlock = static_cast<int>(playFrame % static_cast<uint32_t>(RingFrames)) / BlockFrames;
        while (WriteBlock.load(std::memory_order_relaxed) != playBlock) {
            g_fillBusy.store(1, std::memory_order_relaxed);
            FillBlock();
            int next = AudibleBlock.load(std::memory_order_relaxed) + 1;
            AudibleBlock.store(next == blocks ? 0 : next, std::memory_order_release);
            g_fillBusy.store(0, std::memory_order_release);
        }
        Sleep(5);
    }
    // Release: everything the thread wrote happens before the stopping thread's release of it.
    g_threadExited.store(1, std::memory_order_release);
    return 0;
}

}  // namespace

int MusicBlockCount() { return BlockCount(); }

BlockPosition MusicHistoryEntry(int block) {
    uint16_t entry = g_history[block].load(std::memory_order_relaxed);
    return BlockPosition{static_cast<uint8_t>(entry & 0xFF), static_cast<uint8_t>(entry >> 8)};
}

// >>format
void MusicSetOutputFormat(int rate) {
    SampleRate = rate;
    BlockFrames = (rate * 20 / 1000 + 3) & ~3;
    RingFrames = (kOutputBufferMs / 20) * BlockFrames * 2;
    RampSamples = rate * 128 / 44100;
    if (RampSamples < 1) RampSamples = 1;  // rates below 345 Hz would divide by zero
    RampStep = 1.0f / static_cast<float>(RampSamples);
    std::memset(Voices, 0, sizeof Voices);
    for (int i = 0; i < kVoiceCount; i++) {
        Voices[i].index = i;
        Voices[i].direction = 1;
    }
}

bool MusicOpenOutput(int rate) {
    if (!MusicCallbacksInstalled()) return false;
    MusicCloseOutput();
    if (rate < 1) return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
    g_device = device;
    MusicSetOutputFormat(rate);
    return true;
}

void MusicCloseOutput() {
    if (g_device) {
        waveOutReset(g_device);
        waveOutClose(g_device);
        g_device = nullptr;
    }
    // The device no longer plays the ring once reset, so it can go now.
    if (!PlayingSong && WaveRing) {
        MemFree(WaveRing);
        WaveRing = nullptr;
        g_header = {};
    }
}

// >>play
void MusicPrepareSong(MusicSong* song) {
    MusicStopSong(song);  // whatever an earlier play or preparation left goes first
    song->globalVolume = song->initialGlobalVolume;
    song->nextOrder = song->nextRow = -1;
    song->speed = song->defaultSpeed;
    song->row = 0;
    song->order = 0;
    song->samplesLeftInTick = 0;
    song->tick = 0;
    SetBpm(song, song->defaultBpm);
    for (int c = 0; c < song->numChannels && c < kChannelCount; c++) {
        Channels[c] = ChannelState{};
        Channels[c].voice = &Voices[c];
    }
    PlayingSong = song;
    g_historyBlocks = BlockCount();
    g_history = static_cast<std::atomic<uint16_t>*>(MemAlloc(g_historyBlocks * static_cast<int>(sizeof(uint16_t))));
    static_assert(sizeof(std::atomic<uint16_t>) == sizeof(uint16_t));
    for (int b = 0; b < g_historyBlocks; b++) new (&g_history[b]) std::atomic<uint16_t>(0);
    // Playing again after a stop: the device still loops the old ring until it is reset.
    if (WaveRing) {
        if (g_device) waveOutReset(g_device);
        MemFree(WaveRing);
    }
    WaveRing = static_cast<int16_t*>(MemAlloc(RingFrames * 4));
    g_header = {};
    g_header.lpData = reinterpret_cast<LPSTR>(WaveRing);
    g_header.dwBufferLength = static_cast<DWORD>(RingFrames) * 4;
    g_header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    g_header.dwLoops = 0xFFFFFFFFu;
    g_mixAreaBlock = MemAlloc(RingFrames * 2 * static_cast<int>(sizeof(float)) + 256);
    MixArea = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(g_mixAreaBlock) + 15) & ~uintptr_t{15});
    WriteBlock.store(0, std::memory_order_relaxed);
}

namespace {

// The position of the row the replayer starts at its next tick, when that tick is a row's first.
MusicPosition UpcomingRow(const MusicSong* song) {
    int order = song->nextOrder >= 0 ? song->nextOrder : song->order;
    int row = song->nextRow >= 0 ? song->nextRow : song->row;
    return (order << 8) | row;
}

}  // namespace

int64_t MusicSeekSong(MusicSong* song, MusicPosition position) {
    // First the output frame at which the row starts, from the replayer's ticks alone; then the song,
    // the channels and the voices go back to where they were.
    const MusicSong savedSong = *song;
    static ChannelState savedChannels[kChannelCount];
    static MixerVoice savedVoices[kVoiceCount];
    std::memcpy(savedChannels, Channels, sizeof Channels);
    std::memcpy(savedVoices, Voices, sizeof Voices);
    // Every row of every order once is more than a play from the start passes before it gets there.
    const int64_t rowLimit = (static_cast<int64_t>(song->songLength) + 1) * 256;
    int64_t rows = 0, rowFrame = 0;
    bool reached = true;
    for (;;) {
        if (song->tick == 0) {
            if (UpcomingRow(song) >= position) break;
            if (++rows > rowLimit) {
                reached = false;
                break;
            }
        }
        song->tickHandler(song);
        rowFrame += song->samplesPerTick;
    }
    *song = savedSong;
    std::memcpy(Channels, savedChannels, sizeof Channels);
    std::memcpy(Voices, savedVoices, sizeof Voices);
    if (!reached) return -1;
    // Then every block before the one the row starts in, as FillBlock runs it but without mixing: the
    // mixer rounds its gain ramps at the ends of its calls, so the voices move on in the same pieces.
    const int64_t blocks = rowFrame / BlockFrames;
    for (int64_t b = 0; b < blocks; b++) {
        int left = song->samplesLeftInTick;
        int done = 0;
        while (done < BlockFrames) {
            if (left <= 0) {
                song->tickHandler(song);
                left = song->samplesPerTick;
            }
            int n = left < BlockFrames - done ? left : BlockFrames - done;
            AdvanceVoices(n);
            done += n;
            left -= n;
        }
        song->samplesLeftInTick = left;
    }
    return blocks * BlockFrames;
}

namespace {

// Mixes the whole ring, hands it to the device and starts the streaming thread.
void StartStreaming() {
    if (g_device) waveOutPrepareHeader(g_device, &g_header, sizeof g_header);
    do {
        FillBlock();
    } while (WriteBlock.load(std::memory_order_relaxed) != 0);
    if (g_device) waveOutWrite(g_device, &g_header, sizeof g_header);
    g_stopRequested.store(0, std::memory_order_relaxed);
    // The thread is what reports the audible position; without a device it has nothing to follow.
    if (g_device) {
        g_threadExited.store(0, std::memory_order_relaxed);
        g_thread = CreateThread(nullptr, 0, OutputThreadProc, nullptr, 0, nullptr);
        SetThreadPriority(g_thread, THREAD_PRIORITY_TIME_CRITICAL);
    }
}

}  // namespace

bool MusicPlaySongFrom(MusicSong* song, MusicPosition position) {
    if (!song) return false;
    MusicStopSong(song);
    MusicSetOutputFormat(SampleRate);  // the voices as a first play finds them
    MusicPrepareSong(song);
    if (MusicSeekSong(song, position) < 0) {
        MusicStopSong(song);
        return false;
    }
    AudibleBlock.store(0, std::memory_order_relaxed);  // the ring starts afresh: block 0 is heard first
    StartStreaming();
    return true;
}

bool MusicPlaySong(MusicSong* song) {
    if (!song) return false;
    MusicStopSong(song);
    MusicPrepareSong(song);
    StartStreaming();
    return true;
}

void MusicWaitForFill() {
    while (g_fillBusy.load(std::memory_order_acquire) == 1) {
    }
}

bool MusicStopSong(MusicSong* song) {
    if (!song) return false;
    g_stopRequested.store(1, std::memory_order_release);
    MusicWaitForFill();
    if (g_thread) {
        while (g_threadExited.load(std::memory_order_acquire) != 1) Sleep(50);
        CloseHandle(g_thread);
        g_thread = nullptr;
    }
    if (g_mixAreaBlock) {
        MemFree(g_mixAreaBlock);
        g_mixAreaBlock = nullptr;
        MixArea = nullptr;
    }
    if (g_header.lpData) {
        if (g_device) waveOutUnprepareHeader(g_device, &g_header, 32);
        g_header.dwFlags &= ~WHDR_PREPARED;
    }
    PlayingSong = nullptr;
    if (g_history) {
        MemFree(g_history);
        g_history = nullptr;
    }
    // Without a device nothing plays the ring any more.
    if (!g_device && WaveRing) {
        MemFree(WaveRing);
        WaveRing = nullptr;
        g_header = {};
    }
    return true;
}

// >>fill
void FillBlock() {
    MusicSong* song = PlayingSong;
    const int block = WriteBlock.load(std::memory_order_relaxed);
    const int base = block * BlockFrames;
    float* slice = MixArea + 2 * base;
    std::memset(slice, 0, static_cast<size_t>(BlockFrames) * 2 * sizeof(float));
    int left = song->samplesLeftInTick;
    int done = 0;
    while (done < BlockFrames) {
        if (left <= 0) {
            song->tickHandler(song);
            left = song->samplesPerTick;
        }
        int n = left < BlockFrames - done ? left : BlockFrames - done;
        MixVoices(slice + 2 * done, n);
        done += n;
        left -= n;
    }
    g_history[block].store(static_cast<uint16_t>((song->order & 0xFF) | (song->row & 0xFF) << 8),
                           std::memory_order_relaxed);
    song->samplesLeftInTick = left;
    ConvertToPcm16(WaveRing + 2 * base, slice, BlockFrames);
    int next = block + 1;
    WriteBlock.store(next == BlockCount() ? 0 : next, std::memory_order_relaxed);
}

// >>queries
int MusicGetOrder(MusicSong* song) {
    if (!song || !g_history) return 0;
    return g_history[AudibleBlock.load(std::memory_order_acquire)].load(std::memory_order_relaxed) & 0xFF;
}

int MusicGetRow(MusicSong* song) {
    if (!song || !g_history) return 0;
    return g_history[AudibleBlock.load(std::memory_order_acquire)].load(std::memory_order_relaxed) >> 8;
}
