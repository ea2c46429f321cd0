// Entry point, window and main loop; the single exit of the program.
#pragma once
#include "platform/win32/win32.h"

extern HINSTANCE AppInstance;  // module handle
extern HWND MainWindow;        // the one window
extern int Running;            // main-loop flag; set only by WM_ACTIVATEAPP(TRUE)
extern int EscapeCount;        // Escape presses seen by WindowProc

extern const char* const WindowCaption;  // "Quorvex Velmora Intro", also the message-box caption

int DemoMain();
LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
[[noreturn]] void ShutdownAndExit(const char* message);
