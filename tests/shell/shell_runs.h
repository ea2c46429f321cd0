// Running the shell more than once in one process: its globals back to their start values, and
// DemoMain run until its exit, which the exit hook ThrowExit turns into an ExitCalled exception.
#pragma once
#include "music/music.h"
#include "platform/platform.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/frame.h"
#include "shell/timer.h"

struct ExitCalled {
    UINT code;
};
[[noreturn]] inline void ThrowExit(UINT code) { throw ExitCalled{code}; }

inline void ResetShellGlobals() {
    SongHandle = nullptr;
    Running = 0;
    EscapeCount = 0;
    MainWindow = nullptr;
    Device = nullptr;
    Direct3D = nullptr;
    CurrentPosition = 0;
    PreviousPosition = 0;
    DemoTime = 0.0f;
}

// The exit code DemoMain ends with (-1 if it returned, which it never should).
inline int RunShellToExit() {
    try {
        DemoMain();
    } catch (const ExitCalled& exit) {
        return static_cast<int>(exit.code);
    }
    return -1;
}
