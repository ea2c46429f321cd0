// Win32 windowing stand-ins over SDL2: the one popup window, its message queue, the cursor, the
// message box, and the GL context the display device draws with. The same code serves the
// desktop (full screen or a window) and headless runs (SDL's offscreen driver, no display needed).
#include <SDL2/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/platform.h"
#include "platform/win32.h"

struct HWND__ {
    WNDPROC proc = nullptr;
    bool alive = false;
};

namespace {

struct WindowState {
    bool sdlVideo = false;       // SDL's video subsystem is up
    SDL_Window* sdlWindow = nullptr;
    SDL_GLContext gl = nullptr;
    HWND__ window;               // the one window (its handle is its address)
    bool created = false;
    bool active = false;         // WM_ACTIVATEAPP(TRUE) has been sent
    bool focusSeen = false;      // the system gave the window focus at least once
    WNDCLASSA windowClass{};
    std::string className;
    std::string caption;
    std::deque<MSG> queue;       // posted messages, oldest first
    int cursorCount = 0;         // ShowCursor's display counter
    bool endAsked = false;       // the user asked to end the run: close, Escape, focus lost, a signal
    bool peeked = false;         // the show read its messages since the last Present
    bool signalPosted = false;   // the close request of an ending signal is in the queue
};

WindowState g_state;
volatile std::sig_atomic_t g_endSignal = 0;  // SIGINT, SIGTERM or SIGHUP that arrived, or 0
void (*g_eventHook)(const char*) = nullptr;
void (*g_frameSink)(const uint8_t*, int, int) = nullptr;

bool Headless() { return PlatformGetConfig().video == VideoMode::Headless; }

void ShutdownSdl() {
    if (g_state.gl) SDL_GL_DeleteContext(g_state.gl);
    if (g_state.sdlWindow) SDL_DestroyWindow(g_state.sdlWindow);
    g_state.gl = nullptr;
    g_state.sdlWindow = nullptr;
    if (g_state.sdlVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_state.sdlVideo = false;
}

bool StartSdlVideo(std::string* why) {
    if (g_state.sdlVideo) return true;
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
    const char* title = g_state.caption.empty() ? "Quorvex Velmora Intro" : g_state.caption.c_str();
    g_state.sdlWindow = SDL_CreateWindow(title, x, y, width, height, flags);
    if (!g_state.sdlWindow) {
        if (why) *why = SDL_GetError();
        return false;
    }
    if (visible && !Headless()) SDL_ShowWindow(g_state.sdlWindow);
    return true;
}

HWND Handle() { return g_state.created ? &g_state.window : nullptr; }

LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!g_state.window.alive || !g_state.window.proc) return 0;
    return g_state.window.proc(&g_state.window, message, wParam, lParam);
}

void Activate() {
    if (g_state.active || !g_state.window.alive) return;
    g_state.active = true;
    Send(WM_ACTIVATEAPP, TRUE, 0);
}

WPARAM VirtualKey(SDL_Keycode key) {
    if (key == SDLK_ESCAPE) return VK_ESCAPE;
    if (key == SDLK_SPACE) return VK_SPACE;
    if (key == SDLK_RETURN) return 0x0D;
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<WPARAM>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<WPARAM>('0' + (key - SDLK_0));
    return 0;
}

void Post(UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = Handle();
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = SDL_WasInit(SDL_INIT_TIMER) ? SDL_GetTicks() : 0;
    g_state.queue.push_back(msg);
}

// Moves what the system reported since the last look into the queue, in order. Activation changes
// are sent to the window procedure at once, as the system sends them.
void PumpSystemEvents() {
    if (g_endSignal && !g_state.signalPosted) {
        // An ending signal is a close request, taken at the next look at the messages.
        g_state.signalPosted = true;
        g_state.endAsked = true;
        Post(WM_CLOSE, 0, 0);
    }
    if (!g_state.sdlVideo) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_KEYDOWN:
                if (event.key.keysym.sym == SDLK_ESCAPE) g_state.endAsked = true;
                Post(WM_KEYDOWN, VirtualKey(event.key.keysym.sym), event.key.repeat ? 0x40000000 : 0);
                break;
            case SDL_KEYUP:
                Post(WM_KEYUP, VirtualKey(event.key.keysym.sym), 0);
                break;
            case SDL_QUIT:
                g_state.endAsked = true;
                Post(WM_CLOSE, 0, 0);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    g_state.endAsked = true;
                    Post(WM_CLOSE, 0, 0);
                } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                    g_state.focusSeen = true;
                    Activate();
                } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // Only a focus the system gave can be taken away: with no window manager there
                    // are no focus events at all, and the activation sent at show time stands.
                    if (g_state.focusSeen && g_state.active) {
                        g_state.active = false;
                        g_state.endAsked = true;
                        Send(WM_ACTIVATEAPP, FALSE, 0);
                    }
                }
                break;
            default:
                break;
        }
    }
}

void OnEndSignal(int signal) { g_endSignal = signal; }

// The show reads its messages once per frame of its main loop, but not while it draws the loading
// bar between textures. A request to end the run that comes then cannot wait for the loading to
// finish: at the next Present the run ends in order (the at-exit work closes the capture and the
// window; no sound device is open yet), with status 0 as the show's own ending.
void EndIfAskedWhileLoading() {
    if (g_state.peeked) {
        g_state.peeked = false;
        return;
    }
    PumpSystemEvents();
    if (g_state.endAsked) ExitProcess(0);
}

}  // namespace

// >>platform
void PlatformSetEventHook(void (*hook)(const char*)) { g_eventHook = hook; }
void PlatformNotify(const char* event) {
    if (g_eventHook) g_eventHook(event);
    if (std::strcmp(event, "present") == 0) EndIfAskedWhileLoading();
}

void PlatformCatchEndSignals() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}
int PlatformEndSignal() { return g_endSignal; }
HWND PlatformMainWindow() { return Handle(); }

void PlatformResetWindowState() {
    g_state.queue.clear();
    g_state.created = false;
    g_state.active = false;
    g_state.focusSeen = false;
    g_state.window = HWND__{};
    g_state.cursorCount = 0;
    g_state.endAsked = false;
    g_state.peeked = false;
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
    if (!CreateSdlWindow(g_state.created, why)) return false;
    g_state.gl = SDL_GL_CreateContext(g_state.sdlWindow);
    if (!g_state.gl) {
        if (why)
            *why = std::string("no OpenGL 3.3 core context could be made (") + SDL_GetError() +
                   "); the show needs OpenGL 3.3 core: install Mesa's drivers (libgl1-mesa-dri, libegl-mesa0) "
                   "or a newer driver for the graphics card";
        return false;
    }
    SDL_GL_MakeCurrent(g_state.sdlWindow, g_state.gl);
    SDL_GL_SetSwapInterval(0);  // presentation is immediate: no wait for the vertical retrace
    return true;
}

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

void PlatformSetFrameSink(void (*sink)(const uint8_t*, int, int)) { g_frameSink = sink; }
bool PlatformHasFrameSink() { return g_frameSink != nullptr; }
void PlatformDeliverFrame(const uint8_t* bgra, int width, int height) {
    if (g_frameSink) g_frameSink(bgra, width, height);
}

// >>win32
WORD RegisterClassA(const WNDCLASSA* windowClass) {
    g_state.windowClass = *windowClass;
    g_state.className = windowClass->lpszClassName ? windowClass->lpszClassName : "";
    return 1;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int, int, HWND, HMENU,
                     HINSTANCE, LPVOID) {
    if (!className || g_state.className != className) return nullptr;
    g_state.caption = windowName ? windowName : "";
    g_state.window = HWND__{};
    g_state.window.proc = g_state.windowClass.lpfnWndProc;
    g_state.window.alive = true;
    g_state.created = true;
    g_state.active = false;
    std::string why;
    if (!CreateSdlWindow((style & WS_VISIBLE) != 0, &why)) {
        // The device selection reports the missing display in its own words.
        std::fprintf(stderr, "quorvex: cannot open a window: %s\n", why.c_str());
    } else if (g_state.sdlWindow) {
        SDL_SetWindowTitle(g_state.sdlWindow, g_state.caption.c_str());
    }
    PlatformNotify("window-created");
    if (style & WS_VISIBLE) {
        PlatformNotify("window-shown");
        if (PlatformGetConfig().activateOnShow) Activate();
    }
    return &g_state.window;
}

BOOL ShowWindow(HWND window, int command) {
    if (window != Handle() || !g_state.window.alive) return FALSE;
    if (command == SW_HIDE) {
        if (g_state.sdlWindow) SDL_HideWindow(g_state.sdlWindow);
        return TRUE;
    }
    if (g_state.sdlWindow && !Headless()) {
        SDL_ShowWindow(g_state.sdlWindow);
        SDL_RaiseWindow(g_state.sdlWindow);
    }
    PlatformNotify("window-shown");
    if (PlatformGetConfig().activateOnShow) Activate();
    return TRUE;
}

BOOL UpdateWindow(HWND window) { return window == Handle() && g_state.window.alive ? TRUE : FALSE; }

int ShowCursor(BOOL show) {
    g_state.cursorCount += show ? 1 : -1;
    if (g_state.sdlVideo) SDL_ShowCursor(g_state.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_state.cursorCount;
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
    g_state.peeked = true;
    PumpSystemEvents();
    if (g_state.queue.empty()) return FALSE;
    *msg = g_state.queue.front();
    if (removeFlags & PM_REMOVE) g_state.queue.pop_front();
    return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Post(message, wParam, lParam);
    if (!g_state.queue.empty()) g_state.queue.back().hwnd = window;
    return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg->hwnd || msg->hwnd != Handle() || !g_state.window.alive) return 0;
    return g_state.window.proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

BOOL DestroyWindow(HWND window) {
    if (window != Handle() || !g_state.window.alive) return FALSE;
    Send(WM_DESTROY, 0, 0);
    g_state.window.alive = false;
    g_state.active = false;
    // The display device outlives the window until it is released, so its GL surface stays;
    // the window only disappears from the screen.
    if (g_state.sdlWindow) SDL_HideWindow(g_state.sdlWindow);
    return TRUE;
}

BOOL ValidateRect(HWND, const RECT*) { return TRUE; }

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
