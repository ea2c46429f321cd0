#include "shell/timer.h"

#include <cstdint>

#include "platform/win32/win32.h"

float FrameDelta = 0.0f;
float DemoTime = 0.0f;

static int64_t g_timerFrequency = 0;  // counts per second; only the low 32 bits are used
static int64_t g_timerReference = 0;  // the count the next delta is measured from

void ResetFrameTimer() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    g_timerFrequency = value.QuadPart;
    QueryPerformanceCounter(&value);
    g_timerReference = value.QuadPart;
    FrameDelta = 0.0f;
}

void UpdateFrameTimer() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t delta = static_cast<uint64_t>(now.QuadPart - g_timerReference);
    uint64_t scaled = delta << 16;  // the top 16 bits of delta are lost
    uint32_t frequency = static_cast<uint32_t>(g_timerFrequency);
    // 64-by-32 division with a 32-bit quotient: elapsed time in 1/65536 s, truncated.
    uint32_t q = frequency ? static_cast<uint32_t>(scaled / frequency) : 0;
    g_timerReference += static_cast<int64_t>((static_cast<uint64_t>(q) * frequency) >> 16);
    FrameDelta = static_cast<float>(q) / 65536.0f;
}
