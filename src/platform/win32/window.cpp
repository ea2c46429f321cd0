// The window's system side over SDL2 (window_core.cpp has its Win32 side): the SDL window that
// shows it, the events that feed its queue, the cursor, the message box, the ending signals, and
// the GL context the display device draws with. The same code serves the desktop (full screen or
// a window) and headless runs (SDL's offscreen driver, no display needed).
#include <SDL2/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/platform.h"
#include "platform/win32/win32.h"
#include "platform/win32/window_core.h"

namespace {

struct WindowState {
    bool sdlVideo = false;       // SDL's video subsystem is up
    SDL_Window* sdlWindow = nullptr;
    SDL_GLContext gl = nullptr;
    bool signalPosted = false;   // the close request of an ending signal is in the queue
    int swapInterval = 0;        // the swap interval in force (PlatformSwapInterval)
};

WindowState g_state;
volatile std::sig_atomic_t g_endSignal = 0;  // SIGINT, SIGTERM or SIGHUP that arrived, or 0

bool Headless() { return PlatformGetConfig().video == VideoMode::Headless; }

void ShutdownSdl() {
    if (g_state.gl) SDL_GL_DeleteContext(g_state.gl);
    if (g_state.sdlWindow) SDL_DestroyWindow(g_state.sdlWindow);
    g_state.gl = nullptr;
    g_state.sdlWindow = nullptr;
    if (g_state.sdlVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_state.sdlVideo = false;
}

// Mesa's software renderer (llvmpipe) rasterizes with one thread per core unless told otherwise.
// Two threads more than cores give it the same median frame time and fewer slow frames: on two
// cores the spot-lit tunnel's 99th percentile went from 20-22 ms to 15-17 ms (bench/timedemo).
// Graphics-card drivers ignore the variable; a value already set is the user's and stays.
void TuneSoftwareRasterizer() {
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 1) cores = 1;
    setenv("LP_NUM_THREADS", std::to_string(cores + 2 < 16 ? cores + 2 : 16).c_str(), 0);
}

bool StartSdlVideo(std::string* why) {
    if (g_state.sdlVideo) return true;
    TuneSoftwareRasterizer();  // before SDL loads a GL driver
    if (Headless()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Ctrl-C in the terminal arrives as a close request, which ends the show in order.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    g_state.sdlVideo = true;
    PlatformAtExit(ShutdownSdl);
    return true;
}

// Creates the SDL window that stands for the Win32 window (or a hidden one for a GL context alone).
bool CreateSdlWindow(bool visible, std::string* why) {
    if (g_state.sdlWindow) return true;
    if (!StartSdlVideo(why)) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = 640, height = 480;
    if (!Headless()) {
        if (PlatformGetConfig().video == VideoMode::Fullscreen) {
            // Created at the desktop's size from the start: without a window manager nobody else
            // would resize it. No video-mode switch happens.
            SDL_DisplayMode desktop;
            if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
                x = 0;
                y = 0;
                width = desktop.w;
                height = desktop.h;
            }
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        } else {
            flags |= SDL_WINDOW_RESIZABLE;
            // A chosen render scale opens the window at the picture's size when the desktop holds it.
            int scale = PlatformGetConfig().renderScale;
            SDL_DisplayMode desktop;
            if (scale > 1 && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w >= 640 * scale &&
                desktop.h >= 480 * scale) {
                width = 640 * scale;
                height = 480 * scale;
            }
        }
    }
    const char* title = g_window.caption.empty() ? "Quorvex Velmora Intro" : g_window.caption.c_str();
    g_state.sdlWindow = SDL_CreateWindow(title, x, y, width, height, flags);
    if (!g_state.sdlWindow) {
        if (why) *why = SDL_GetError();
        return false;
    }
    if (visible && !Headless()) SDL_ShowWindow(g_state.sdlWindow);
    return true;
}

WPARAM VirtualKey(SDL_Keycode key) {
    if (key == SDLK_ESCAPE) return VK_ESCAPE;
    if (key == SDLK_SPACE) return VK_SPACE;
    if (key == SDLK_RETURN) return 0x0D;
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<WPARAM>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<WPARAM>('0' + (key - SDLK_0));
    return 0;
}

void OnEndSignal(int signal) { g_endSignal = signal; }

// Asks for the wanted swap intervals in turn; a driver that refuses them all keeps its own.
int SetSwapInterval() {
    for (int interval : PlatformSwapIntervalsWanted(PlatformGetConfig()))
        if (SDL_GL_SetSwapInterval(interval) == 0) return interval;
    return SDL_GL_GetSwapInterval();
}

}  // namespace

// >>backend
DWORD BackendMessageTime() { return SDL_WasInit(SDL_INIT_TIMER) ? SDL_GetTicks() : 0; }

// Moves what the system reported since the last look into the queue, in order.
void BackendPumpEvents() {
    if (g_endSignal && !g_state.signalPosted) {
        // An ending signal is a close request, taken at the next look at the messages.
        g_state.signalPosted = true;
        g_window.endAsked = true;
        WindowPost(WM_CLOSE, 0, 0);
    }
    if (!g_state.sdlVideo) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_KEYDOWN:
                if (event.key.keysym.sym == SDLK_ESCAPE) g_window.endAsked = true;
                WindowPost(WM_KEYDOWN, VirtualKey(event.key.keysym.sym), event.key.repeat ? 0x40000000 : 0);
                break;
            case SDL_KEYUP:
                WindowPost(WM_KEYUP, VirtualKey(event.key.keysym.sym), 0);
                break;
            case SDL_QUIT:
                g_window.endAsked = true;
                WindowPost(WM_CLOSE, 0, 0);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    g_window.endAsked = true;
                    WindowPost(WM_CLOSE, 0, 0);
                } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                    g_window.focusSeen = true;
                    WindowActivate();
                } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    WindowFocusLost();
                }
                break;
            default:
                break;
        }
    }
}

void BackendCreateWindow(bool visible) {
    std::string why;
    if (!CreateSdlWindow(visible, &why)) {
        // The device selection reports the missing display in its own words.
        std::fprintf(stderr, "quorvex: cannot open a window: %s\n", why.c_str());
    } else if (g_state.sdlWindow) {
        SDL_SetWindowTitle(g_state.sdlWindow, g_window.caption.c_str());
    }
}

void BackendShowWindow(bool show) {
    if (!g_state.sdlWindow) return;
    if (!show) {
        SDL_HideWindow(g_state.sdlWindow);
    } else if (!Headless()) {
        SDL_ShowWindow(g_state.sdlWindow);
        SDL_RaiseWindow(g_state.sdlWindow);
    }
}

void BackendShowCursor(bool shown) {
    if (g_state.sdlVideo) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

// >>platform
void PlatformCatchEndSignals() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}
int PlatformEndSignal() { return g_endSignal; }

void PlatformResetWindowState() {
    WindowResetCore();
    g_state.signalPosted = false;
    if (g_state.sdlWindow) SDL_HideWindow(g_state.sdlWindow);
}

bool PlatformHasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool PlatformCreateGLContext(std::string* why) {
    if (g_state.gl) {
        SDL_GL_MakeCurrent(g_state.sdlWindow, g_state.gl);
        return true;
    }
    if (!CreateSdlWindow(g_window.created, why)) return false;
    g_state.gl = SDL_GL_CreateContext(g_state.sdlWindow);
    if (!g_state.gl) {
        if (why)
            *why = std::string("no OpenGL 3.3 core context could be made (") + SDL_GetError() +
                   "); the show needs OpenGL 3.3 core: install Mesa's drivers (libgl1-mesa-dri, libegl-mesa0) "
                   "or a newer driver for the graphics card";
        return false;
    }
    SDL_GL_MakeCurrent(g_state.sdlWindow, g_state.gl);
    g_state.swapInterval = SetSwapInterval();
    return true;
}

// The show's own presentation parameters ask for immediate presentation, which on today's
// displays means tearing and a graphics card drawing thousands of frames a second with its fans
// loud; its timing follows the audible position, so presenting on the retrace changes no frame's
// content, only how many are shown.
std::vector<int> PlatformSwapIntervalsWanted(const PlatformConfig& config) {
    if (config.video == VideoMode::Headless || config.fixedClock || !config.vsync) return {0};
    return {-1, 1};
}

int PlatformSwapInterval() { return g_state.swapInterval; }

void PlatformDestroyGLContext() {
    if (g_state.gl) SDL_GL_DeleteContext(g_state.gl);
    g_state.gl = nullptr;
}

void PlatformSwapBuffers() {
    if (g_state.sdlWindow && !Headless()) SDL_GL_SwapWindow(g_state.sdlWindow);
}

void PlatformDrawableSize(int* width, int* height) {
    if (g_state.sdlWindow && !Headless()) {
        SDL_GL_GetDrawableSize(g_state.sdlWindow, width, height);
        return;
    }
    *width = 640;
    *height = 480;
}

void* PlatformGLProc(const char* name) { return SDL_GL_GetProcAddress(name); }

// >>win32
int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    const PlatformConfig& config = PlatformGetConfig();
    PlatformNotify((std::string("message-box:") + (caption ? caption : "") + "|" + (text ? text : "")).c_str());
    if (!Headless() && PlatformHasDisplay()) {
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption ? caption : "", text ? text : "",
                                     nullptr) == 0)
            return 1;  // IDOK
    }
    if (!config.quiet) std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return 1;
}
