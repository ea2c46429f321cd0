// The shell's start-up, main loop and shutdown, driven through a scripted message queue.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes.h"
#include "platform/platform.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/frame.h"

namespace {

// Checks that the trace holds, in rising order after index from, the deinits of plugins 0 to 10,
// then ShutdownMusic, then the device and Direct3D releases. A negative index means the entry
// never appeared. With from = -1 every deinit must be present, even when no init ran.
void ExpectOrderlyShutdownAfter(int from) {
    // Every deinit in index order, then the music, then the display.
    int previous = from;
    for (int i = 0; i < 11; i++) {
        int at = IndexInTrace("deinit " + std::to_string(i));
        // ASSERT stops at the first deinit out of order, so later ones are not compared against a
        // wrong previous index.
        ASSERT_GT(at, previous) << "deinit " << i;
        previous = at;
    }
    int music = IndexInTrace("ShutdownMusic");
    EXPECT_GT(music, previous);
    int device = IndexInTrace("device-release");
    int d3d = IndexInTrace("direct3d-release");
    // Releases are checked only when traced: a run may never have created the device or Direct3D.
    if (device >= 0) {
        EXPECT_GT(device, music);
    }
    if (d3d >= 0) {
        // When the device release is absent (index -1), std::max leaves the music index as the
        // bound.
        EXPECT_GT(d3d, std::max(music, device));
    }
}

TEST(Shell, EscapeDuringStartupIsDispatchedFirstAndOneFrameIsShown) {
    ResetShellFixture();
    // Posting Escape as soon as the window exists queues it before the main loop. The test then
    // expects exactly one present and one counted escape.
    PlatformSetEventHook([](const char* event) {
        if (std::strcmp(event, "window-created") == 0)
            PostMessageA(PlatformMainWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(RunDemoToExit(), 0);
    EXPECT_EQ(DeviceLog.presents, 1);
    EXPECT_EQ(EscapeCount, 1);
    // Start-up order: device, plugin inits, music, then the frame.
    EXPECT_LT(IndexInTrace("Direct3DCreate8"), IndexInTrace("init 0"));
    EXPECT_LT(IndexInTrace("init 10"), IndexInTrace("InitMusic"));
    EXPECT_LT(IndexInTrace("InitMusic"), IndexInTrace("StartMusic"));
    EXPECT_LT(IndexInTrace("StartMusic"), IndexInTrace("present"));
    ExpectOrderlyShutdownAfter(IndexInTrace("present"));
}

TEST(Shell, WithoutActivationNoFrameIsRenderedAndTheShowEndsInOrder) {
    ResetShellFixture(/*activateOnShow=*/false);
    EXPECT_EQ(RunDemoToExit(), 0);
    EXPECT_EQ(DeviceLog.presents, 0);
    EXPECT_EQ(CountTrace("init 0"), 1);
    ExpectOrderlyShutdownAfter(IndexInTrace("StartMusic"));
}

TEST(Shell, LosingActivationDestroysTheWindowAndEndsTheShow) {
    ResetShellFixture();
    // The hook lambda captures nothing, so the counter is a static it can reach. It is reset here
    // because statics outlive the test.
    static int frames;
    frames = 0;
    PlatformSetEventHook([](const char* event) {
        // Deactivation is posted after the third present, so exactly three frames are expected.
        if (std::strcmp(event, "present") == 0 && ++frames == 3)
            PostMessageA(PlatformMainWindow(), WM_ACTIVATEAPP, FALSE, 0);
    });
    EXPECT_EQ(RunDemoToExit(), 0);
    EXPECT_EQ(DeviceLog.presents, 3);
    EXPECT_EQ(Running, 0);
    EXPECT_FALSE(UpdateWindow(MainWindow)) << "the window is gone";
    ExpectOrderlyShutdownAfter(IndexInTrace("present"));
}

TEST(Shell, ClosingTheWindowEndsTheShowBeforeTheNextFrame) {
    ResetShellFixture();
    PlatformSetEventHook([](const char* event) {
        // Every present posts WM_CLOSE, yet only one present is expected: the close is handled
        // before a second frame.
        if (std::strcmp(event, "present") == 0) PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunDemoToExit(), 0);
    EXPECT_EQ(DeviceLog.presents, 1);
}

// setup breaks the fake adapter or a plugin. message is the text after the title in the box.
// pluginsInitialised tells whether the init calls ran at all.
struct FatalCase {
    const char* name;
    void (*setup)();
    const char* message;
    bool pluginsInitialised;
};

class ShellFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(ShellFatal, RunsEveryDeinitAndTheMusicShutdownBeforeTheMessage) {
    ResetShellFixture();
    GetParam().setup();
    EXPECT_EQ(RunDemoToExit(), 0) << "the exit code is 0 after an error too";
    // The trace entry has the form "message-box:<title>|<text>".
    std::string box = std::string("message-box:Quorvex Velmora Intro|") + GetParam().message;
    ASSERT_EQ(CountTrace(box), 1);
    EXPECT_EQ(DeviceLog.presents, 0);
    // FailingPluginInit = 4 still lets plugin inits 5 to 10 run, which the check on init 10 below
    // confirms.
    EXPECT_EQ(CountTrace("init 0"), GetParam().pluginsInitialised ? 1 : 0);
    // Every init ran even after the failing one.
    if (GetParam().pluginsInitialised) {
        EXPECT_EQ(CountTrace("init 10"), 1);
    }
    ExpectOrderlyShutdownAfter(-1);
    // The message box comes after the music shutdown and after any Direct3D release.
    EXPECT_GT(IndexInTrace(box), IndexInTrace("ShutdownMusic"));
    if (IndexInTrace("direct3d-release") >= 0) {
        EXPECT_GT(IndexInTrace(box), IndexInTrace("direct3d-release"));
    }
}

// Each case's name becomes the instance name through the last lambda. failingCreates = 100 fails
// every CreateDevice attempt as long as the shell tries no more than 100.
INSTANTIATE_TEST_SUITE_P(
    Errors, ShellFatal,
    ::testing::Values(FatalCase{"NoDirect3D", [] { Adapter.createsNothing = true; }, "DirectX 8 needed", false},
                      FatalCase{"NoModes", [] { Adapter.modes.clear(); }, "No valid video mode found", false},
                      FatalCase{"EveryCreateFails", [] { Adapter.failingCreates = 100; },
                                "No valid video mode found", false},
                      FatalCase{"PluginFails", [] { FailingPluginInit = 4; }, "Can't init demo plugins", true}),
    [](const auto& info) { return std::string(info.param.name); });

// >>frame

std::vector<std::string> RendersAt(int position) {
    // Runs one RenderFrame at a fake music position. It returns the rendered effect names with the
    // 7-character "render " prefix cut off.
    FakePosition = position;
    Trace.clear();
    RenderFrame();
    std::vector<std::string> renders;
    for (auto& entry : Trace)
        if (entry.rfind("render ", 0) == 0) renders.push_back(entry.substr(7));
    return renders;
}

using Names = std::vector<std::string>;

// Fills the shell's Direct3D and Device globals directly, skipping DemoMain's start-up.
void CreateFakeDevice() {
    Direct3D = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    ASSERT_EQ(Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &Device), D3D_OK);
}

TEST(Frame, TimelineBoundariesAndClearColours) {
    ResetShellFixture();
    // Clears any hook left by an earlier test so no messages get posted.
    PlatformSetEventHook(nullptr);
    CreateFakeDevice();
    InitMusic();
    Running = 1;

    // Cases sit on both sides of each switch. For example, 0x08FF is still the scroller on purple,
    // while 0x0900 starts the quarter split on black.
    const D3DCOLOR purple = 0x006C0ABE, black = 0;
    struct Case {
        int position;
        Names renders;
        D3DCOLOR clear;
    };
    const Case cases[] = {
        {0x0000, {"ScrollerScreenRender"}, purple},
        {0x08FF, {"ScrollerScreenRender"}, purple},
        {0x0900, {"BackdropRender", "QuarterSplitRender"}, black},
        {0x0A00, {"BackdropRender", "CreditsCollageRender"}, black},
        {0x1C00, {"RingTunnelRender", "CrossfadeRender1"}, black},
        {0x2100, {"WaveSurfaceRender"}, black},
        {0x22FF, {"WaveSurfaceRender"}, black},
        {0x2300, {"WaveSurfaceRender", "FadeToBlackRender1"}, black},
        {0x2A00, {"BackdropRender", "SpikeBallRender"}, black},
        {0x37FF, {"BackdropRender", "BlobRender"}, black},
        {0x3800, {"ScrollerScreenRender"}, purple},
        {0x3A00, {"ScrollerScreenRender", "FadeToBlackRender3"}, purple},
    };
    // Each frame clears once, keeps Running at 1 and leaves PreviousPosition at its own position.
    for (const Case& c : cases) {
        DeviceLog.clears.clear();
        EXPECT_EQ(RendersAt(c.position), c.renders) << std::hex << c.position;
        ASSERT_EQ(DeviceLog.clears.size(), 1u);
        EXPECT_EQ(DeviceLog.clears[0], c.clear) << std::hex << c.position;
        EXPECT_EQ(Running, 1) << std::hex << c.position;
        EXPECT_EQ(PreviousPosition, c.position);
    }
}

TEST(Frame, TheFrameAt3B00IsDrawnInFullThenTheLoopEnds) {
    ResetShellFixture();
    CreateFakeDevice();
    InitMusic();
    Running = 1;
    EXPECT_EQ(RendersAt(0x3AFF), (Names{"ScrollerScreenRender", "FadeToBlackRender3"}));
    EXPECT_EQ(Running, 1);
    // At 0x3B00 the frame is still drawn and presented, and only then is Running cleared, so two
    // presents are counted.
    EXPECT_EQ(RendersAt(0x3B00), (Names{"ScrollerScreenRender", "FadeToBlackRender3"}));
    EXPECT_EQ(Running, 0);
    EXPECT_EQ(DeviceLog.presents, 2);
}

TEST(Frame, PreviousPositionHoldsLastFramesValueDuringTheRenders) {
    ResetShellFixture();
    CreateFakeDevice();
    // Without a song the position stays 0: entry 0 on purple.
    EXPECT_EQ(RendersAt(0x500), (Names{"ScrollerScreenRender"}));
    EXPECT_EQ(CurrentPosition, 0);
    EXPECT_EQ(DeviceLog.clears.back(), 0x006C0ABEu);
    InitMusic();
    // After InitMusic the fake position reaches the shell, and PreviousPosition follows it.
    RendersAt(0x0102);
    EXPECT_EQ(PreviousPosition, 0x0102);
}

}  // namespace
