/*
 * Fakes for the shell tests: a fake Direct3D 8 object and device that take their behaviour from
 * the global Adapter and log calls into Trace and DeviceLog, plugin init/deinit and render stubs
 * that log their names, and a music stub whose order and row come from FakePosition.
 * ResetShellFixture must run at the start of each test. It configures a headless platform with
 * virtual audio and a fixed clock, installs the fake Direct3D factory and the hooks, and resets
 * every one of these globals. RunDemoToExit then drives the shell, and tests inspect Trace,
 * Adapter.attempts and DeviceLog afterwards.
 */
#include "fakes.h"
#include "shell_runs.h"

#include <algorithm>
#include <cstdint>

#include "data/plugins.h"
#include "music/music.h"
#include "platform/platform.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/frame.h"
#include "shell/timer.h"

// Ordered log of release calls, presents, message boxes, plugin inits and deinits, renders and
// music calls; CountTrace and IndexInTrace search it.
std::vector<std::string> Trace;
FakeAdapter Adapter;
FakeDeviceLog DeviceLog;
// -1 makes every init succeed; otherwise the plugin whose index matches gets -1 from RecordInit.
int FailingPluginInit = -1;
// Order in the bits above the low 8, row in the low 8: 0x0305 reads as order 3, row 5 through
// MusicGetOrder and MusicGetRow.
int FakePosition = 0;

namespace {

// Every resource creation call returns D3DERR_INVALIDCALL; state and draw calls succeed without
// effect, and only BeginScene, Clear and Present leave a record.
struct FakeDevice final : IDirect3DDevice8 {
    ULONG refs = 1;
    ULONG AddRef() override { return ++refs; }
    // "device-release" is traced on every call, even when references remain; the object deletes
    // itself when the count reaches zero.
    ULONG Release() override {
        Trace.push_back("device-release");
        if (--refs == 0) {
            delete this;
            return 0;
        }
        return refs;
    }
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, IDirect3DSurface8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetRenderTarget(IDirect3DSurface8*, IDirect3DSurface8*) override { return D3D_OK; }
    HRESULT GetRenderTarget(IDirect3DSurface8**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDepthStencilSurface(IDirect3DSurface8**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetViewport(const D3DVIEWPORT8*) override { return D3D_OK; }
    HRESULT GetViewport(D3DVIEWPORT8*) override { return D3D_OK; }
    HRESULT BeginScene() override {
        DeviceLog.beginScenes++;
        return D3D_OK;
    }
    HRESULT EndScene() override { return D3D_OK; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR color, float, DWORD) override {
        DeviceLog.clears.push_back(color);
        return D3D_OK;
    }
    // Besides counting, this raises a "present" platform event, which is what the tests' event
    // hooks react to by posting WM_CLOSE.
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override {
        DeviceLog.presents++;
        Trace.push_back("present");
        PlatformNotify("present");
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3D_OK; }
    HRESULT SetMaterial(const D3DMATERIAL8*) override { return D3D_OK; }
    HRESULT SetLight(DWORD, const D3DLIGHT8*) override { return D3D_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return D3D_OK; }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3D_OK; }
    HRESULT SetTexture(DWORD, IDirect3DBaseTexture8*) override { return D3D_OK; }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return D3D_OK; }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return D3D_OK; }
    HRESULT SetVertexShader(DWORD) override { return D3D_OK; }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer8*, UINT) override { return D3D_OK; }
    HRESULT SetIndices(IDirect3DIndexBuffer8*, UINT) override { return D3D_OK; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3D_OK; }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT) override { return D3D_OK; }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return D3D_OK; }
};

struct FakeDirect3D final : IDirect3D8 {
    ULONG refs = 1;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        Trace.push_back("direct3d-release");
        if (--refs == 0) {
            delete this;
            return 0;
        }
        return refs;
    }
    // Modes come straight from Adapter.modes in vector order, so the shell sees them unsorted; an
    // index past the end fails in EnumAdapterModes.
    UINT GetAdapterModeCount(UINT) override { return static_cast<UINT>(Adapter.modes.size()); }
    HRESULT EnumAdapterModes(UINT, UINT mode, D3DDISPLAYMODE* out) override {
        if (mode >= Adapter.modes.size()) return D3DERR_INVALIDCALL;
        *out = Adapter.modes[mode];
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS8* caps) override {
        *caps = D3DCAPS8{};
        caps->DevCaps = Adapter.devCaps;
        caps->MaxPointSize = Adapter.maxPointSize;
        return D3D_OK;
    }
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT, BOOL) override {
        auto& r = Adapter.rejectedFormats;
        // Fails only for display formats listed in rejectedFormats; the back buffer format and
        // windowed flag are ignored.
        return std::find(r.begin(), r.end(), display) == r.end() ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT check) override {
        auto& d = Adapter.depthFormats;
        // Succeeds only when the checked format is in depthFormats, so an empty list makes every
        // depth probe fail.
        return std::find(d.begin(), d.end(), check) != d.end() ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD flags, D3DPRESENT_PARAMETERS* p,
                         IDirect3DDevice8** device) override {
        // The attempt is logged before the pass/fail decision, so failed attempts count too; with
        // failingCreates 1, attempt 1 fails and attempt 2 gets a device.
        Adapter.attempts.push_back({p->BackBufferFormat, p->FullScreen_RefreshRateInHz, p->AutoDepthStencilFormat, flags});
        if (static_cast<int>(Adapter.attempts.size()) <= Adapter.failingCreates) {
            *device = nullptr;
            return D3DERR_NOTAVAILABLE;
        }
        *device = new FakeDevice;
        return D3D_OK;
    }
};

IDirect3D8* CreateFakeDirect3D(UINT) {
    Trace.push_back("Direct3DCreate8");
    // The factory call is traced even when createsNothing makes it return null.
    return Adapter.createsNothing ? nullptr : new FakeDirect3D;
}

void RecordEvent(const char* event) {
    std::string e = event;
    // Only events starting with "message-box:" enter Trace; "present" and others are dropped.
    if (e.rfind("message-box:", 0) == 0) Trace.push_back(e);
}


int RecordInit(int index) {
    Trace.push_back("init " + std::to_string(index));
    return index == FailingPluginInit ? -1 : 0;
}
void RecordDeinit(int index) { Trace.push_back("deinit " + std::to_string(index)); }
void RecordRender(const char* name) { Trace.push_back(std::string("render ") + name); }

}  // namespace

void ResetShellFixture(bool activateOnShow) {
    PlatformConfig config;
    config.video = VideoMode::Headless;
    config.audio = AudioMode::Virtual;
    config.fixedClock = true;
    config.activateOnShow = activateOnShow;
    config.quiet = true;
    PlatformConfigure(config);
    // The factory and hooks are installed after PlatformConfigure, and the platform window state
    // is reset before the test globals.
    PlatformSetDirect3DFactory(CreateFakeDirect3D);
    PlatformSetExitHook(ThrowExit);
    PlatformSetEventHook(RecordEvent);
    PlatformResetWindowState();
    Trace.clear();
    Adapter = FakeAdapter{};
    // The default adapter offers one 640x480 60 Hz X8R8G8B8 mode, enough for a normal device
    // creation.
    Adapter.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}};
    DeviceLog = FakeDeviceLog{};
    FailingPluginInit = -1;
    FakePosition = 0;
    ResetShellGlobals();
}

int RunDemoToExit() { return RunShellToExit(); }

int CountTrace(const std::string& entry) {
    return static_cast<int>(std::count(Trace.begin(), Trace.end(), entry));
}

int IndexInTrace(const std::string& entry) {
    auto it = std::find(Trace.begin(), Trace.end(), entry);
    // Position of the first matching entry, or -1, so tests can compare the order of two events.
    return it == Trace.end() ? -1 : static_cast<int>(it - Trace.begin());
}

// >>plugins: each records its call; the inits fail on request.
#define PLUGIN(index, Init, Deinit)               \
    int Init() { return RecordInit(index); }      \
    void Deinit() { RecordDeinit(index); }
// Indices 0 to 10 are what FailingPluginInit matches and what appears in the "init N" and "deinit
// N" trace entries.
PLUGIN(0, BuildTextureBank, ReleaseTextureBank)
PLUGIN(1, TransitionsInit, TransitionsDeinit)
PLUGIN(2, ScrollerScreenInit, ScrollerScreenDeinit)
PLUGIN(3, KnotTubeInit, KnotTubeDeinit)
PLUGIN(4, BlobInit, BlobDeinit)
PLUGIN(5, BackdropInit, BackdropDeinit)
PLUGIN(6, SpikeBallInit, SpikeBallDeinit)
PLUGIN(7, TunnelInit, TunnelDeinit)
PLUGIN(8, RingTunnelInit, RingTunnelDeinit)
PLUGIN(9, WindingTunnelInit, WindingTunnelDeinit)
PLUGIN(10, WaveSurfaceInit, WaveSurfaceDeinit)
#undef PLUGIN

#define RENDER(Name) \
    void Name() { RecordRender(#Name); }
RENDER(ScrollerScreenRender)
RENDER(BackdropRender)
RENDER(QuarterSplitRender)
RENDER(CreditsCollageRender)
RENDER(KnotTubeRender)
RENDER(RingTunnelRender)
RENDER(CrossfadeRender1)
RENDER(WaveSurfaceRender)
RENDER(StripWipeRender1)
RENDER(FadeToBlackRender1)
RENDER(WindingTunnelRender)
RENDER(FadeFromWhiteRender)
RENDER(GreetingsCollageRender)
RENDER(FadeToBlackRender2)
RENDER(SpikeBallRender)
RENDER(TunnelRender)
RENDER(CrossfadeRender2)
RENDER(BlobRender)
RENDER(StripWipeRender2)
RENDER(FadeToBlackRender3)
#undef RENDER

// >>music: a player whose position the test sets.
static int g_songToken;
// Points at a dummy token so it is non-null after InitMusic; the stubs here only test it against
// null.
MusicSong* SongHandle = nullptr;
void InitMusic() {
    Trace.push_back("InitMusic");
    SongHandle = reinterpret_cast<MusicSong*>(&g_songToken);
}
void StartMusic() { Trace.push_back("StartMusic"); }
void ShutdownMusic() {
    Trace.push_back("ShutdownMusic");
    SongHandle = nullptr;
}
// A null song reads as order 0 and row 0, whatever FakePosition holds.
int MusicGetOrder(MusicSong* song) { return song ? FakePosition >> 8 : 0; }
int MusicGetRow(MusicSong* song) { return song ? FakePosition & 0xFF : 0; }

// The seed is ignored.
void SeedRandom(uint32_t) {}
