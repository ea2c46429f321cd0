// The frame: timer step, music position, clear, every timeline entry whose range holds the
// position, quit rule, present. Also the one-time set-up of the plugins and the shared state.
#include "shell/frame.h"

#include <cstring>

#include "effects/toolkit.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/timer.h"
#include "texgen/generators.h"

MusicPosition CurrentPosition = 0;
MusicPosition PreviousPosition = 0;

// Clear colours: purple before order 9 (position 0x900) and from order 0x38 on, black in between;
// both have alpha 0.
static constexpr D3DCOLOR kPurple = 0x006C0ABE;
static constexpr D3DCOLOR kBlack = 0x00000000;

// memcpy moves the float's four bytes into the DWORD, which keeps the reinterpretation defined
// where a pointer cast would not.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void ApplyRenderStates(const RenderStatePair* pairs, int count) {
    for (int i = 0; i < count; i++) Device->SetRenderState(pairs[i].State, pairs[i].Value);
}

int InitDemo() {
    for (DWORD stage = 0; stage < 2; stage++) {
        Device->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        Device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        Device->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    }
    Device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // With point scaling on, factors A = B = 0 and C = 1 make a point's size fall off as one over
    // its distance from the eye.
    Device->SetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(0.0f));
    Device->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.0f));
    Device->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
    Device->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.0f));

    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    SeedRandom(static_cast<uint32_t>(count.QuadPart));

    int failed = 0;
    // Every init runs, in table order, even after one fails (plugin 0 builds the texture bank);
    // any non-zero result goes to ShutdownAndExit.
    for (int i = 0; i < kPluginCount; i++) failed |= PluginInitTable[i]();
    if (failed) ShutdownAndExit("Can't init demo plugins");

    CameraInit(&SharedCamera);
    SharedCamera.FarZ = 3000.0f;
    SharedCamera.NearZ = 1.0f;
    return 0;
}

int RenderFrame() {
    UpdateFrameTimer();
    Device->BeginScene();
    // Order in the high bits, row in the low eight: order 9, row 3 gives 0x903.
    CurrentPosition = (MusicGetOrder(SongHandle) << 8) | MusicGetRow(SongHandle);
    D3DCOLOR clear = (CurrentPosition < 0x900 || CurrentPosition >= 0x3800) ? kPurple : kBlack;
    Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    for (const TimelineEntry& entry : Timeline) {
        // Ranges are half-open and may overlap; every entry that holds the position renders, in
        // table order, so later entries draw after earlier ones.
        if (entry.Start <= CurrentPosition && CurrentPosition < entry.End) entry.Render();
    }
    // Running is cleared only after the frame at kShowEnd has been drawn, and that frame is still
    // presented.
    if (EscapeCount != 0 || CurrentPosition >= kShowEnd) Running = 0;
    PreviousPosition = CurrentPosition;
    Device->EndScene();
    Device->Present(nullptr, nullptr, nullptr, nullptr);
    // DemoTime advances after Present, so every render of this frame saw the time at the frame's
    // start.
    DemoTime += FrameDelta;
    return 0;
}

void DeinitPlugins() {
    for (int i = 0; i < kPluginCount; i++) PluginDeinitTable[i]();
}
