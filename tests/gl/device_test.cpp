// Device basics: clear, TL quads, orientation, viewport, present.
#include "fixture.h"

namespace {

using DeviceTest = GlTest;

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

}  // namespace
