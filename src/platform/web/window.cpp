// The window's system side in the browser (window_core.cpp has its Win32 side): the one window
// is the page's canvas, its queue is fed by the HTML5 events (Escape key, the page hidden or the
// window losing the focus, the tab closing), the message box is a box drawn over the page, and
// the GL context is WebGL2.
//
// The shell's loop never returns to the browser by itself: Present waits here for the next
// animation frame (ASYNCIFY unwinds the stack to the browser and rewinds it on the frame), so the
// page is painted and its events are delivered between frames. Event callbacks only record what
// happened; the next look at the messages turns it into messages, as the desktop's event pump does.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32.h"
#include "platform/win32/window_core.h"

namespace {

constexpr const char* kCanvas = "#canvas";

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE g_gl = 0;
bool g_callbacks = false;       // the HTML5 callbacks are registered
bool g_lostActivation = false;  // the page was hidden or lost the focus since the last look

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

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* event, void*) {
    if (std::string(event->key) != "Escape") return EM_FALSE;  // other keys stay the page's
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
        g_window.endAsked = true;
        WindowPost(WM_KEYDOWN, VK_ESCAPE, event->repeat ? 0x40000000 : 0);
    } else {
        WindowPost(WM_KEYUP, VK_ESCAPE, 0);
    }
    return EM_TRUE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* event, void*) {
    if (event->hidden) {
        g_window.focusSeen = true;  // a page that was on show and is hidden lost what it had
        g_lostActivation = true;
    }
    return EM_FALSE;
}

EM_BOOL OnFocus(int type, const EmscriptenFocusEvent*, void*) {
    if (type == EMSCRIPTEN_EVENT_FOCUS) g_window.focusSeen = true;
    else g_lostActivation = true;  // counts only after a focus (WindowFocusLost)
    return EM_FALSE;
}

const char* OnBeforeUnload(int, const void*, void*) {
    g_window.endAsked = true;
    WindowPost(WM_CLOSE, 0, 0);  // the tab closes: the show is asked to end, as a closed window asks
    return nullptr;              // no question to the user
}

void RegisterCallbacks() {
    if (g_callbacks) return;
    g_callbacks = true;
    g_window.focusSeen = PageHasFocus() != 0;  // a page opened in the background never had the focus
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
    emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, OnVisibility);
    emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnFocus);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnFocus);
    emscripten_set_beforeunload_callback(nullptr, OnBeforeUnload);
}

}  // namespace

// >>backend
DWORD BackendMessageTime() { return static_cast<DWORD>(emscripten_get_now()); }

void BackendPumpEvents() {
    if (!g_lostActivation) return;
    g_lostActivation = false;
    bool wasActive = g_window.active;
    WindowFocusLost();
    if (wasActive && !g_window.active) std::fprintf(stderr, "quorvex: the page was hidden or lost the focus\n");
}

void BackendCreateWindow(bool) {
    emscripten_set_window_title(g_window.caption.c_str());
    RegisterCallbacks();
}

void BackendShowWindow(bool) {}  // the canvas is always on the page

void BackendShowCursor(bool shown) { SetCursorShown(shown ? 1 : 0); }

// >>platform
void PlatformCatchEndSignals() {}  // a page gets no signals: closing the tab asks the show to end
int PlatformEndSignal() { return 0; }

void PlatformResetWindowState() {
    WindowResetCore();
    g_lostActivation = false;
}

bool PlatformHasDisplay() { return true; }

bool PlatformCreateGLContext(std::string* why) {
    if (!g_gl) {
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
        g_gl = emscripten_webgl_create_context(kCanvas, &attributes);
        if (g_gl <= 0) {
            g_gl = 0;
            if (why) *why = "WebGL2 is not available in this browser";
            return false;
        }
    }
    emscripten_webgl_make_context_current(g_gl);
    return true;
}

void PlatformDestroyGLContext() {
    if (g_gl) emscripten_webgl_destroy_context(g_gl);
    g_gl = 0;
}

void PlatformSwapBuffers() { WaitForAnimationFrame(); }

void PlatformDrawableSize(int* width, int* height) {
    if (emscripten_get_canvas_element_size(kCanvas, width, height) != EMSCRIPTEN_RESULT_SUCCESS) {
        *width = 640;
        *height = 480;
    }
}

void* PlatformGLProc(const char*) { return nullptr; }  // gl_api.cpp links WebGL2's calls directly

// >>win32
int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    PlatformNotify((std::string("message-box:") + (caption ? caption : "") + "|" + (text ? text : "")).c_str());
    if (!PlatformGetConfig().quiet) std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    ShowMessageBox(caption ? caption : "", text ? text : "");
    return 1;  // IDOK
}
