// xmrender renders offline: the player's output functions are linked, never called, so the wave-out
// device is absent here (and with it SDL and everything it loads at start-up).
#include "platform/win32/mmsystem.h"

MMRESULT waveOutOpen(HWAVEOUT*, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD) { return MMSYSERR_NODRIVER; }
MMRESULT waveOutPrepareHeader(HWAVEOUT, WAVEHDR*, UINT) { return MMSYSERR_NODRIVER; }
MMRESULT waveOutUnprepareHeader(HWAVEOUT, WAVEHDR*, UINT) { return MMSYSERR_NODRIVER; }
MMRESULT waveOutWrite(HWAVEOUT, WAVEHDR*, UINT) { return MMSYSERR_NODRIVER; }
MMRESULT waveOutGetPosition(HWAVEOUT, MMTIME*, UINT) { return MMSYSERR_NODRIVER; }
MMRESULT waveOutReset(HWAVEOUT) { return MMSYSERR_NODRIVER; }
MMRESULT waveOutClose(HWAVEOUT) { return MMSYSERR_NODRIVER; }
