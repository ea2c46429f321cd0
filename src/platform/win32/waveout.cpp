// Wave-out stand-in: one device playing one looping 16-bit stereo buffer, with a byte position that
// grows across the loops. Backends (PlatformConfig::audio):
//   Device  - SDL2 audio; a small device buffer (the visuals follow the position, latency shows as lag).
//             When no device opens, the Silent backend takes over, with one line on stderr. When the
//             device is lost while it plays (the sound server went away), the position goes on with
//             the clock from the last buffer the device took, silent, with one line on stderr.
//   Virtual - no sound; the position follows the platform clock (exactly, under the fixed clock).
//   Silent  - as Virtual.
//   Fail    - waveOutOpen fails.
// Under the fixed clock the frames the virtual device plays go to the audio sink, if one is set.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/win32/mmsystem.h"
#include "platform/platform.h"
#include "platform/win32/waveout_headers.h"

namespace {

constexpr int kDeviceBufferFrames = 512;  // SDL's buffer: 11.6 ms at 44100 Hz

struct WaveOut {
    std::mutex mutex;               // the SDL callback runs on SDL's thread
    bool open = false;
    bool sdl = false;               // SDL device (otherwise virtual)
    SDL_AudioDeviceID sdlDevice = 0;
    int rate = 44100;
    int frameBytes = 4;
    WAVEHDR* header = nullptr;      // the buffer being played, or null
    bool looping = false;
    uint64_t bytesPlayed = 0;       // SDL: counted by the callback
    int64_t lastCallback = 0;       // SDL: clock count when the callback last took a buffer
    bool lost = false;              // SDL: the device was lost; the position follows the clock
    int64_t openTime = 0;           // virtual: clock count when opened
    int64_t framesAtWrite = 0;      // virtual: device frames played before waveOutWrite
};

WaveOut g_wave;
void (*g_audioSink)(const int16_t*, int) = nullptr;

HWAVEOUT Handle() { return reinterpret_cast<HWAVEOUT>(&g_wave); }
bool Valid(HWAVEOUT device) { return device == Handle() && g_wave.open; }

// Frames a device plays in a number of clock counts.
int64_t ClockFrames(int64_t counts) { return counts < 0 ? 0 : counts * g_wave.rate / kClockFrequency; }

// Virtual device: frames played since it was opened, at a clock count.
int64_t DeviceFrames(int64_t now) { return ClockFrames(now - g_wave.openTime); }

// Bytes of the buffer played so far (grows across loops). Caller holds the mutex.
uint64_t PlayedBytes() {
    if (!g_wave.header) return 0;
    uint64_t bytes;
    if (g_wave.sdl && g_wave.lost)
        bytes = g_wave.bytesPlayed +
                static_cast<uint64_t>(ClockFrames(PlatformClockNow() - g_wave.lastCallback)) * g_wave.frameBytes;
    else if (g_wave.sdl) bytes = g_wave.bytesPlayed;
    else bytes = static_cast<uint64_t>(DeviceFrames(PlatformClockNow()) - g_wave.framesAtWrite) * g_wave.frameBytes;
    if (!g_wave.looping) bytes = std::min<uint64_t>(bytes, g_wave.header->dwBufferLength);
    return bytes;
}

// Copies count bytes of what the device plays from byte position 'from' on (silence when idle).
void Produce(uint8_t* out, uint64_t from, size_t count) {
    const WAVEHDR* header = g_wave.header;
    uint64_t length = header ? header->dwBufferLength : 0;
    size_t done = 0;
    while (done < count) {
        if (!header || length == 0 || (!g_wave.looping && from >= length)) {
            std::memset(out + done, 0, count - done);
            return;
        }
        uint64_t offset = from % length;
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - offset, count - done));
        std::memcpy(out + done, header->lpData + offset, chunk);
        done += chunk;
        from += chunk;
    }
}

void SdlCallback(void*, Uint8* stream, int length) {
    std::lock_guard<std::mutex> lock(g_wave.mutex);
    Produce(stream, g_wave.bytesPlayed, static_cast<size_t>(length));
    if (g_wave.lost) return;  // SDL may go on calling for a lost device: the clock counts now
    if (g_wave.header) g_wave.bytesPlayed += static_cast<uint64_t>(length);
    g_wave.lastCallback = PlatformClockNow();
}

// A device that SDL reports stopped while open was lost (its sound server went away). From then
// on the position follows the clock from the last buffer the device took, so the show neither
// waits for a device that will not come back nor loses the time it spent noticing. Caller holds
// the mutex.
void CheckDeviceLost() {
    if (!g_wave.sdl || g_wave.lost || SDL_GetAudioDeviceStatus(g_wave.sdlDevice) != SDL_AUDIO_STOPPED) return;
    g_wave.lost = true;
    std::fprintf(stderr, "quorvex: the sound device was lost (%s); the show goes on silent\n",
                 SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "audio");
}

// Fixed clock: hands the frames played during (from, to] to the audio sink.
void AudioListener(int64_t from, int64_t to) {
    void (*sink)(const int16_t*, int) = g_audioSink;
    if (!sink) return;
    std::lock_guard<std::mutex> lock(g_wave.mutex);
    if (!g_wave.open || g_wave.sdl) return;
    int64_t first = DeviceFrames(from), last = DeviceFrames(to);
    static int16_t chunk[2 * 1024];
    while (first < last) {
        int frames = static_cast<int>(std::min<int64_t>(last - first, 1024));
        uint64_t position = static_cast<uint64_t>(first - g_wave.framesAtWrite) * g_wave.frameBytes;
        if (g_wave.header && first >= g_wave.framesAtWrite)
            Produce(reinterpret_cast<uint8_t*>(chunk), position, static_cast<size_t>(frames) * g_wave.frameBytes);
        else
            std::memset(chunk, 0, sizeof chunk);
        sink(chunk, frames);
        first += frames;
    }
}

bool OpenSdl(const WAVEFORMATEX* format, const char** why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *why = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(format->nSamplesPerSec);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = kDeviceBufferFrames;
    want.callback = SdlCallback;
    g_wave.sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_wave.sdlDevice == 0) {
        *why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

}  // namespace

void PlatformSetAudioSink(void (*sink)(const int16_t* frames, int count)) { g_audioSink = sink; }

MMRESULT waveOutOpen(HWAVEOUT* device, UINT, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR, DWORD) {
    if (!device) return MMSYSERR_INVALPARAM;
    if (MMRESULT bad = WaveCheckFormat(format)) return bad;
    AudioMode mode = PlatformGetConfig().audio;
    if (mode == AudioMode::Fail) return MMSYSERR_NODRIVER;
    if (g_wave.open) return MMSYSERR_ALLOCATED;
    bool sdl = false;
    if (mode == AudioMode::Device) {
        const char* why = "";
        sdl = OpenSdl(format, &why);
        if (!sdl) std::fprintf(stderr, "quorvex: no sound device could be opened (%s); the show runs silent\n", why);
    }
    {
        std::lock_guard<std::mutex> lock(g_wave.mutex);
        g_wave.open = true;
        g_wave.sdl = sdl;
        g_wave.rate = static_cast<int>(format->nSamplesPerSec);
        g_wave.frameBytes = 4;
        g_wave.header = nullptr;
        g_wave.looping = false;
        g_wave.bytesPlayed = 0;
        g_wave.lost = false;
        g_wave.openTime = PlatformClockNow();
        g_wave.lastCallback = g_wave.openTime;
        g_wave.framesAtWrite = 0;
    }
    if (sdl) SDL_PauseAudioDevice(g_wave.sdlDevice, 0);
    else PlatformClockSetListener(ClockListenerSlot::Audio, AudioListener);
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
    std::lock_guard<std::mutex> lock(g_wave.mutex);
    if (g_wave.header) return MMSYSERR_ERROR;  // one buffer at a time
    WaveMarkQueued(header);
    g_wave.header = header;
    g_wave.looping = WaveLoops(header);
    g_wave.bytesPlayed = 0;
    g_wave.lastCallback = PlatformClockNow();
    g_wave.framesAtWrite = DeviceFrames(PlatformClockNow());
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT) {
    if (!Valid(device)) return MMSYSERR_INVALHANDLE;
    if (!time) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lock(g_wave.mutex);
    CheckDeviceLost();
    uint64_t bytes = PlayedBytes();
    // Only byte positions are kept; other formats are answered in bytes, as the service may do.
    time->wType = TIME_BYTES;
    time->u.cb = static_cast<DWORD>(bytes);  // wraps after 2^32 bytes
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
    if (!Valid(device)) return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> lock(g_wave.mutex);
    if (g_wave.header) WaveMarkDone(g_wave.header);
    g_wave.header = nullptr;
    g_wave.looping = false;
    g_wave.bytesPlayed = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (!Valid(device)) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> lock(g_wave.mutex);
        if (g_wave.header) return WAVERR_STILLPLAYING;
    }
    if (g_wave.sdl) {
        SDL_CloseAudioDevice(g_wave.sdlDevice);  // waits for the callback to finish
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_wave.sdlDevice = 0;
    } else {
        PlatformClockSetListener(ClockListenerSlot::Audio, nullptr);
    }
    std::lock_guard<std::mutex> lock(g_wave.mutex);
    g_wave.open = false;
    g_wave.sdl = false;
    return MMSYSERR_NOERROR;
}
