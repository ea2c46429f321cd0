// The render scale: at K = 2 every render target is stored twice as large each way while the show
// keeps Direct3D's sizes and pixel coordinates. Pre-transformed quads on whole pixels, as the show
// draws them, cover the 2 x 2 blocks of the pixels they cover at K = 1 (the top-left rule included),
// copies through render-target textures stay 1:1 in stored pixels, viewports, clears, lines and
// point sprites scale, transformed geometry lands where it does at K = 1; and the automatic choice
// of K.
#include <cmath>
#include <cstring>

#include "fixture.h"
#include "platform/d3d8/gl.h"

namespace {

using RenderScaleTest = ScaledGlTest;

constexpr int K = 2;

bool Lit(const Rgba& p) { return p.r + p.g + p.b > 0; }

// Untransformed position and colour (FVF 0x42) through identity world and view matrices.
struct Vertex {
    float x, y, z;
    D3DCOLOR diffuse;
};
void Transformed(IDirect3DDevice8* device, const D3DMATRIX& proj) {
    D3DMATRIX id = MatIdentity();
    device->SetTexture(0, nullptr);
    device->SetTransform(D3DTS_WORLD, &id);
    device->SetTransform(D3DTS_VIEW, &id);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetVertexShader(0x42);
}

// The first and last lit column on a row and row on a column (-1 when none).
void Extent(const GlTest& t, int row, int column, int width, int height, int span[4]) {
    span[0] = span[1] = span[2] = span[3] = -1;
    for (int x = 0; x < width; x++)
        if (Lit(t.At(x, row))) {
            if (span[0] < 0) span[0] = x;
            span[1] = x;
        }
    for (int y = 0; y < height; y++)
        if (Lit(t.At(column, y))) {
            if (span[2] < 0) span[2] = y;
            span[3] = y;
        }
}

TEST_F(RenderScaleTest, PreTransformedQuadsCoverTheScaledPixelsOfTheirArea) {
    // A pre-transformed position e lies at K e + 0.5 in stored pixels: on the centre of the top-left
    // stored pixel of the show's pixel e.
    const struct {
        const char* what;
        float x0, y0, x1, y1;
        int first[2], last[2];  // stored columns and rows covered
    } cases[] = {
        // Edges through pixel centres: the left and top ones cover them, the right and bottom ones
        // do not (Direct3D's top-left rule), at K = 1 pixels 0..99 x 0..49.
        {"whole pixels", 0.0f, 0.0f, 100.0f, 50.0f, {0, 0}, {199, 99}},
        {"whole pixels inside", 10.0f, 20.0f, 30.0f, 40.0f, {20, 40}, {59, 79}},
        // Half a pixel of the show off the grid: its edge pixels are half covered.
        {"edges between pixel centres", -0.5f, -0.5f, 99.5f, 49.5f, {0, 0}, {198, 98}},
        {"edges a quarter pixel on", 10.25f, 20.25f, 30.25f, 40.25f, {21, 41}, {60, 80}},
        {"half a pixel wide", 300.0f, 200.0f, 300.5f, 300.0f, {600, 400}, {600, 599}},
    };
    OverlayStates();
    device_->SetTexture(0, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawQuad(c.x0, c.y0, c.x1, c.y1, 0xFF40FF80);
        ReadBack();
        ASSERT_EQ(width_, 640 * K);
        int span[4];
        int row = (c.first[1] + c.last[1]) / 2, column = (c.first[0] + c.last[0]) / 2;
        Extent(*this, row, column, width_, height_, span);
        EXPECT_EQ(span[0], c.first[0]) << "first column";
        EXPECT_EQ(span[1], c.last[0]) << "last column";
        EXPECT_EQ(span[2], c.first[1]) << "first row";
        EXPECT_EQ(span[3], c.last[1]) << "last row";
        EXPECT_RGB_NEAR(At(column, row), 0x40, 0xFF, 0x80, 0);
    }
}

TEST_F(RenderScaleTest, CopiesThroughRenderTargetsStayOneToOneInStoredPixels) {
    // A texture magnified twice with linear filtering, so that the first target holds detail finer
    // than a pixel of the show; then through the 1024 x 512 capture (with its depth surface and the
    // screen's viewport) back to the back buffer, point sampled as the show copies.
    IDirect3DTexture8* source = MakeTexture(640, 480, 1, NeighbourPattern);
    IDirect3DTexture8 *hop = nullptr, *capture = nullptr;
    ASSERT_EQ(device_->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &hop), D3D_OK);
    ASSERT_EQ(device_->CreateTexture(1024, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &capture),
              D3D_OK);
    D3DSURFACE_DESC desc;
    capture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 1024u) << "the show sees Direct3D's sizes";
    EXPECT_EQ(desc.Height, 512u);
    IDirect3DSurface8 *captureDepth = nullptr, *backBuffer = nullptr, *depth = nullptr, *s1 = nullptr, *s2 = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(1024, 512, D3DFMT_D32, D3DMULTISAMPLE_NONE, &captureDepth), D3D_OK);
    device_->GetRenderTarget(&backBuffer);
    device_->GetDepthStencilSurface(&depth);
    hop->GetSurfaceLevel(0, &s1);
    capture->GetSurfaceLevel(0, &s2);
    OverlayStates();
    D3DVIEWPORT8 screen;
    device_->GetViewport(&screen);

    {
        device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        ASSERT_EQ(device_->SetRenderTarget(s1, nullptr), D3D_OK);
        CopyQuad(source, 0.0f, 640, 480, 1, 1);
        ReadSurface(s1, 640, 480);
        const std::vector<uint8_t> first = pixels_;
        int smooth = 0;  // stored pixels between their texels' colours
        for (int x = 1; x < 1279; x += 2) smooth += std::memcmp(&first[x * 4], &first[(x - 1) * 4], 3) != 0;
        EXPECT_GT(smooth, 600) << "the magnified picture has detail within a Direct3D pixel";

        device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
        ASSERT_EQ(device_->SetRenderTarget(s2, captureDepth), D3D_OK);
        device_->SetViewport(&screen);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        CopyQuad(hop, 0.0f, 640, 480, 1, 1);
        ASSERT_EQ(device_->SetRenderTarget(backBuffer, depth), D3D_OK);
        CopyQuad(capture, 0.0f, 640, 480, 0.625f, 0.9375f);
        device_->SetTexture(0, nullptr);
        ReadBack();
        SavePng("scaled_round_trip");
        int wrong = 0;
        for (size_t i = 0; i < pixels_.size(); i += 4)
            if (std::memcmp(&pixels_[i], &first[i], 3) != 0 && wrong++ < 5)
                ADD_FAILURE() << "stored pixel " << i / 4 % 1280 << "," << i / 4 / 1280;
        EXPECT_EQ(wrong, 0);
        // The capture holds the picture in its top-left stored 1280 x 960 pixels.
        ReadSurface(s2, 1024, 512);
        EXPECT_EQ(width_, 2048);
        EXPECT_EQ(std::memcmp(&pixels_[(959 * 2048 + 1279) * 4], &first[(959 * 1280 + 1279) * 4], 3), 0);
        EXPECT_RGB_NEAR(At(1280, 0), 0, 0, 0, 0);
        EXPECT_RGB_NEAR(At(0, 960), 0, 0, 0, 0);
    }
    backBuffer->Release();
    depth->Release();
    s1->Release();
    s2->Release();
    EXPECT_EQ(captureDepth->Release(), 0u);
    EXPECT_EQ(hop->Release(), 0u);
    EXPECT_EQ(capture->Release(), 0u);
    EXPECT_EQ(source->Release(), 0u);
}

TEST_F(RenderScaleTest, ViewportsAndClearsCoverTheirScaledRectangles) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    D3DVIEWPORT8 vp = {100, 50, 200, 100, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    D3DRECT rect = {250, 120, 400, 300};  // clipped to the viewport: 250..299 x 120..149
    device_->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    ReadBack();
    const struct {
        int x, y;
        Rgba want;
    } clears[] = {
        {200, 100, {255, 0, 0, 0}}, {599, 299, {0, 255, 0, 0}}, {499, 299, {255, 0, 0, 0}},
        {500, 239, {255, 0, 0, 0}}, {500, 240, {0, 255, 0, 0}}, {199, 100, {0, 0, 0, 0}},
        {200, 99, {0, 0, 0, 0}},    {600, 200, {0, 0, 0, 0}},   {520, 300, {0, 0, 0, 0}},
    };
    for (const auto& c : clears) {
        SCOPED_TRACE(testing::Message() << "stored pixel " << c.x << "," << c.y);
        EXPECT_RGB_NEAR(At(c.x, c.y), c.want.r, c.want.g, c.want.b, 0);
    }
    // Pre-transformed drawing is limited to the scaled viewport; positions stay in target pixels.
    OverlayStates();
    device_->SetTexture(0, nullptr);
    DrawQuad(0.0f, 0.0f, 150.0f, 480.0f, 0xFF0000FF);
    ReadBack();
    EXPECT_RGB_NEAR(At(200, 100), 0, 0, 255, 0);
    EXPECT_RGB_NEAR(At(299, 299), 0, 0, 255, 0);
    EXPECT_RGB_NEAR(At(300, 120), 255, 0, 0, 0);
    EXPECT_RGB_NEAR(At(250, 300), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(At(199, 120), 0, 0, 0, 0);
    // The viewport is still checked against the target's Direct3D size.
    D3DVIEWPORT8 tooBig = {600, 0, 100, 100, 0.0f, 1.0f};
    EXPECT_EQ(device_->SetViewport(&tooBig), D3DERR_INVALIDCALL);
    D3DVIEWPORT8 whole = {0, 0, 640, 480, 0.0f, 1.0f};
    EXPECT_EQ(device_->SetViewport(&whole), D3D_OK);
}

TEST_F(RenderScaleTest, TransformedGeometryLandsWhereItDoesAtScaleOne) {
    // A square at one depth through a perspective projection, its edges 0.1 pixel right of and below
    // Direct3D pixel centres: at K = 2 the stored pixels whose centres lie inside.
    const float aspect = 640.0f / 480.0f, z = 10.0f, yScale = 1.0f / std::tan(0.5f);
    auto cameraX = [&](float sx) { return (2.0f * sx / 640.0f - 1.0f) * z * aspect / yScale; };
    auto cameraY = [&](float sy) { return (1.0f - 2.0f * sy / 480.0f) * z / yScale; };
    const float left = 100.1f, right = 200.1f, top = 50.1f, bottom = 150.1f;
    Vertex v[4] = {{cameraX(left), cameraY(top), z, 0xFFFFFFFF},
                   {cameraX(right), cameraY(top), z, 0xFFFFFFFF},
                   {cameraX(left), cameraY(bottom), z, 0xFFFFFFFF},
                   {cameraX(right), cameraY(bottom), z, 0xFFFFFFFF}};
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    OverlayStates();
    Transformed(device_, MatPerspectiveLH(1.0f, aspect, 1.0f, 100.0f));
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    ReadBack();
    int span[4];
    Extent(*this, 200, 300, width_, height_, span);
    // Edge e at K (e + 0.5) = 201.2 .. 401.2 across, 101.2 .. 301.2 down.
    EXPECT_EQ(span[0], 201);
    EXPECT_EQ(span[1], 400);
    EXPECT_EQ(span[2], 101);
    EXPECT_EQ(span[3], 300);
}

TEST_F(RenderScaleTest, LinesArePixelsOfTheShowWide) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    OverlayStates();
    device_->SetTexture(0, nullptr);
    TlVertex v[3] = {{20, 50, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                     {200, 50, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                     {200, 150, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    device_->SetVertexShader(0x144);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
    ReadBack();
    // Row 50 of the show is stored rows 100 and 101; column 200 is stored columns 400 and 401:
    // lines lie on the centres of the blocks.
    for (int x = 60; x < 380; x += 40) {
        SCOPED_TRACE(testing::Message() << "stored column " << x);
        EXPECT_EQ(At(x, 99).r, 0);
        EXPECT_EQ(At(x, 100).r, 255);
        EXPECT_EQ(At(x, 101).r, 255);
        EXPECT_EQ(At(x, 102).r, 0);
    }
    for (int y = 120; y < 280; y += 40) {
        SCOPED_TRACE(testing::Message() << "stored row " << y);
        EXPECT_EQ(At(399, y).r, 0);
        EXPECT_EQ(At(400, y).r, 255);
        EXPECT_EQ(At(401, y).r, 255);
        EXPECT_EQ(At(402, y).r, 0);
    }
}

TEST_F(RenderScaleTest, PointSpritesAreTheirSizeInPixelsOfTheShow) {
    IDirect3DTexture8* tex = BeginQuadrantSprites(32.0f);
    TlVertex point = {100, 100, 0.5f, 1, 0xFFFFFFFF, 0, 0};
    device_->SetVertexShader(0x144);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(TlVertex)), D3D_OK);
    ReadBack();
    // The square spans pixels 84 .. 115 of the show, as at K = 1: stored 168 .. 231, quadrants
    // meeting at 200.
    int span[4];
    Extent(*this, 180, 180, width_, height_, span);
    EXPECT_EQ(span[0], 168);
    EXPECT_EQ(span[1], 231);
    EXPECT_EQ(span[2], 168);
    EXPECT_EQ(span[3], 231);
    EXPECT_RGB_NEAR(At(199, 199), 255, 0, 0, 0);
    EXPECT_RGB_NEAR(At(200, 199), 0, 255, 0, 0);
    EXPECT_RGB_NEAR(At(199, 200), 0, 0, 255, 0);
    EXPECT_RGB_NEAR(At(200, 200), 255, 255, 255, 0);

    // Scaled by distance: the viewport's height in the formula is the show's 480.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Transformed(device_, MatPerspectiveLH(1.0f, 640.0f / 480.0f, 1.0f, 1000.0f));
    device_->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    device_->SetRenderState(D3DRS_POINTSIZE, F2D(16.0f));
    device_->SetRenderState(D3DRS_POINTSCALE_A, F2D(0.0f));
    device_->SetRenderState(D3DRS_POINTSCALE_B, F2D(0.0f));
    device_->SetRenderState(D3DRS_POINTSCALE_C, F2D(1.0f));
    Vertex far = {0.0f, 0.0f, 240.0f, 0xFFFFFFFF};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &far, sizeof far), D3D_OK);
    ReadBack();
    // 480 x 16 / 240 = 32 pixels of the show around (320, 240), which is stored (641, 481).
    Extent(*this, 480, 640, width_, height_, span);
    EXPECT_EQ(span[0], 641 - 32);
    EXPECT_EQ(span[1], 640 + 32);
    EXPECT_EQ(span[2], 481 - 32);
    EXPECT_EQ(span[3], 480 + 32);
    device_->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    EXPECT_EQ(tex->Release(), 0u);
}

TEST(RenderScaleChoice, FitsTheScreenOnHardwareInFullScreenAndIsOneElsewhere) {
    const struct {
        const char* what;
        int configured;
        bool fullscreen;
        const char* renderer;
        int screenWidth, screenHeight, maxTexture;
        int want;
    } cases[] = {
        {"full HD, hardware", 0, true, "AMD Radeon RX 6600", 1920, 1080, 16384, 2},
        {"1440p", 0, true, "NVIDIA GeForce", 2560, 1440, 16384, 3},
        {"4K", 0, true, "Mesa Intel(R) UHD Graphics", 3840, 2160, 16384, 4},
        {"5K: at most 4", 0, true, "Mesa Intel(R) UHD Graphics", 5120, 2880, 16384, 4},
        {"a screen smaller than the picture", 0, true, "NVIDIA GeForce", 800, 400, 16384, 1},
        {"llvmpipe", 0, true, "llvmpipe (LLVM 15.0.6, 256 bits)", 3840, 2160, 16384, 1},
        {"softpipe", 0, true, "softpipe", 3840, 2160, 16384, 1},
        {"no renderer string", 0, true, nullptr, 3840, 2160, 16384, 1},
        {"a window", 0, false, "NVIDIA GeForce", 3840, 2160, 16384, 1},
        {"configured on llvmpipe", 3, false, "llvmpipe", 640, 480, 16384, 3},
        {"configured above the screen", 4, true, "NVIDIA GeForce", 1920, 1080, 16384, 4},
        {"texture limit 2048: 1024-wide targets at most twice", 4, false, "llvmpipe", 640, 480, 2048, 2},
        {"texture limit 1024", 0, true, "NVIDIA GeForce", 3840, 2160, 1024, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseRenderScale(c.configured, c.fullscreen, c.renderer, c.screenWidth, c.screenHeight, 640, 480,
                                    c.maxTexture),
                  c.want)
            << c.what;
}

}  // namespace
