// The helpers the effects share: count-downs, screen quads, the environment stage and switching
// the render target into a texture and back.
#include <gtest/gtest.h>

#include <cstring>

#include "effects/toolkit.h"
#include "recording_device.h"
#include "shell/timer.h"

namespace {

// CountDown takes rate times FrameDelta off the timer and holds it at zero. For example, 1 − 2 ×
// 0.25 = 0.5, while 0.1 − 0.25 would be −0.15 and stays at 0. Every expected value is exact in
// binary, so EXPECT_EQ can compare exactly.
TEST(EffectHelpers, CountDownStopsAtZeroAtAnyRate) {
    const struct {
        float start, rate, delta, expected;
    } cases[] = {
        {1.0f, 1.0f, 0.25f, 0.75f}, {1.0f, 2.0f, 0.25f, 0.5f}, {0.1f, 1.0f, 0.25f, 0.0f},
        {0.5f, 0.5f, 2.0f, 0.0f},   {0.0f, 1.0f, 0.0f, 0.0f},
    };
    for (auto c : cases) {
        // FrameDelta is the global step that CountDown reads, so each case sets it before the
        // call.
        FrameDelta = c.delta;
        float timer = c.start;
        CountDown(timer, c.rate);
        EXPECT_EQ(timer, c.expected) << c.start << " " << c.rate << " " << c.delta;
    }
}

TEST(EffectHelpers, ScreenQuadCornersAreInStripOrder) {
    ScreenVertex v[4] = {};
    // A width of 100 puts the right corners at x = 110, and a height of −5 puts the bottom corners
    // at y = 15. The negative height is kept as given and not flipped.
    SetScreenQuad(v, 10.0f, 20.0f, 100.0f, -5.0f, 0x80FF0000);
    // The corners come in strip order: top-left, top-right, bottom-left, bottom-right.
    const float xy[4][2] = {{10, 20}, {110, 20}, {10, 15}, {110, 15}};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(v[k].x, xy[k][0]) << k;
        EXPECT_EQ(v[k].y, xy[k][1]) << k;
        EXPECT_EQ(v[k].z, 0.5f);
        EXPECT_EQ(v[k].rhw, 1.0f);
        EXPECT_EQ(v[k].diffuse, 0x80FF0000u);
    }
}

TEST(EffectHelpers, EnvironmentStageOnAndBackToRest) {
    RecordingDeviceScope scope;
    RecordingDevice& device = scope.device();
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);

    // Stage 1 gets the texture, the given coordinate source, a two-component texture transform,
    // MODULATE4X colour and linear filtering for magnification, minification and mips.
    EnableEnvironmentStage(texture, D3DTSS_TCI_CAMERASPACENORMAL);
    EXPECT_EQ(device.stageTextures[1], texture);
    EXPECT_EQ(device.StageState(1, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACENORMAL);
    EXPECT_EQ(device.StageState(1, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_COUNT2));
    EXPECT_EQ(device.StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE4X));
    for (auto filter : {D3DTSS_MAGFILTER, D3DTSS_MINFILTER, D3DTSS_MIPFILTER})
        EXPECT_EQ(device.StageState(1, filter), static_cast<DWORD>(D3DTEXF_LINEAR));
    // The count check comes before the lookup, so a missing texture-1 transform fails here instead
    // of comparing some default entry.
    ASSERT_TRUE(device.transforms.count(D3DTS_TEXTURE1));
    EXPECT_EQ(std::memcmp(&device.transforms[D3DTS_TEXTURE1], EnvMapMatrix.AsD3D(), sizeof(D3DMATRIX)), 0);

    // At rest, stage 1 has no texture, coordinate index 0, no texture transform and a disabled
    // colour op.
    DisableEnvironmentStage();
    EXPECT_EQ(device.stageTextures[1], nullptr);
    EXPECT_EQ(device.StageState(1, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(device.StageState(1, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_DISABLE));
    EXPECT_EQ(device.StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    texture->Release();
}

TEST(EffectHelpers, SavedRenderTargetComesBackWithItsViewportAndNothingHeld) {
    RecordingDeviceScope scope;
    RecordingDevice& device = scope.device();
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device.CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture),
              D3D_OK);
    const D3DVIEWPORT8 screen = {0, 0, 640, 480, 0.0f, 1.0f};
    device.SetViewport(&screen);
    // These are the reference counts before saving. If the restore did not release what
    // SaveRenderTarget took, the counts would come back higher.
    ULONG backRefs = device.backBuffer->refs, depthRefs = device.depthBuffer->refs;

    SavedRenderTarget saved;
    SaveRenderTarget(saved);
    IDirect3DSurface8* level = nullptr;
    texture->GetSurfaceLevel(0, &level);
    // Setting a target resets the viewport to that target's size (512), so RestoreRenderTarget
    // must put back the saved viewport as well as the surfaces.
    device.SetRenderTarget(level, nullptr);
    EXPECT_EQ(device.viewport.Width, 512u);
    level->Release();
    RestoreRenderTarget(saved);

    EXPECT_EQ(device.renderTarget, device.backBuffer);
    EXPECT_EQ(device.depthStencil, device.depthBuffer);
    EXPECT_EQ(device.viewport.Width, 640u);
    EXPECT_EQ(device.viewport.Height, 480u);
    EXPECT_EQ(device.backBuffer->refs, backRefs);
    EXPECT_EQ(device.depthBuffer->refs, depthRefs);
    texture->Release();
}

TEST(EffectHelpers, GridStripIndicesPairEachRowWithTheNext) {
    RecordingDeviceScope scope;
    RecordingDevice& device = scope.device();
    IDirect3DIndexBuffer8* buffer = nullptr;
    // With 3 strips over 5 columns, each strip pairs vertex r·5+c with (r+1)·5+c. That gives 3 × 5
    // × 2 indices, each 2 bytes, for 60 bytes, and it reads vertices 0 to 19.
    ASSERT_EQ(CreateGridStripIndices(3, 5, &buffer), 0);
    ASSERT_EQ(device.indexBuffers.size(), 1u);
    const RecordedIndexBuffer& b = *device.indexBuffers[0];
    EXPECT_EQ(b.bytes.size(), 3u * 5 * 2 * 2);
    EXPECT_EQ(b.format, D3DFMT_INDEX16);
    EXPECT_EQ(b.usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    const uint16_t expected[30] = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9,       5, 10, 6, 11, 7, 12, 8, 13, 9, 14,
                                   10, 15, 11, 16, 12, 17, 13, 18, 14, 19};
    for (int k = 0; k < 30; k++) EXPECT_EQ(b.Indices()[k], expected[k]) << k;
    buffer->Release();

    // Room for one strip more, left as it was.
    ASSERT_EQ(CreateGridStripIndices(3, 5, &buffer, 1), 0);
    // The extra argument 1 makes room for one more strip: 4 × 5 × 2 × 2 = 80 bytes. The last 10
    // indices keep the recording device's fill of 0xCDCD.
    const RecordedIndexBuffer& roomy = *device.indexBuffers[1];
    EXPECT_EQ(roomy.bytes.size(), 4u * 5 * 2 * 2);
    for (int k = 0; k < 30; k++) EXPECT_EQ(roomy.Indices()[k], expected[k]) << k;
    for (int k = 30; k < 40; k++) EXPECT_EQ(roomy.Indices()[k], 0xCDCD) << k;
    buffer->Release();

    // This makes the next buffer creation fail, and CreateGridStripIndices must report that as −1.
    device.failingBufferCreation = device.bufferCreations + 1;
    EXPECT_EQ(CreateGridStripIndices(3, 5, &buffer), -1);
}

}  // namespace
