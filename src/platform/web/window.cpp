// Win32 windowing stand-ins in the browser: the one window is the page's canvas, its message
// queue is fed by the HTML5 events (Escape key, the page hidden or the window losing focus, the
// tab closing), the message box is a box drawn over the page, and the GL context is WebGL2.
//
// The shell's loop never returns to the browser by itself: Present waits here for the next
// animation frame (ASYNCIFY unwinds the stack to the browser and rewinds it on the frame), so the
// page is painted and its events are delivered between frames. Event callbacks only record what
// happened; PeekMessage turns it into messages, as the desktop's event pump does.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <deque>
#include <string>

#include "platform/platform.h"
#include "platform/win32.h"

struct HWND__ {
    WNDPROC proc = nullptr;
    bool alive = false;
};

namespace {

constexpr const char* kCanvas = "#canvas";

struct WindowState {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl = 0;
    bool callbacks = false;      // the HTML5 callbacks are registered
    HWND__ window;               // the one window (its handle is its address)
    bool created = false;
    bool active = false;         // WM_ACTIVATEAPP(TRUE) has been sent
    bool focusSeen = false;      // the page had the focus at least once
    bool lostActivation = false; // the page was hidden or lost the focus since the last pump
    WNDCLASSA windowClass{};
    std::string className;
    std::deque<MSG> queue;       // posted messages, oldest first
    int cursorCount = 0;         // ShowCursor's display counter
};

WindowState g_state;
void (*g_eventHook)(const char*) = nullptr;
void (*g_frameSink)(const uint8_t*, int, int) = nullptr;

// Waits for the browser's next animation frame: the page shows what was drawn and delivers events.
// A hidden page gets no animation frames; a timer then goes on instead, so that the loop still
// sees the page's loss of activation and ends the show (and its sound).
// Module.frameWork: milliseconds the page's thread spent on the show since the last frame.
EM_ASYNC_JS(void, WaitForAnimationFrame, (), {
    var now = performance.now();
    Module.frameWork = Module.frameWake ? now - Module.frameWake : 0;
    await new Promise(function(resolve) {
        var timer = 0;
        var frame = requestAnimationFrame(function() { clearTimeout(timer); resolve(); });
        timer = setTimeout(function() { cancelAnimationFrame(frame); resolve(); }, 250);
    });
    Module.frameWake = performance.now();
});

EM_JS(void, ShowMessageBox, (const char* caption, const char* text), {
    if (Module.showMessageBox) Module.showMessageBox(UTF8ToString(caption), UTF8ToString(text));
});

EM_JS(void, SetCursorShown, (int shown), {
    var canvas = document.getElementById('canvas');
    if (canvas) canvas.style.cursor = shown ? 'default' : 'none';
});

EM_JS(int, PageHasFocus, (), { return document.hasFocus() ? 1 : 0; });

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

void Post(UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = Handle();
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<DWORD>(emscripten_get_now());
    g_state.queue.push_back(msg);
}

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* event, void*) {
    if (std::string(event->key) != "Escape") return EM_FALSE;  // other keys stay the page's
    Post(WM_KEYDOWN, VK_ESCAPE, event->repeat ? 0x40000000 : 0);
    return EM_TRUE;
}

EM_BOOL OnKeyUp(int, const EmscriptenKeyboardEvent* event, void*) {
    if (std::string(event->key) != "Escape") return EM_FALSE;
    Post(WM_KEYUP, VK_ESCAPE, 0);
    return EM_TRUE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* event, void*) {
    if (event->hidden) g_state.lostActivation = true;
    return EM_FALSE;
}

EM_BOOL OnFocus(int type, const EmscriptenFocusEvent*, void*) {
    if (type == EMSCRIPTEN_EVENT_FOCUS) g_state.focusSeen = true;
    // Only a focus the page had can be taken away (a page opened in the background never had it).
    else if (type == EMSCRIPTEN_EVENT_BLUR && g_state.focusSeen) g_state.lostActivation = true;
    return EM_FALSE;
}

const char* OnBeforeUnload(int, const void*, void*) {
    Post(WM_CLOSE, 0, 0);  // the tab closes: the show is asked to end, as a closed window asks
    return nullptr;        // no question to the user
}

void RegisterCallbacks() {
    if (g_state.callbacks) return;
    g_state.callbacks = true;
    g_state.focusSeen = PageHasFocus() != 0;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKeyDown);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKeyUp);
    emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, OnVisibility);
    emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnFocus);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnFocus);
    emscripten_set_beforeunload_callback(nullptr, OnBeforeUnload);
}

// Activation changes are sent to the window procedure at once, as the system sends them.
void PumpSystemEvents() {
    if (!g_state.lostActivation) return;
    g_state.lostActivation = false;
    if (g_state.active) {
        std::fprintf(stderr, "quorvex: the page was hidden or lost the focus\n");
        g_state.active = false;
        Send(WM_ACTIVATEAPP, FALSE, 0);
    }
}

}  // namespace

// >>platform
void PlatformSetEventHook(void (*hook)(const char*)) { g_eventHook = hook; }
void PlatformNotify(const char* event) {
    if (g_eventHook) g_eventHook(event);
}
HWND PlatformMainWindow() { return Handle(); }

void PlatformResetWindowState() {
    g_state.queue.clear();
    g_state.created = false;
    g_state.active = false;
    g_state.lostActivation = false;
    g_state.window = HWND__{};
    g_state.cursorCount = 0;
}

bool PlatformHasDisplay() { return true; }

bool PlatformCreateGLContext(std::string* why) {
    if (!g_state.gl) {
        EmscriptenWebGLContextAttributes attributes;
        emscripten_webgl_init_context_attributes(&attributes);
        attributes.alpha = EM_FALSE;  // the page behind never shows through
        attributes.depth = EM_FALSE;  // the layer draws into its own targets and blits the picture
        attributes.stencil = EM_FALSE;
        attributes.antialias = EM_FALSE;  // a multisampled canvas cannot take a blit
        attributes.preserveDrawingBuffer = EM_FALSE;
        attributes.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
        attributes.majorVersion = 2;
        attributes.minorVersion = 0;
        g_state.gl = emscripten_webgl_create_context(kCanvas, &attributes);
        if (g_state.gl <= 0) {
            g_state.gl = 0;
            if (why) *why = "WebGL2 is not available in this browser";
            return false;
        }
    }
    emscripten_webgl_make_context_current(g_state.gl);
    return true;
}

void PlatformDestroyGLContext() {
    if (g_state.gl) emscripten_webgl_destroy_context(g_state.gl);
    g_state.gl = 0;
}

void PlatformSwapBuffers() { WaitForAnimationFrame(); }

void PlatformDrawableSize(int* width, int* height) {
    if (emscripten_get_canvas_element_size(kCanvas, width, height) != EMSCRIPTEN_RESULT_SUCCESS) {
        *width = 640;
        *height = 480;
    }
}

void* PlatformGLProc(const char*) { return nullptr; }  // gl_api.cpp links WebGL2's calls directly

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
    if (windowName) emscripten_set_window_title(windowName);
    g_state.window = HWND__{};
    g_state.window.proc = g_state.windowClass.lpfnWndProc;
    g_state.window.alive = true;
    g_state.created = true;
    g_state.active = false;
    RegisterCallbacks();
    PlatformNotify("window-created");
    if (style & WS_VISIBLE) {
        PlatformNotify("window-shown");
        if (PlatformGetConfig().activateOnShow) Activate();
    }
    return &g_state.window;
}

BOOL ShowWindow(HWND window, int command) {
    if (window != Handle() || !g_state.window.alive) return FALSE;
    if (command == SW_HIDE) return TRUE;
    PlatformNotify("window-shown");
    if (PlatformGetConfig().activateOnShow) Activate();
    return TRUE;
}

BOOL UpdateWindow(HWND window) { return window == Handle() && g_state.window.alive ? TRUE : FALSE; }

int ShowCursor(BOOL show) {
    g_state.cursorCount += show ? 1 : -1;
    SetCursorShown(g_state.cursorCount >= 0);
    return g_state.cursorCount;
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
    PumpSystemEvents();
    if (g_state.queue.empty()) return FALSE;
    *msg = g_state.queue.front();
    if (removeFlags & PM_REMOVE) g_state.queue.pop_front();
    return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Post(message, wParam, lParam);
    g_state.queue.back().hwnd = window;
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
    return TRUE;
}

BOOL ValidateRect(HWND, const RECT*) { return TRUE; }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    PlatformNotify((std::string("message-box:") + (caption ? caption : "") + "|" + (text ? text : "")).c_str());
    if (!PlatformGetConfig().quiet) std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    ShowMessageBox(caption ? caption : "", text ? text : "");
    return 1;  // IDOK
}
