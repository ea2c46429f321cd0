// What the wave-out backends (SDL on the desktop, Web Audio in the browser) check alike: the one
// format the device plays and the flags of the header it is given.
#pragma once
#include "platform/win32/mmsystem.h"

// 16-bit stereo PCM at any rate, or why not.
inline MMRESULT WaveCheckFormat(const WAVEFORMATEX* format) {
    if (!format) return MMSYSERR_INVALPARAM;
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels != 2 || format->wBitsPerSample != 16 ||
        format->nSamplesPerSec == 0)
        return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

inline MMRESULT WavePrepareHeader(WAVEHDR* header) {
    if (!header || !header->lpData) return MMSYSERR_INVALPARAM;
    header->dwFlags = (header->dwFlags | WHDR_PREPARED) & ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

inline MMRESULT WaveUnprepareHeader(WAVEHDR* header) {
    if (!header) return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// A buffer marked as the first and last of a loop, with more than one pass, plays without end.
inline bool WaveLoops(const WAVEHDR* header) {
    return (header->dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) == (WHDR_BEGINLOOP | WHDR_ENDLOOP) &&
           header->dwLoops > 1;
}

// A header waveOutWrite may queue (given, prepared), or why not.
inline MMRESULT WaveCheckQueue(const WAVEHDR* header) {
    if (!header) return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    return MMSYSERR_NOERROR;
}

inline void WaveMarkQueued(WAVEHDR* header) { header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE; }
inline void WaveMarkDone(WAVEHDR* header) { header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE; }
