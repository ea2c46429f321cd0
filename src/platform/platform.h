// The platform layer's own controls: which backends the stand-ins run on, the clocks behind
// QueryPerformanceCounter and Sleep, and the hooks tests use to script the window and the exit.
// The show's code never includes this header; app/main.cpp, the tools and the tests do.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

enum class VideoMode {
    Fullscreen,  // desktop-sized borderless window, 640 x 480 picture letterboxed
    Window,      // resizable 640 x 480 window
    Headless,    // no display: offscreen GL, frames kept for read-back or capture
};

enum class AudioMode {
    Device,   // SDL audio; falls back to Silent (with one line on stderr) when no device opens
    Virtual,  // no device: the play position follows the platform clock
    Silent,   // as Virtual, chosen because no device could be opened
    Fail,     // the output cannot be opened at all (tests of the error path)
};

constexpr int kMaxRenderScale = 4;  // the largest render scale (PlatformConfig::renderScale)

struct PlatformConfig {
    VideoMode video = VideoMode::Fullscreen;
    AudioMode audio = AudioMode::Device;
    bool fixedClock = false;    // QueryPerformanceCounter advances by 1/fps at each Present
    int fps = 60;               // frames per second of the fixed clock
    bool activateOnShow = true; // the window receives WM_ACTIVATEAPP(TRUE) when it is shown
    bool quiet = false;         // message boxes in headless mode are not printed
    int renderScale = 0;        // render targets drawn this many times larger (1..4); 0 = automatic:
                                // the largest that fits the screen in full screen on a hardware GPU,
                                // else 1
    bool vsync = true;          // present on the display's vertical retrace (full screen, window);
                                // false: at once. Headless runs and the fixed clock never wait.
};

// Called once, before the show's first platform call.
void PlatformConfigure(const PlatformConfig& config);
const PlatformConfig& PlatformGetConfig();

// --- Clock -----------------------------------------------------------------------------------
// Counts of the performance counter per second, for both clocks: 65536 x 150. A multiple of 65536
// lets the frame timer's 16.16 steps account for every count exactly, and 1/24, 1/25, 1/30, 1/50,
// 1/60 s and 5 ms are whole numbers of counts.
constexpr int64_t kClockFrequency = 9830400;
// The current count (real: monotonic time since start; fixed: the virtual time).
int64_t PlatformClockNow();
// Fixed clock only: advances the virtual time by one frame (1/fps, without drift over many frames),
// lets every thread sleeping on the virtual clock whose wake-up time has come run until it sleeps
// again or ends, and only then returns. Called by Present.
void PlatformClockAdvanceFrame();
// Fixed clock only: advance by a number of counts (the main thread's Sleep uses it).
void PlatformClockAdvance(int64_t counts);
// Called (on the advancing thread, before sleepers are released) with the old and new virtual
// time at every advance of the fixed clock. One listener per slot; null clears it.
enum class ClockListenerSlot { Audio, Capture };
void PlatformClockSetListener(ClockListenerSlot slot, void (*listener)(int64_t from, int64_t to));

// --- Audio sink (capture) ---------------------------------------------------------------------
// Fixed clock, virtual wave-out device: at every advance of the clock the sink receives the frames
// the device played during it (interleaved 16-bit stereo, count frames; silence while the device is
// open but has no buffer playing). Null clears it.
void PlatformSetAudioSink(void (*sink)(const int16_t* frames, int count));

// --- Process exit -----------------------------------------------------------------------------
// Work to finish before the process ends (capture files, audio device). Run by ExitProcess.
void PlatformAtExit(void (*fn)());
// Tests: replace the final exit. The hook must not return (it may throw).
void PlatformSetExitHook(void (*hook)(UINT code));

// --- Window and messages (win32/window.cpp) -----------------------------------------------------
// Tests: called at the named moments ("window-created", "window-shown", "present") so a test can
// post messages or count frames. Null clears it.
void PlatformSetEventHook(void (*hook)(const char* event));
void PlatformNotify(const char* event);
// The one window's handle, or null.
HWND PlatformMainWindow();
// Drops all queued messages and the window state (tests running the shell more than once).
void PlatformResetWindowState();
// The process's SIGINT, SIGTERM and SIGHUP become close requests: the handler only notes the
// signal; the next look at the messages (or the next frame while the show is loading) posts
// WM_CLOSE, and the run ends in order. Called once by the program, never by tests.
void PlatformCatchEndSignals();
// The ending signal that arrived, or 0.
int PlatformEndSignal();
// True when a display is reachable (SDL can initialise its video with a non-offscreen driver).
bool PlatformHasDisplay();

// --- GL context for the display device (win32/window.cpp) ---------------------------------------
// Makes a GL 3.3 core context current on the main thread: on the window, or offscreen when headless.
// Returns false, with the reason in *why, when none can be had.
bool PlatformCreateGLContext(std::string* why);
void PlatformDestroyGLContext();
// Shows the default framebuffer (window mode) and pumps nothing.
void PlatformSwapBuffers();
// The swap intervals the context asks for, in order, until the driver takes one. On a display with
// vsync: -1 (adaptive: on the retrace, but a frame that missed it is shown at once rather than a
// whole retrace late) and then 1 (on the retrace). Otherwise 0, at once: vsync off, headless runs
// and the fixed clock (captures, the timedemo), which must never wait for a display.
std::vector<int> PlatformSwapIntervalsWanted(const PlatformConfig& config);
// The swap interval in force since PlatformCreateGLContext: the first wanted one the driver took,
// else what the driver gives (llvmpipe under X takes none and presents at once).
int PlatformSwapInterval();
// Size of the default framebuffer in pixels (the window's drawable; 640 x 480 when headless).
void PlatformDrawableSize(int* width, int* height);
// Address of a GL function.
void* PlatformGLProc(const char* name);

// --- Frame sink (capture) ------------------------------------------------------------------------
// Present hands every finished frame here when a sink is set (640 x 480 times the render scale):
// rows top first, bytes B, G, R, A.
void PlatformSetFrameSink(void (*sink)(const uint8_t* bgra, int width, int height));
void PlatformDeliverFrame(const uint8_t* bgra, int width, int height);
bool PlatformHasFrameSink();

// --- Fast-forward ---------------------------------------------------------------------------------
// At the start of every frame (BeginScene) the display device asks the hook whether the frame comes
// before the first one that is shown or written. Such a frame runs as any other, every effect
// updating as always, but nothing is rasterised, read back or presented; the frame sink, if set,
// gets a null picture for it. Null clears the hook.
void PlatformSetFastForward(bool (*skipFrame)());
bool PlatformSkipFrame();
// The fixed clock hands over to the real one, which goes on from the fixed clock's time (no jump
// backwards or forwards); threads created from then on sleep on the real clock. Called once no
// thread sleeps on the fixed clock any more.
void PlatformLeaveFixedClock();
// The sound backend that the next waveOutOpen uses.
void PlatformSetAudioMode(AudioMode audio);
