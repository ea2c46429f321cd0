// The texture bank built headless on the OpenGL device: 144 loading frames, 18 uploaded textures
// whose level 0 is the script's texture, and the bank drawn back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/texture_scripts.h"
#include "platform/d3d8/gl.h"
#include "platform/platform.h"
#include "shell/display.h"
#include "shell/frame.h"
#include "shell/timer.h"
#include "texgen/bank.h"
#include "texgen/layers.h"
#include "texgen/mipmap.h"

// Counts only the "present" events the platform reports while the hook is installed; any other
// event name is ignored.
static int g_presents = 0;
static void CountPresent(const char* event) {
    if (std::strcmp(event, "present") == 0) g_presents++;
}

TEST(BankGl, BuildsUploadsAndDrawsTheBankHeadless) {
    PlatformConfig config;
    config.video = VideoMode::Headless;
    config.audio = AudioMode::Virtual;
    config.quiet = true;
    PlatformConfigure(config);
    PlatformSetDirect3DFactory(nullptr);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr) << "no OpenGL 3.3 core context";
    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferWidth = 640;
    params.BackBufferHeight = 480;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D32;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &Device),
              D3D_OK);
    // The hook goes on after the device exists and comes off right after the build, so only the
    // bank's loading frames are counted and the test's own Present further down leaves the count
    // alone.
    PlatformSetEventHook(CountPresent);

    ASSERT_EQ(BuildTextureBank(), 0);
    PlatformSetEventHook(nullptr);
    EXPECT_EQ(g_presents, 144);
    // Building the bank leaves the show clock at zero.
    EXPECT_EQ(DemoTime, 0.0f);

    // The last frame shown: the bar covers the whole screen in the opening purple.
    std::vector<uint8_t> frame(640 * 480 * 4);
    ASSERT_TRUE(PlatformReadBackBuffer(frame.data()));
    // Top-left, row 240 column 240 (240 * 640 + 240 = 320 * 480 + 240), and bottom-right; each
    // pixel is four bytes and bytes 2, 1 and 0 are checked on their own.
    for (int p : {0, 320 * 480 + 240, 640 * 480 - 1}) {
        EXPECT_EQ(frame[4 * p + 2], 0x6C) << p;
        EXPECT_EQ(frame[4 * p + 1], 0x0A) << p;
        EXPECT_EQ(frame[4 * p + 0], 0xBE) << p;
    }

    // Every slot holds nine levels; level 0 and level 8 of a few slots are the script's result.
    std::vector<uint8_t> chain(kMipBufferBytes);
    // Nine levels matches a 256-wide level 0 halved down to 1 (256, 128, ..., 1).
    for (int slot = 0; slot < kTextureSlots; slot++) {
        ASSERT_NE(TextureBank[slot], nullptr) << slot;
        EXPECT_EQ(TextureBank[slot]->GetLevelCount(), 9u) << slot;
    }
    for (int slot : {0, 4, 13}) {
        // Reruns the slot's script, copies layer 0 and builds the chain from it, giving the bytes
        // the bank should have uploaded.
        RunTextureScript(TextureScripts[slot]);
        std::memcpy(chain.data(), TexLayers[0], kTexLayerBytes);
        BuildMipChain(chain.data());
        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(TextureBank[slot]->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Compared row by row, 1024 bytes (256 pixels of 4 bytes) each, because the locked Pitch
        // may be wider than a row.
        for (int y = 0; y < 256; y++)
            ASSERT_EQ(0, std::memcmp(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, chain.data() + y * 1024, 1024))
                << "slot " << slot << " row " << y;
        TextureBank[slot]->UnlockRect(0);
        ASSERT_EQ(TextureBank[slot]->LockRect(8, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Level 8 is the 1x1 level, so it is the chain's last 4 bytes.
        EXPECT_EQ(0, std::memcmp(locked.pBits, chain.data() + kMipChainBytes - 4, 4)) << slot;
        TextureBank[slot]->UnlockRect(8);
    }

    // Drawn 1:1 with point sampling, slot 0's cone is bright in the middle and black at the corners.
    Device->BeginScene();
    Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    Device->SetTexture(0, TextureBank[0]);
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    Device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    Device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    ScreenVertex quad[4];
    for (int k = 0; k < 4; k++) {
        // The -0.5 offsets put texel centres on pixel centres, so with point sampling pixel (x, y)
        // shows texel (x, y) over the 256x256 square.
        quad[k].x = (k & 1) ? 255.5f : -0.5f;
        quad[k].y = (k >> 1) ? 255.5f : -0.5f;
        quad[k].z = 0.5f;
        quad[k].rhw = 1.0f;
        quad[k].diffuse = 0xFFFFFFFF;
        quad[k].u = (k & 1) ? 1.0f : 0.0f;
        quad[k].v = (k >> 1) ? 1.0f : 0.0f;
    }
    Device->SetVertexShader(kScreenVertexFvf);
    Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    Device->EndScene();
    Device->Present(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(PlatformReadBackBuffer(frame.data()));
    // Slots 4 and 13 overwrote TexLayers[0] above, so slot 0's script runs again to restore the
    // reference.
    RunTextureScript(TextureScripts[0]);
    for (int y : {0, 60, 127, 128, 200}) {
        for (int x : {0, 90, 127, 250}) {
            int p = y * 640 + x;
            // Only byte 0 of each pixel is compared, within 1, at points inside the drawn square.
            EXPECT_NEAR(frame[4 * p], TexLayers[0][4 * (y * 256 + x)], 1) << x << "," << y;
        }
    }
    Device->SetTexture(0, nullptr);

    // The bank is released before the device, so Release returning 0 shows nothing else still
    // holds the device.
    ReleaseTextureBank();
    EXPECT_EQ(Device->Release(), 0u);
    Device = nullptr;
    d3d->Release();
}
