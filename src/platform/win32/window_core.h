// The Win32 side of the one window, alike over every system: the window class and procedure, the
// message queue, activation, the cursor counter, requests to end the run while the show loads,
// and the hooks tests and captures use (window_core.cpp). A system backend (window.cpp over SDL,
// web/window.cpp over the page's events) puts the window on the screen and reports what the user
// and the system did through the functions below.
#pragma once
#include <deque>
#include <string>

#include "platform/win32/win32.h"

struct HWND__ {
    WNDPROC proc = nullptr;
    bool alive = false;
};

struct WindowCore {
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
};

extern WindowCore g_window;

HWND WindowHandle();
LRESULT WindowSend(UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message for the window (the backend's clock gives its time).
void WindowPost(UINT message, WPARAM wParam, LPARAM lParam);
// Activation as the system reports it, sent to the window procedure at once as the system sends
// it: TRUE once; FALSE only after a focus the system gave (with no window manager there are no
// focus events at all, and the activation sent at show time stands), and it asks the run to end.
void WindowActivate();
void WindowFocusLost();
// Forgets the window and its queue (tests running the shell more than once).
void WindowResetCore();

// --- The system backend's part -------------------------------------------------------------------
DWORD BackendMessageTime();          // milliseconds for MSG::time
void BackendPumpEvents();            // moves what the system reported since the last look into the queue
void BackendCreateWindow(bool visible);  // the window on the screen (g_window.caption is its title)
void BackendShowWindow(bool show);
void BackendShowCursor(bool shown);
