// Display mode selection against a fake adapter: filter, sort order, trial order, vertex processing.
#include <gtest/gtest.h>

#include "fakes.h"
#include "platform/platform.h"
#include "shell/demo.h"
#include "shell/display.h"

namespace {

// The three fields of a CreateDevice attempt that the trial order is judged by; operator<< lets
// gtest print mismatches.
struct Tried {
    D3DFORMAT format;
    UINT refresh;
    D3DFORMAT depth;
    bool operator==(const Tried& o) const { return format == o.format && refresh == o.refresh && depth == o.depth; }
};

std::ostream& operator<<(std::ostream& os, const Tried& t) {
    return os << "{" << t.format << ", " << t.refresh << " Hz, depth " << t.depth << "}";
}

// Runs SelectDisplayDevice with every CreateDevice failing, so that every candidate is tried.
std::vector<Tried> TrialOrder(std::vector<D3DDISPLAYMODE> modes) {
    // Each test resets the fixture first; with 1000 failing creates every candidate is attempted
    // and the shell ends with the no-mode message.
    ResetShellFixture();
    Adapter.modes = std::move(modes);
    Adapter.failingCreates = 1000;
    RunDemoToExit();
    std::vector<Tried> order;
    for (auto& a : Adapter.attempts) order.push_back({a.format, a.refresh, a.depth});
    return order;
}

const D3DFORMAT X8 = D3DFMT_X8R8G8B8, R565 = D3DFMT_R5G6B5, A8 = D3DFMT_A8R8G8B8, D32 = D3DFMT_D32,
                D16 = D3DFMT_D16;

// Candidates sort by format and then by ascending refresh, so X8 at 60 and 85 comes before R565,
// each with D32 depth.
TEST(DisplaySelection, TrialOrderIsFormatThenRefreshThenDepth) {
    auto order = TrialOrder({{640, 480, 85, X8}, {640, 480, 60, R565}, {640, 480, 60, X8}});
    EXPECT_EQ(order, (std::vector<Tried>{{X8, 60, D32}, {X8, 85, D32}, {R565, 60, D32}}));
    EXPECT_EQ(CountTrace("message-box:Quorvex Velmora Intro|No valid video mode found"), 1);
}

// Formats sort by D3DFORMAT value, R8G8B8 (20) before A8R8G8B8 (21) before A4R4G4B4 (26), and
// refresh 0 sorts before 75.
TEST(DisplaySelection, DefaultRefreshSortsFirstAndLowFormatsBeforeHigh) {
    auto order = TrialOrder({{640, 480, 75, A8}, {640, 480, 0, A8}, {640, 480, 60, D3DFMT_A4R4G4B4},
                             {640, 480, 100, D3DFMT_R8G8B8}});
    EXPECT_EQ(order, (std::vector<Tried>{
                         {D3DFMT_R8G8B8, 100, D32}, {A8, 0, D32}, {A8, 75, D32}, {D3DFMT_A4R4G4B4, 60, D32}}));
}

// Only 640x480 modes with formats 20 to 26 and refresh at most 255 survive; 0xFFFFFFFF fails that
// unsigned limit.
TEST(DisplaySelection, FilterDropsOtherSizesFormatsAndRates) {
    auto order = TrialOrder({
        {800, 600, 60, X8},                // wrong size
        {640, 400, 60, X8},                // wrong size
        {640, 480, 60, D3DFORMAT(19)},     // below the range
        {640, 480, 60, D3DFORMAT(27)},     // above the range
        {640, 480, 256, X8},               // refresh above 255
        {640, 480, 0xFFFFFFFFu, X8},       // compared unsigned: huge, skipped
        {640, 480, 255, X8},               // kept
    });
    EXPECT_EQ(order, (std::vector<Tried>{{X8, 255, D32}}));
}

TEST(DisplaySelection, FormatsTheAdapterRejectsAreSkipped) {
    ResetShellFixture();
    Adapter.modes = {{640, 480, 60, X8}, {640, 480, 60, R565}};
    // CheckDeviceType fails for X8, so the only attempt uses R565.
    Adapter.rejectedFormats = {X8};
    Adapter.failingCreates = 1000;
    RunDemoToExit();
    ASSERT_EQ(Adapter.attempts.size(), 1u);
    EXPECT_EQ(Adapter.attempts[0].format, R565);
}

// Three cases: the default depth list gives D32, a D16-only list gives D16, and an empty list
// gives no attempts and the message box.
TEST(DisplaySelection, OneCandidatePerModeWithTheFirstDepthThatFits) {
    EXPECT_EQ(TrialOrder({{640, 480, 60, X8}}), (std::vector<Tried>{{X8, 60, D32}}));

    ResetShellFixture();
    Adapter.modes = {{640, 480, 60, X8}};
    Adapter.depthFormats = {D16};
    Adapter.failingCreates = 1000;
    RunDemoToExit();
    ASSERT_EQ(Adapter.attempts.size(), 1u);
    EXPECT_EQ(Adapter.attempts[0].depth, D16);

    ResetShellFixture();
    Adapter.modes = {{640, 480, 60, X8}};
    Adapter.depthFormats = {};
    RunDemoToExit();
    EXPECT_TRUE(Adapter.attempts.empty());
    EXPECT_EQ(CountTrace("message-box:Quorvex Velmora Intro|No valid video mode found"), 1);
}

TEST(DisplaySelection, StopsAtTheFirstDeviceThatCanBeCreated) {
    ResetShellFixture();
    Adapter.modes = {{640, 480, 85, X8}, {640, 480, 60, X8}, {640, 480, 60, R565}};
    // The first attempt, X8 at 60 Hz, fails and the second, X8 at 85 Hz, succeeds; every platform
    // event then posts WM_CLOSE, so the run ends with status 0.
    Adapter.failingCreates = 1;
    PlatformSetEventHook([](const char*) { PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(RunDemoToExit(), 0);
    ASSERT_EQ(Adapter.attempts.size(), 2u);
    EXPECT_EQ(Adapter.attempts[1].refresh, 85u);
    EXPECT_EQ(CountTrace("message-box:Quorvex Velmora Intro|No valid video mode found"), 0);
}

// Hardware T&L with max point size 1 gives mixed processing, with 64 hardware, and without
// hardware T&L software; the flag must match both the attempt and DeviceBehaviorFlags.
TEST(DisplaySelection, VertexProcessingFollowsTheCaps) {
    struct Case {
        DWORD devCaps;
        float maxPointSize;
        DWORD expected;
    } cases[] = {
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT, 1.0f, D3DCREATE_MIXED_VERTEXPROCESSING},
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT, 64.0f, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {0, 64.0f, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    };
    for (const Case& c : cases) {
        ResetShellFixture();
        Adapter.devCaps = c.devCaps;
        Adapter.maxPointSize = c.maxPointSize;
        PlatformSetEventHook([](const char*) { PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0); });
        RunDemoToExit();
        ASSERT_EQ(Adapter.attempts.size(), 1u);
        EXPECT_EQ(Adapter.attempts[0].flags, c.expected);
        EXPECT_EQ(DeviceBehaviorFlags, c.expected);
    }
}

// With nothing created, ReleaseDisplay leaves both pointers null and traces no release calls.
TEST(DisplaySelection, ReleaseDisplayWithNothingCreatedDoesNothing) {
    ResetShellFixture();
    ReleaseDisplay();
    EXPECT_EQ(Direct3D, nullptr);
    EXPECT_EQ(Device, nullptr);
    EXPECT_TRUE(Trace.empty());
}

}  // namespace
