// The Win32 window names over any system backend (see window_core.h): the window class, the one
// popup window and its procedure, the message queue, the cursor counter, and the platform's hooks.
#include "platform/win32/window_core.h"

#include <cstring>

#include "platform/platform.h"

WindowCore g_window;

namespace {

void (*g_eventHook)(const char*) = nullptr;
void (*g_frameSink)(const uint8_t*, int, int) = nullptr;

// The show reads its messages once per frame of its main loop, but not while it draws the loading
// bar between textures. A request to end the run that comes then cannot wait for the loading to
// finish: at the next Present the run ends in order (the at-exit work closes the capture and the
// window; no sound device is open yet), with status 0 as the show's own ending.
void EndIfAskedWhileLoading() {
    if (g_window.peeked) {
        g_window.peeked = false;
        return;
    }
    BackendPumpEvents();
    if (g_window.endAsked) ExitProcess(0);
}

}  // namespace

HWND WindowHandle() { return g_window.created ? &g_window.window : nullptr; }

LRESULT WindowSend(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!g_window.window.alive || !g_window.window.proc) return 0;
    return g_window.window.proc(&g_window.window, message, wParam, lParam);
}

void WindowPost(UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = WindowHandle();
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = BackendMessageTime();
    g_window.queue.push_back(msg);
}

void WindowActivate() {
    if (g_window.active || !g_window.window.alive) return;
    g_window.active = true;
    WindowSend(WM_ACTIVATEAPP, TRUE, 0);
}

void WindowFocusLost() {
    if (!g_window.focusSeen || !g_window.active) return;
    g_window.active = false;
    g_window.endAsked = true;
    WindowSend(WM_ACTIVATEAPP, FALSE, 0);
}

void WindowResetCore() {
    g_window.queue.clear();
    g_window.created = false;
    g_window.active = false;
    g_window.focusSeen = false;
    g_window.window = HWND__{};
    g_window.cursorCount = 0;
    g_window.endAsked = false;
    g_window.peeked = false;
}

// >>platform
void PlatformSetEventHook(void (*hook)(const char*)) { g_eventHook = hook; }
void PlatformNotify(const char* event) {
    if (g_eventHook) g_eventHook(event);
    if (std::strcmp(event, "present") == 0) EndIfAskedWhileLoading();
}
HWND PlatformMainWindow() { return WindowHandle(); }

void PlatformSetFrameSink(void (*sink)(const uint8_t*, int, int)) { g_frameSink = sink; }
bool PlatformHasFrameSink() { return g_frameSink != nullptr; }
void PlatformDeliverFrame(const uint8_t* bgra, int width, int height) {
    if (g_frameSink) g_frameSink(bgra, width, height);
}

static bool (*g_skipFrame)() = nullptr;
void PlatformSetFastForward(bool (*skipFrame)()) { g_skipFrame = skipFrame; }
bool PlatformSkipFrame() { return g_skipFrame && g_skipFrame(); }

// >>win32
WORD RegisterClassA(const WNDCLASSA* windowClass) {
    g_window.windowClass = *windowClass;
    g_window.className = windowClass->lpszClassName ? windowClass->lpszClassName : "";
    return 1;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int, int, HWND, HMENU,
                     HINSTANCE, LPVOID) {
    if (!className || g_window.className != className) return nullptr;
    g_window.caption = windowName ? windowName : "";
    g_window.window = HWND__{};
    g_window.window.proc = g_window.windowClass.lpfnWndProc;
    g_window.window.alive = true;
    g_window.created = true;
    g_window.active = false;
    BackendCreateWindow((style & WS_VISIBLE) != 0);
    PlatformNotify("window-created");
    if (style & WS_VISIBLE) {
        PlatformNotify("window-shown");
        if (PlatformGetConfig().activateOnShow) WindowActivate();
    }
    return &g_window.window;
}

BOOL ShowWindow(HWND window, int command) {
    if (window != WindowHandle() || !g_window.window.alive) return FALSE;
    if (command == SW_HIDE) {
        BackendShowWindow(false);
        return TRUE;
    }
    BackendShowWindow(true);
    PlatformNotify("window-shown");
    if (PlatformGetConfig().activateOnShow) WindowActivate();
    return TRUE;
}

BOOL UpdateWindow(HWND window) { return window == WindowHandle() && g_window.window.alive ? TRUE : FALSE; }

int ShowCursor(BOOL show) {
    g_window.cursorCount += show ? 1 : -1;
    BackendShowCursor(g_window.cursorCount >= 0);
    return g_window.cursorCount;
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
    g_window.peeked = true;
    BackendPumpEvents();
    if (g_window.queue.empty()) return FALSE;
    *msg = g_window.queue.front();
    if (removeFlags & PM_REMOVE) g_window.queue.pop_front();
    return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowPost(message, wParam, lParam);
    g_window.queue.back().hwnd = window;
    return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg->hwnd || msg->hwnd != WindowHandle() || !g_window.window.alive) return 0;
    return g_window.window.proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

BOOL DestroyWindow(HWND window) {
    if (window != WindowHandle() || !g_window.window.alive) return FALSE;
    WindowSend(WM_DESTROY, 0, 0);
    g_window.window.alive = false;
    g_window.active = false;
    // The display device outlives the window until it is released, so its GL surface stays;
    // the window only disappears from the screen.
    BackendShowWindow(false);
    return TRUE;
}

BOOL ValidateRect(HWND, const RECT*) { return TRUE; }
