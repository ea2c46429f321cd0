// Test doubles for the shell: a fake Direct3D adapter and device, recording plugins and music.
#pragma once
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"

// Everything the doubles saw, in order ("init 3", "deinit 0", "render Backdrop", "ShutdownMusic",
// "message-box:...", "present", ...).
extern std::vector<std::string> Trace;

struct FakeAdapter {
    std::vector<D3DDISPLAYMODE> modes;
    DWORD devCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    float maxPointSize = 64.0f;
    std::vector<D3DFORMAT> rejectedFormats;   // CheckDeviceType fails for these
    std::vector<D3DFORMAT> depthFormats = {D3DFMT_D32, D3DFMT_D16};  // accepted depth formats
    int failingCreates = 0;                   // the first n CreateDevice calls fail
    bool createsNothing = false;              // Direct3DCreate8 returns null

    struct Attempt {
        D3DFORMAT format;
        UINT refresh;
        D3DFORMAT depth;
        DWORD flags;
    };
    std::vector<Attempt> attempts;  // CreateDevice calls
};
extern FakeAdapter Adapter;

struct FakeDeviceLog {
    std::vector<D3DCOLOR> clears;
    int presents = 0;
    int beginScenes = 0;
};
extern FakeDeviceLog DeviceLog;

// Plugins: the init with this index returns -1 (none when -1).
extern int FailingPluginInit;
// The music position the fake player reports.
extern int FakePosition;

// Sets up the platform (headless, fixed clock, quiet boxes) and the fake factory, clears the logs
// and the shell's globals.
void ResetShellFixture(bool activateOnShow = true);

// Runs DemoMain until its ExitProcess; returns the exit code.
int RunDemoToExit();

// Counts of one trace entry.
int CountTrace(const std::string& entry);
int IndexInTrace(const std::string& entry);
