// The scene transitions' capture on the real OpenGL device: a scene drawn between
// BeginSceneCapture and EndSceneCapture lands texel for pixel in the capture texture's top-left
// corner, and the point-sampled full-screen copy gives the same picture back, unflipped and
// unshifted; also through the R5G6B5 capture texture and without a depth surface.
#include <cstring>
#include <vector>

#include "effects/transitions.h"
#include "fixture.h"
#include "data/plugins.h"
#include "shell/display.h"
#include "shell/frame.h"

namespace {

// The real device, except that creating a texture or depth surface in one of `refused` fails, as
// on hardware without those formats.
struct RefusingDevice : IDirect3DDevice8 {
    IDirect3DDevice8* real = nullptr;
    std::vector<D3DFORMAT> refused;

    bool Refused(D3DFORMAT format) const {
        for (D3DFORMAT f : refused)
            if (f == format) return true;
        return false;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override {
        if (Refused(format)) return D3DERR_OUTOFVIDEOMEMORY;
        return real->CreateTexture(w, h, levels, usage, format, pool, texture);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override {
        return real->CreateVertexBuffer(length, usage, fvf, pool, buffer);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override {
        return real->CreateIndexBuffer(length, usage, format, pool, buffer);
    }
    HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                      IDirect3DSurface8** surface) override {
        if (Refused(format)) return D3DERR_NOTAVAILABLE;
        return real->CreateDepthStencilSurface(w, h, format, ms, surface);
    }
    HRESULT SetRenderTarget(IDirect3DSurface8* c, IDirect3DSurface8* d) override { return real->SetRenderTarget(c, d); }
    HRESULT GetRenderTarget(IDirect3DSurface8** c) override { return real->GetRenderTarget(c); }
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** d) override { return real->GetDepthStencilSurface(d); }
    HRESULT SetViewport(const D3DVIEWPORT8* v) override { return real->SetViewport(v); }
    HRESULT GetViewport(D3DVIEWPORT8* v) override { return real->GetViewport(v); }
    HRESULT BeginScene() override { return real->BeginScene(); }
    HRESULT EndScene() override { return real->EndScene(); }
    HRESULT Clear(DWORD n, const D3DRECT* r, DWORD flags, D3DCOLOR c, float z, DWORD s) override {
        return real->Clear(n, r, flags, c, z, s);
    }
    HRESULT Present(const RECT* s, const RECT* d, HWND w, const void* r) override { return real->Present(s, d, w, r); }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) override { return real->SetTransform(t, m); }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) override { return real->GetTransform(t, m); }
    HRESULT SetMaterial(const D3DMATERIAL8* m) override { return real->SetMaterial(m); }
    HRESULT SetLight(DWORD i, const D3DLIGHT8* l) override { return real->SetLight(i, l); }
    HRESULT LightEnable(DWORD i, BOOL on) override { return real->LightEnable(i, on); }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override { return real->SetRenderState(s, v); }
    HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override { return real->GetRenderState(s, v); }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* t) override { return real->SetTexture(stage, t); }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
        return real->SetTextureStageState(stage, t, v);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
        return real->GetTextureStageState(stage, t, v);
    }
    HRESULT SetVertexShader(DWORD h) override { return real->SetVertexShader(h); }
    HRESULT SetStreamSource(UINT s, IDirect3DVertexBuffer8* b, UINT stride) override {
        return real->SetStreamSource(s, b, stride);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer8* b, UINT base) override { return real->SetIndices(b, base); }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, UINT start, UINT count) override {
        return real->DrawPrimitive(t, start, count);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, UINT min, UINT n, UINT start, UINT count) override {
        return real->DrawIndexedPrimitive(t, min, n, start, count);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT count, const void* data, UINT stride) override {
        return real->DrawPrimitiveUP(t, count, data, stride);
    }
};

// Every pixel differs from its neighbours by 85 in red across and in green down, far more than
// the 5- and 6-bit steps of R5G6B5, so a shift, flip or scale by one pixel cannot hide.
D3DCOLOR Pattern(UINT, UINT x, UINT y) {
    return 0xFF000000u | (x % 4 * 85) << 16 | (y % 4 * 85) << 8 | ((x / 8 + y / 8) % 2 * 255);
}

// The device at either render scale, and the scene drawn into the capture by the show's code.
template <class Base>
class CaptureFixture : public Base {
  protected:
    // The scene (kW x kH, texel centre on pixel centre) between BeginSceneCapture and
    // EndSceneCapture; the capture surface, with a reference for the caller.
    IDirect3DSurface8* CaptureScene(IDirect3DTexture8* scene, float width, float height) {
        IDirect3DSurface8* capture = nullptr;
        BeginSceneCapture();
        this->device_->GetRenderTarget(&capture);
        this->OverlayStates();
        TlVertex v[4];
        GlTest::Quad(v, -0.5f, -0.5f, width - 0.5f, height - 0.5f, 0xFFFFFFFF);
        this->device_->SetTexture(0, scene);
        this->device_->SetVertexShader(0x144);
        this->device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex));
        EndSceneCapture();
        return capture;
    }
};
using TransitionsCapture = CaptureFixture<GlTest>;
using ScaledTransitionsCapture = CaptureFixture<ScaledGlTest>;

TEST_F(TransitionsCapture, SceneComesBackPixelForPixelThroughEachCaptureFormat) {
    const struct {
        const char* what;
        std::vector<D3DFORMAT> refused;
        int tolerance;  // per channel: 0, or under one step of 5 bits
    } cases[] = {
        {"A8R8G8B8 with D32", {}, 0},
        {"R5G6B5 with D32", {D3DFMT_A8R8G8B8}, 8},
        {"R5G6B5 without depth", {D3DFMT_A8R8G8B8, D3DFMT_D32, D3DFMT_D16}, 8},
    };
    IDirect3DDevice8* previous = Device;
    // The scene: the pattern over 600 x 440 pixels, the capture's clear beside and below it.
    constexpr int kW = 600, kH = 440;
    IDirect3DTexture8* scene = MakeTexture(kW, kH, 1, Pattern);
    const Rgba purple = {0x6C, 0x0A, 0xBE, 255};
    auto expected = [&](int x, int y) {
        if (x >= kW || y >= kH) return purple;
        D3DCOLOR c = Pattern(0, static_cast<UINT>(x), static_cast<UINT>(y));
        return Rgba{int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF), 255};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RefusingDevice refusing;
        refusing.real = device_;
        refusing.refused = c.refused;
        Device = &refusing;
        ASSERT_EQ(TransitionsInit(), 0);
        // The show's filters: linear everywhere (start-up sets them so).
        for (auto filter : {D3DTSS_MAGFILTER, D3DTSS_MINFILTER, D3DTSS_MIPFILTER})
            device_->SetTextureStageState(0, filter, D3DTEXF_LINEAR);
        D3DVIEWPORT8 screen;
        device_->GetViewport(&screen);
        IDirect3DSurface8 *backBuffer = nullptr, *depth = nullptr, *capture = nullptr;
        device_->GetRenderTarget(&backBuffer);
        device_->GetDepthStencilSurface(&depth);

        // The pattern texel centre on pixel centre into the capture, cleared with the opening's
        // purple.
        CurrentPosition = 0x9FF;
        capture = CaptureScene(scene, kW, kH);

        IDirect3DSurface8 *targetAfter = nullptr, *depthAfter = nullptr;
        device_->GetRenderTarget(&targetAfter);
        device_->GetDepthStencilSurface(&depthAfter);
        EXPECT_EQ(targetAfter, backBuffer);
        EXPECT_EQ(depthAfter, depth);
        targetAfter->Release();
        depthAfter->Release();
        D3DVIEWPORT8 after;
        device_->GetViewport(&after);
        EXPECT_EQ(std::memcmp(&after, &screen, sizeof after), 0);

        // The copy back over a red screen.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
        DrawCapturedScreen(255);
        device_->SetTexture(0, nullptr);
        ReadBack();
        SavePng(std::string("capture_copy_") + std::to_string(c.refused.size()));
        int wrong = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                Rgba want = expected(x, y), p = At(x, y);
                if (std::abs(p.r - want.r) > c.tolerance || std::abs(p.g - want.g) > c.tolerance ||
                    std::abs(p.b - want.b) > c.tolerance) {
                    if (wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": " << p.r << " " << p.g << " " << p.b;
                }
            }
        EXPECT_EQ(wrong, 0) << "pixels that differ from the scene";

        // The capture itself: the scene in the top-left corner, top row first, the clear around it
        // as far as the screen's viewport reaches.
        ReadSurface(capture, 1024, 512);
        const int texels[][2] = {{0, 0}, {599, 0}, {0, 439}, {599, 439}, {321, 240}, {600, 0}, {0, 440}, {639, 479}};
        for (auto xy : texels) {
            SCOPED_TRACE(testing::Message() << "texel " << xy[0] << "," << xy[1]);
            Rgba want = expected(xy[0], xy[1]);
            EXPECT_RGB_NEAR(At(xy[0], xy[1]), want.r, want.g, want.b, c.tolerance);
        }
        capture->Release();
        backBuffer->Release();
        depth->Release();
        TransitionsDeinit();
        Device = previous;
    }
    EXPECT_EQ(scene->Release(), 0u);
}

// At render scale 2 the capture texture and its depth surface are stored twice as large each way:
// the scene, magnified with the show's linear filters and so finer than a pixel of the show, comes
// back stored pixel for stored pixel through each capture format, the clear beside it included.
TEST_F(ScaledTransitionsCapture, SceneComesBackStoredPixelForStoredPixel) {
    const std::vector<D3DFORMAT> refusals[] = {{}, {D3DFMT_A8R8G8B8}, {D3DFMT_A8R8G8B8, D3DFMT_D32, D3DFMT_D16}};
    IDirect3DDevice8* previous = Device;
    IDirect3DTexture8* scene = MakeTexture(600, 440, 1, Pattern);
    for (const auto& refused : refusals) {
        SCOPED_TRACE(testing::Message() << refused.size() << " formats refused");
        RefusingDevice refusing;
        refusing.real = device_;
        refusing.refused = refused;
        Device = &refusing;
        ASSERT_EQ(TransitionsInit(), 0);
        for (auto filter : {D3DTSS_MAGFILTER, D3DTSS_MINFILTER, D3DTSS_MIPFILTER})
            device_->SetTextureStageState(0, filter, D3DTEXF_LINEAR);
        CurrentPosition = 0x9FF;
        IDirect3DSurface8* capture = CaptureScene(scene, 600, 440);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
        DrawCapturedScreen(255);
        device_->SetTexture(0, nullptr);
        ReadBack();
        const std::vector<uint8_t> copy = pixels_;
        ReadSurface(capture, 1024, 512);
        ASSERT_EQ(width_, 2048);
        int wrong = 0, smooth = 0;
        for (int y = 0; y < 960; y++)
            for (int x = 0; x < 1280; x++) {
                const uint8_t* c = &copy[(static_cast<size_t>(y) * 1280 + x) * 4];
                if (std::memcmp(c, &pixels_[(static_cast<size_t>(y) * 2048 + x) * 4], 3) != 0 && wrong++ < 5)
                    ADD_FAILURE() << "stored pixel " << x << "," << y;
                if (x % 2 == 1 && x < 1200 && std::memcmp(c, c - 4, 3) != 0) smooth++;
            }
        EXPECT_EQ(wrong, 0) << "stored pixels that differ from the capture";
        EXPECT_GT(smooth, 100000) << "stored pixels within a pixel of the show that differ";
        EXPECT_RGB_NEAR(At(1200, 0), 0x6C, 0x0A, 0xBE, 8);  // the capture's clear beside the scene
        EXPECT_RGB_NEAR(At(0, 880), 0x6C, 0x0A, 0xBE, 8);
        capture->Release();
        TransitionsDeinit();
        Device = previous;
    }
    EXPECT_EQ(scene->Release(), 0u);
}

}  // namespace
