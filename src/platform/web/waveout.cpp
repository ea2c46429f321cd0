// Wave-out in the browser over Web Audio: an AudioWorklet (audio.js, started by the page on the
// click that starts the show) reads the looping buffer straight from the module's shared memory,
// on the browser's audio thread, and counts the frames it has handed to the output. The music
// thread (a pthread, as on the desktop) fills the buffer behind the play position as it does there.
//
// The play position is the audio clock less the latency the browser reports: frames handed to
// the output minus (AudioContext.baseLatency + outputLatency) x rate, which the page keeps up to
// date. Without a running audio context (no gesture, no Web Audio), or under the fixed clock, the
// device is virtual: silent, its position follows the platform clock, as the desktop's does.
#include <emscripten.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/win32/mmsystem.h"
#include "platform/platform.h"
#include "platform/win32/waveout_headers.h"

namespace {

// Read and written by the worklet through the shared memory as 32-bit words, in this order.
struct AudioShared {
    std::atomic<int32_t> generation{0};  // bumped when the buffer changes: the worklet starts over
    std::atomic<int32_t> ring{0};        // address of the buffer
    std::atomic<int32_t> bytes{0};       // its length
    std::atomic<int32_t> looping{0};
    std::atomic<int32_t> playing{0};
    std::atomic<int32_t> consumed{0};    // worklet: frames handed to the output in this generation
    std::atomic<int32_t> consumedGeneration{-1};  // worklet: the generation `consumed` counts
    std::atomic<int32_t> latency{0};     // page: frames between the worklet and the ear
};
static_assert(sizeof(AudioShared) == 32);

struct WaveOut {
    bool open = false;
    bool worklet = false;         // Web Audio plays it (otherwise virtual)
    int rate = 44100;
    WAVEHDR* header = nullptr;    // the buffer being played, or null
    bool looping = false;
    int64_t openTime = 0;         // virtual: clock count when opened
    int64_t framesAtWrite = 0;    // virtual: device frames played before waveOutWrite
};

WaveOut g_wave;
AudioShared g_shared;

// Hands the shared block to the page's worklet; false when no audio context runs.
EM_JS(int, ConnectWorklet, (void* shared, int rate), {
    return Module.audioConnect ? (Module.audioConnect(shared, rate) ? 1 : 0) : 0;
});

HWAVEOUT Handle() { return reinterpret_cast<HWAVEOUT>(&g_wave); }
bool Valid(HWAVEOUT device) { return device == Handle() && g_wave.open; }

int64_t DeviceFrames(int64_t now) {
    int64_t elapsed = std::max<int64_t>(now - g_wave.openTime, 0);
    return elapsed * g_wave.rate / kClockFrequency;
}

uint64_t PlayedBytes() {
    if (!g_wave.header) return 0;
    int64_t frames;
    if (g_wave.worklet) {
        bool counted = g_shared.consumedGeneration.load(std::memory_order_acquire) ==
                       g_shared.generation.load(std::memory_order_relaxed);
        frames = counted ? g_shared.consumed.load(std::memory_order_relaxed) : 0;
        frames -= g_shared.latency.load(std::memory_order_relaxed);
    } else {
        frames = DeviceFrames(PlatformClockNow()) - g_wave.framesAtWrite;
    }
    uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(frames, 0)) * 4;
    if (!g_wave.looping) bytes = std::min<uint64_t>(bytes, g_wave.header->dwBufferLength);
    return bytes;
}

// Tells the worklet what to play from its start (nothing when header is null).
void Publish(WAVEHDR* header, bool looping) {
    g_shared.playing.store(0, std::memory_order_relaxed);
    g_shared.ring.store(header ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(header->lpData)) : 0,
                        std::memory_order_relaxed);
    g_shared.bytes.store(header ? static_cast<int32_t>(header->dwBufferLength) : 0, std::memory_order_relaxed);
    g_shared.looping.store(looping ? 1 : 0, std::memory_order_relaxed);
    g_shared.generation.fetch_add(1, std::memory_order_release);
    g_shared.playing.store(header ? 1 : 0, std::memory_order_release);
}

}  // namespace

void PlatformSetAudioSink(void (*)(const int16_t*, int)) {}  // no capture in the browser

MMRESULT waveOutOpen(HWAVEOUT* device, UINT, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR, DWORD) {
    if (!device) return MMSYSERR_INVALPARAM;
    if (MMRESULT bad = WaveCheckFormat(format)) return bad;
    AudioMode mode = PlatformGetConfig().audio;
    if (mode == AudioMode::Fail) return MMSYSERR_NODRIVER;
    if (g_wave.open) return MMSYSERR_ALLOCATED;
    bool worklet = false;
    if (mode == AudioMode::Device && !PlatformGetConfig().fixedClock) {
        worklet = ConnectWorklet(&g_shared, static_cast<int>(format->nSamplesPerSec)) != 0;
        if (!worklet) std::fprintf(stderr, "quorvex: no audio context runs in this page; the show runs silent\n");
    }
    g_wave = WaveOut{};
    g_wave.open = true;
    g_wave.worklet = worklet;
    g_wave.rate = static_cast<int>(format->nSamplesPerSec);
    g_wave.openTime = PlatformClockNow();
    Publish(nullptr, false);
    *device = Handle();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT) {
    if (!Valid(device)) return MMSYSERR_INVALHANDLE;
    return WavePrepareHeader(header);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT) {
    if (!Valid(device)) return MMSYSERR_INVALHANDLE;
    return WaveUnprepareHeader(header);
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT) {
    if (!Valid(device)) return MMSYSERR_INVALHANDLE;
    if (MMRESULT bad = WaveCheckQueue(header)) return bad;
    if (g_wave.header) return MMSYSERR_ERROR;  // one buffer at a time
    WaveMarkQueued(header);
    g_wave.header = header;
    g_wave.looping = WaveLoops(header);
    g_wave.framesAtWrite = DeviceFrames(PlatformClockNow());
    Publish(header, g_wave.looping);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT) {
    if (!Valid(device)) return MMSYSERR_INVALHANDLE;
    if (!time) return MMSYSERR_INVALPARAM;
    time->wType = TIME_BYTES;  // only byte positions are kept
    time->u.cb = static_cast<DWORD>(PlayedBytes());
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
    if (!Valid(device)) return MMSYSERR_INVALHANDLE;
    if (g_wave.header) WaveMarkDone(g_wave.header);
    g_wave.header = nullptr;
    g_wave.looping = false;
    Publish(nullptr, false);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (!Valid(device)) return MMSYSERR_INVALHANDLE;
    if (g_wave.header) return WAVERR_STILLPLAYING;
    g_wave.open = false;
    return MMSYSERR_NOERROR;
}

// The page's read-only look at the device: frames played so far (for tests and the status line).
extern "C" EMSCRIPTEN_KEEPALIVE int QuorvexAudioFrames() {
    return g_wave.open ? static_cast<int>(PlayedBytes() / 4) : 0;
}
