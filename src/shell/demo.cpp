// Start-up, window and main loop, and the orderly shutdown every path ends in.
#include "shell/demo.h"

#include "music/music.h"
#include "shell/display.h"
#include "shell/frame.h"
#include "shell/timer.h"

HINSTANCE AppInstance = nullptr;
HWND MainWindow = nullptr;
int Running = 0;
int EscapeCount = 0;

const char* const WindowCaption = "Quorvex Velmora Intro";
static const char* const kClassName = "Quorvex";

// Every message falls through to DefWindowProcA, so a WM_CLOSE both clears Running and destroys
// the window, and DestroyWindow then sends WM_DESTROY back here. Only WM_PAINT returns early.
LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
        case WM_CLOSE:
        case WM_QUIT:
            Running = 0;
            break;
        case WM_PAINT:
            ValidateRect(window, nullptr);
            return 1;
        case WM_ACTIVATEAPP:
            // Activation TRUE sets Running to 1 and lets the main loop run; losing activation
            // clears it and destroys the window, ending the loop.
            Running = static_cast<int>(wParam);
            if (wParam == 0) DestroyWindow(window);
            break;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) EscapeCount += 1;
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Tears down in order: window, plugins, music, then the display. ShowCursor(TRUE) balances the
// ShowCursor(FALSE) made at start-up. The message box appears only for a non-null message, and the
// exit status is 0 either way.
void ShutdownAndExit(const char* message) {
    DestroyWindow(MainWindow);
    DeinitPlugins();
    ShutdownMusic();
    ReleaseDisplay();
    ShowCursor(TRUE);
    if (message) MessageBoxA(nullptr, message, WindowCaption, MB_OK);
    ExitProcess(0);
}

int DemoMain() {
    AppInstance = GetModuleHandleA(nullptr);

    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = AppInstance;
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);

    // With WS_VISIBLE the window can be activated during creation, and that activation sets
    // Running before the main loop is reached.
    MainWindow = CreateWindowExA(0, kClassName, WindowCaption, WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                 nullptr, AppInstance, nullptr);
    ShowCursor(FALSE);
    ShowWindow(MainWindow, SW_SHOW);
    UpdateWindow(MainWindow);

    // Needs the window handle for device creation, and ends the program through ShutdownAndExit if
    // no device can be made.
    SelectDisplayDevice(MainWindow);
    InitDemo();
    InitMusic();

    ShowWindow(MainWindow, SW_SHOWDEFAULT);
    UpdateWindow(MainWindow);
    StartMusic();
    ResetFrameTimer();

    MSG msg{};
    // Takes one message per pass and renders a frame only when the queue is empty, so input and
    // close requests are handled before drawing.
    while (Running) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            RenderFrame();
        }
    }
    ShutdownAndExit(nullptr);
}
