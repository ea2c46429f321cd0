// Device basics: clear, TL quads, orientation, viewport, present.
#include <algorithm>
#include <cstring>

#include "fixture.h"
#include "platform/d3d8/gl.h"
#include "platform/platform.h"

namespace {

using DeviceTest = GlTest;

// Exercises the Direct3D 8 device layer over OpenGL through the GlTest fixture: each test issues
// Direct3D calls on device_, then checks the return codes or the pixels read back into pixels_.
// Drawing tests first call OverlayStates and unbind texture 0, so each quad shows only its vertex
// colour. This first test clears to 0x6C0ABE, draws a red bar over rows 0 to 99 and a green block
// from (400, 380), and reads the frame back after Present. The -0.5 offsets line each quad edge up
// with pixel edges. Because rows are checked top-down at the exact quad edges and their
// neighbours, a vertically flipped or shifted read-back would fail.
TEST_F(DeviceTest, ClearedAndDrawnFrameReadsBackUnflipped) {
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x006C0ABE, 1.0f, 0);
    OverlayStates();
    device_->SetTexture(0, nullptr);
    // A red bar along the top, a green block at the bottom right.
    DrawQuad(-0.5f, -0.5f, 639.5f, 99.5f, 0xFFFF0000);
    DrawQuad(399.5f, 379.5f, 639.5f, 479.5f, 0xFF00FF00);
    device_->EndScene();
    device_->Present(nullptr, nullptr, nullptr, nullptr);
    ReadBack();
    SavePng("device_clear_draw");
    EXPECT_RGB_NEAR(At(0, 0), 255, 0, 0, 0);
    EXPECT_RGB_NEAR(At(639, 99), 255, 0, 0, 0);
    EXPECT_RGB_NEAR(At(320, 100), 0x6C, 0x0A, 0xBE, 0);
    EXPECT_RGB_NEAR(At(400, 380), 0, 255, 0, 0);
    EXPECT_RGB_NEAR(At(399, 380), 0x6C, 0x0A, 0xBE, 0);
    EXPECT_RGB_NEAR(At(639, 479), 0, 255, 0, 0);
    EXPECT_RGB_NEAR(At(0, 479), 0x6C, 0x0A, 0xBE, 0);
}

// Every mode the adapter lists must pass the device-type, D32 depth-format and D16 depth-match
// checks, and both X8R8G8B8 and R5G6B5 must appear at 640 x 480, 60 Hz.
TEST_F(DeviceTest, AdapterReportsPresentableModesAndCaps) {
    UINT count = d3d_->GetAdapterModeCount(D3DADAPTER_DEFAULT);
    bool x8 = false, r5 = false;
    for (UINT i = 0; i < count; i++) {
        D3DDISPLAYMODE mode;
        ASSERT_EQ(d3d_->EnumAdapterModes(D3DADAPTER_DEFAULT, i, &mode), D3D_OK);
        if (mode.Width == 640 && mode.Height == 480 && mode.RefreshRate == 60) {
            x8 |= mode.Format == D3DFMT_X8R8G8B8;
            r5 |= mode.Format == D3DFMT_R5G6B5;
        }
        EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, mode.Format, mode.Format, FALSE), D3D_OK);
        EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                          D3DFMT_D32),
                  D3D_OK);
        EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, mode.Format, mode.Format, D3DFMT_D16), D3D_OK);
    }
    EXPECT_TRUE(x8);
    EXPECT_TRUE(r5);
    D3DDISPLAYMODE mode;
    // count is one past the last valid mode index, so enumeration must refuse it.
    EXPECT_EQ(d3d_->EnumAdapterModes(D3DADAPTER_DEFAULT, count, &mode), D3DERR_INVALIDCALL);
    // Only the HAL device type is offered, and A4R4G4B4 is refused as a display format.
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4, FALSE), D3DERR_NOTAVAILABLE);
    // An R5G6B5 render-target texture is accepted on an X8R8G8B8 adapter.
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                      D3DFMT_R5G6B5),
              D3D_OK);

    D3DCAPS8 caps;
    ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_GE(caps.MaxTextureWidth, 1024u);
    EXPECT_GE(caps.MaxSimultaneousTextures, 2u);
    // MaxPointSize is the GL implementation's largest point size, and point sprites that large work.
    EXPECT_GT(caps.MaxPointSize, 1.0f);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    OverlayStates();
    device_->SetTexture(0, nullptr);
    // Requesting twice the cap, with POINTSIZE_MAX far above it, leaves MaxPointSize itself as the
    // only limit on the drawn size.
    device_->SetRenderState(D3DRS_POINTSIZE, F2D(caps.MaxPointSize * 2));
    device_->SetRenderState(D3DRS_POINTSIZE_MAX, F2D(1e6f));
    // The width is measured only when the cap is at most 400, so the sprite fits in the 640-pixel
    // row; a cap of 256 gives size 256 and is checked, while a cap of 2048 gives 400, which
    // differs from the cap and skips the check.
    float size = std::min(caps.MaxPointSize, 400.0f);
    if (size == caps.MaxPointSize) {
        TlVertex p = {320, 240, 0.5f, 1, 0xFFFFFFFF, 0, 0};
        // 0x144 is the TlVertex format, so the point is placed directly in pixels at the screen
        // centre.
        device_->SetVertexShader(0x144);
        device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &p, sizeof p);
        ReadBack();
        int lit = 0;
        // Counts lit columns along the row through the point's centre; the tolerance of 1.01
        // allows one pixel of rounding at the edges.
        for (int x = 0; x < 640; x++) lit += At(x, 240).r > 0;
        EXPECT_NEAR(lit, size, 1.01) << "points are clamped to MaxPointSize";
    }
}

TEST_F(DeviceTest, DeviceStartsWithDirect3DDefaults) {
    // Expected values right after CreateDevice with the fixture's parameters; values derived from
    // floats are stored as their bit patterns through F2D.
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {
        {D3DRS_ZENABLE, TRUE},  // an automatic depth buffer was asked for
        {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_LIGHTING, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_COLORVERTEX, TRUE}, {D3DRS_LOCALVIEWER, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL}, {D3DRS_POINTSIZE, F2D(1.0f)},
        {D3DRS_POINTSCALE_A, F2D(1.0f)}, {D3DRS_SPECULARENABLE, FALSE}, {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_SOFTWAREVERTEXPROCESSING, FALSE},
    };
    for (auto s : states) {
        // Pre-filled so that a getter which returns D3D_OK without writing anything fails the
        // comparison.
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(device_->GetRenderState(s.state, &value), D3D_OK);
        EXPECT_EQ(value, s.value) << "state " << s.state;
    }
    const struct {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value;
    } stages[] = {
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_CURRENT},
        {1, D3DTSS_TEXCOORDINDEX, 1}, {0, D3DTSS_MAGFILTER, D3DTEXF_POINT}, {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},
        {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    };
    for (auto s : stages) {
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(device_->GetTextureStageState(s.stage, s.type, &value), D3D_OK);
        EXPECT_EQ(value, s.value) << "stage " << s.stage << " state " << s.type;
    }
    // Mixed vertex processing switches are accepted and recorded.
    EXPECT_EQ(device_->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE), D3D_OK);
    // The default viewport covers the fixture's 640 x 480 back buffer with a depth range ending at
    // 1.
    D3DVIEWPORT8 vp;
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Width, 640u);
    EXPECT_EQ(vp.Height, 480u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
}

TEST_F(DeviceTest, ResourcesCountReferencesAndDescribeThemselves) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    // Levels 0 asks for a full chain, so 256 gives 256, 128, 64, 32, 16, 8, 4, 2 and 1: nine
    // levels.
    EXPECT_EQ(texture->GetLevelCount(), 9u);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(3, &level), D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(level->GetDesc(&desc), D3D_OK);
    // Level 3 is 256 >> 3 = 32 texels each way, so Size is 32 * 32 * 4 = 4096 bytes and the pitch
    // is 32 * 4 = 128.
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Size, 32u * 32u * 4u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 128);
    // A second lock before UnlockRect must be refused.
    EXPECT_EQ(level->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
    EXPECT_EQ(level->UnlockRect(), D3D_OK);
    IDirect3DSurface8* beyond = nullptr;
    // Levels run from 0 to 8, so index 9 is out of range.
    EXPECT_EQ(texture->GetSurfaceLevel(9, &beyond), D3DERR_INVALIDCALL);
    // A level holds its texture: the texture lives until both are released.
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(level->Release(), 0u);

    IDirect3DTexture8* two = nullptr;
    // An 8 x 2 texture with three levels halves to 4 x 1, then 2 x 1: the height stops at 1 while
    // the width keeps halving.
    ASSERT_EQ(device_->CreateTexture(8, 2, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &two), D3D_OK);
    EXPECT_EQ(two->GetLevelCount(), 3u);
    EXPECT_EQ(two->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(two->Release(), 0u);

    // Render-target textures live in the default pool and cannot be locked.
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    EXPECT_EQ(rt->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    IDirect3DSurface8 *surface = nullptr, *current = nullptr, *depth = nullptr;
    rt->GetSurfaceLevel(0, &surface);
    device_->GetRenderTarget(&current);
    device_->GetDepthStencilSurface(&depth);
    ASSERT_EQ(device_->SetRenderTarget(surface, nullptr), D3D_OK);
    // Set to a non-null pointer so the test can see the failing call write nullptr back.
    IDirect3DSurface8* none = reinterpret_cast<IDirect3DSurface8*>(1);
    // The target was just set with no depth surface, so the device has none to return.
    EXPECT_EQ(device_->GetDepthStencilSurface(&none), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
    // The device holds the target it draws into.
    surface->Release();
    // After the caller drops its surface, the device's hold on the target surface still keeps the
    // texture alive, so one reference remains.
    EXPECT_EQ(rt->Release(), 1u);
    // A depth buffer smaller than the target is refused.
    IDirect3DSurface8* small = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(256, 256, D3DFMT_D16, D3DMULTISAMPLE_NONE, &small), D3D_OK);
    // A null target leaves the 512 x 512 texture surface in place, so the 256 x 256 depth buffer
    // is too small for it and the call fails.
    EXPECT_EQ(device_->SetRenderTarget(nullptr, small), D3DERR_INVALIDCALL);
    EXPECT_EQ(small->Release(), 0u);
    // The references taken by GetRenderTarget and GetDepthStencilSurface are dropped after
    // restoring, so the device ends with only its own.
    ASSERT_EQ(device_->SetRenderTarget(current, depth), D3D_OK);  // releases the texture
    current->Release();
    depth->Release();
}

TEST_F(DeviceTest, BuffersLockUnlockAndDrawWithStartVertexAndBaseIndex) {
    struct Vertex {
        float x, y, z;
        D3DCOLOR diffuse;
    };
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    // The buffer holds 12 vertices of 16 bytes each (three floats and a colour), 192 bytes in all,
    // and uses the same format value that SetVertexShader selects later.
    ASSERT_EQ(device_->CreateVertexBuffer(12 * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x42,
                                          D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    // Room for 12 16-bit indices; only the first four are written.
    ASSERT_EQ(device_->CreateIndexBuffer(12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    // Three quads side by side in clip space (identity transforms), colours red, green, blue.
    BYTE* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    auto* v = reinterpret_cast<Vertex*>(data);
    const D3DCOLOR colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int q = 0; q < 3; q++)
        for (int k = 0; k < 4; k++)
            v[q * 4 + k] = {-0.9f + 0.6f * q + ((k & 1) ? 0.4f : 0.0f), (k & 2) ? -0.4f : 0.4f, 0.5f, colours[q]};
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // Rewrite only the second quad's colour with a partial lock (flags 0 keep the rest).
    ASSERT_EQ(vb->Lock(4 * sizeof(Vertex), 4 * sizeof(Vertex), &data, 0), D3D_OK);
    for (int k = 0; k < 4; k++) reinterpret_cast<Vertex*>(data)[k].diffuse = 0xFFFFFF00;
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    const WORD strip[4] = {0, 1, 2, 3};
    std::memcpy(data, strip, sizeof strip);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    // 1000 bytes runs past the 192-byte buffer, so the lock is refused.
    EXPECT_EQ(vb->Lock(0, 1000, &data, 0), D3DERR_INVALIDCALL) << "past the end";

    D3DMATRIX id = MatIdentity();
    device_->SetTransform(D3DTS_WORLD, &id);
    device_->SetTransform(D3DTS_VIEW, &id);
    device_->SetTransform(D3DTS_PROJECTION, &id);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    OverlayStates();
    device_->SetTexture(0, nullptr);
    device_->SetVertexShader(0x42);
    device_->SetStreamSource(0, vb, sizeof(Vertex));
    // Start vertex 4 with two triangles draws vertices 4 to 7, which are now yellow.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);  // the middle quad
    // Base vertex index 8 is added to indices 0 to 3, so the indexed draw reads vertices 8 to 11,
    // the blue quad.
    device_->SetIndices(ib, 8);                                             // the right quad
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 0, 2), D3D_OK);
    ReadBack();
    // Maps a quad's clip-space centre, x = -0.7 + 0.6q, to a column: q = 0, 1 and 2 give 96, 288
    // and 480.
    auto centre = [](int q) { return static_cast<int>((1.0f + (-0.7f + 0.6f * q)) * 320); };
    // Vertices 0 to 3 have not been drawn yet, so the left quad's centre is still the black clear
    // colour.
    EXPECT_RGB_NEAR(At(centre(0), 240), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(At(centre(1), 240), 255, 255, 0, 0);
    EXPECT_RGB_NEAR(At(centre(2), 240), 0, 0, 255, 0);
    // 32-bit indices, starting two indices in: (x, 0, 1, 2, 3) draws the left quad.
    IDirect3DIndexBuffer8* ib32 = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(5 * 4, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &ib32), D3D_OK);
    ASSERT_EQ(ib32->Lock(0, 0, &data, 0), D3D_OK);
    const DWORD strip32[5] = {99, 0, 1, 2, 3};
    std::memcpy(data, strip32, sizeof strip32);
    ib32->Unlock();
    device_->SetIndices(ib32, 0);
    // Start index 1 skips the 99 and reads 0, 1, 2, 3 with base 0, so the red left quad appears.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 1, 2), D3D_OK);
    ReadBack();
    EXPECT_RGB_NEAR(At(centre(0), 240), 255, 0, 0, 0);
    // Unbinding the index buffer drops the device's reference, which lets the next Release return
    // 0.
    device_->SetIndices(nullptr, 0);
    EXPECT_EQ(ib32->Release(), 0u);

    // DrawPrimitiveUP leaves stream 0 unbound.
    TlVertex quad[4];
    Quad(quad, 0, 0, 10, 10, 0xFFFFFFFF);
    device_->SetVertexShader(0x144);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex));
    device_->SetVertexShader(0x42);
    // With the plain vertex format back in use but no stream 0 left after DrawPrimitiveUP, a
    // buffered draw must fail.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);

    device_->SetIndices(nullptr, 0);
    EXPECT_EQ(ib->Release(), 0u);
    EXPECT_EQ(vb->Release(), 0u);
}

// The sink lambda captures nothing, so it records the frame and the call count in these globals.
std::vector<uint8_t> g_sunk;
int g_sinkFrames = 0;

TEST_F(DeviceTest, PresentHandsTheFrameToTheSinkAndAdvancesTheFixedClock) {
    PlatformConfig config = PlatformGetConfig();
    // With the fixed clock at 50 frames per second, each Present advances the clock by exactly one
    // frame.
    config.fixedClock = true;
    config.fps = 50;
    PlatformConfigure(config);
    PlatformSetFrameSink([](const uint8_t* bgra, int width, int height) {
        g_sunk.assign(bgra, bgra + width * height * 4);
        g_sinkFrames++;
    });
    int64_t before = PlatformClockNow();
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    OverlayStates();
    device_->SetTexture(0, nullptr);
    DrawQuad(-0.5f, -0.5f, 9.5f, 9.5f, 0xFFFFFFFF);
    device_->EndScene();
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    int64_t after = PlatformClockNow();
    // The sink and the fixed clock are reset before any ASSERT below can end the test early and
    // leave them set for later tests.
    PlatformSetFrameSink(nullptr);
    config.fixedClock = false;
    PlatformConfigure(config);
    // One Present moved the clock by one frame's worth of ticks at 50 fps.
    EXPECT_EQ(after - before, kClockFrequency / 50);
    ASSERT_EQ(g_sinkFrames, 1);
    ASSERT_EQ(g_sunk.size(), 640u * 480u * 4u);
    // B, G, R, A, top row first.
    EXPECT_EQ(g_sunk[0], 255);
    // Byte 2 of pixel (9, 9) is its red byte; (9, 9) is the last pixel the 10 x 10 white quad
    // covers.
    EXPECT_EQ(g_sunk[(9 * 640 + 9) * 4 + 2], 255);
    // Row 479, column 5 is background, so it holds the clear colour 0xFF102030 in B, G, R, A
    // order.
    size_t bottom = (479 * 640 + 5) * 4;
    EXPECT_EQ(g_sunk[bottom + 0], 0x30);
    EXPECT_EQ(g_sunk[bottom + 1], 0x20);
    EXPECT_EQ(g_sunk[bottom + 2], 0x10);
    EXPECT_EQ(g_sunk[bottom + 3], 255);
    // The frame is kept for read-back too.
    ReadBack();
    EXPECT_RGB_NEAR(At(5, 5), 255, 255, 255, 0);
}

TEST_F(DeviceTest, RepeatedFramesBuildNoNewPrograms) {
    // Each frame draws an opaque Gouraud quad and a half-transparent flat one, then restores
    // Gouraud.
    auto frame = [&] {
        device_->BeginScene();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        OverlayStates();
        device_->SetTexture(0, nullptr);
        DrawQuad(0, 0, 100, 100, 0xFFFFFFFF);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        DrawQuad(50, 50, 150, 150, 0x80FF0000);
        device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
    };
    frame();
    int programs = PlatformProgramCount();
    // The first frame needed one program per shade mode.
    EXPECT_EQ(programs, 2);  // Gouraud and flat
    for (int i = 0; i < 5; i++) frame();
    // Five more identical frames must reuse the programs already built, so the count stays as it
    // was.
    EXPECT_EQ(PlatformProgramCount(), programs);
}

}  // namespace
