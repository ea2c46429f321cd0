/*
 * Implements the GlTest fixture and its helpers. One Direct3D object is created for the whole
 * suite on a headless, quiet platform, and each test gets a fresh 640 x 480 X8R8G8B8 device with a
 * D32 automatic depth buffer. ReadBack and ReadSurface copy pixels into pixels_ as BGRA rows at
 * the current render scale, which At then indexes. TearDown checks the GL error flag and expects
 * the device's last reference to go with its Release. The remaining functions build
 * pre-transformed quads, textures and Direct3D-convention row-vector matrices.
 */
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "platform/d3d8/gl.h"
#include "platform/d3d8/internal.h"
#include "platform/platform.h"

IDirect3D8* GlTest::d3d_ = nullptr;

void GlTest::SetUpTestSuite() {
    PlatformConfig config;
    config.video = VideoMode::Headless;
    config.audio = AudioMode::Virtual;
    config.quiet = true;
    PlatformConfigure(config);
    PlatformSetDirect3DFactory(nullptr);
    // This may yield null; SetUp then fails every test with its message instead of crashing.
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
}

void GlTest::TearDownTestSuite() {
    if (d3d_) d3d_->Release();
    d3d_ = nullptr;
}

void GlTest::SetUp() {
    ASSERT_NE(d3d_, nullptr) << "no OpenGL 3.3 core context";
    params_ = {};
    params_.BackBufferWidth = 640;
    params_.BackBufferHeight = 480;
    params_.BackBufferFormat = D3DFMT_X8R8G8B8;
    params_.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params_.EnableAutoDepthStencil = TRUE;
    params_.AutoDepthStencilFormat = D3DFMT_D32;
    params_.FullScreen_RefreshRateInHz = 60;
    params_.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // Each test gets a new device from the shared Direct3D object; the parameters were reset first
    // so nothing carries over from an earlier test.
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params_, &device_),
              D3D_OK);
}

void GlTest::TearDown() {
    // Whatever the test did, the layer made no call that GL refused.
    if (device_) {
        // The GL error flag is read before the device is released, so it reflects calls made
        // during the test.
        GLenum error = gl.GetError();
        EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "GL error 0x" << std::hex << error;
    }
    if (device_) {
        // Any reference a test leaves on a texture, surface or buffer that holds the device makes
        // this count non-zero.
        EXPECT_EQ(device_->Release(), 0u) << "the test left references on the device";
    }
    device_ = nullptr;
}

void GlTest::ReadBack() {
    width_ = 640 * PlatformRenderScale();
    height_ = 480 * PlatformRenderScale();
    // Four bytes per pixel, zeroed first, sized to the scaled target; at scale 2 that is 1280 x
    // 960 x 4 bytes.
    pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    ASSERT_TRUE(PlatformReadBackBuffer(pixels_.data()));
}

void GlTest::ReadSurface(IDirect3DSurface8* surface, int width, int height) {
    width_ = width * PlatformRenderScale();
    height_ = height * PlatformRenderScale();
    pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    ASSERT_TRUE(PlatformReadSurface(surface, pixels_.data()));
}

void ScaledGlTest::SetUp() {
    PlatformConfig config = PlatformGetConfig();
    // The scale must be configured before GlTest::SetUp creates the device.
    config.renderScale = 2;
    PlatformConfigure(config);
    GlTest::SetUp();
    // device_ is null when GlTest::SetUp's assertions failed, so the scale check is skipped.
    if (device_) {
        ASSERT_EQ(PlatformRenderScale(), 2);
    }
}

void ScaledGlTest::TearDown() {
    GlTest::TearDown();
    PlatformConfig config = PlatformGetConfig();
    config.renderScale = 0;
    PlatformConfigure(config);
}

Rgba GlTest::At(int x, int y) const {
    // Rows are width_ pixels of four bytes, top row first; x and y must lie inside the last
    // read-back.
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    // Stored bytes are B, G, R, A, so they are reordered into Rgba.
    return {p[2], p[1], p[0], p[3]};
}

std::string GlTest::SavePng(const std::string& name) const {
    // Without the environment variable nothing is written and the empty string is returned.
    if (!std::getenv("QUORVEX_SAVE_PNG")) return "";
    std::string raw = name + ".bgra", png = name + ".png";
    FILE* f = std::fopen(raw.c_str(), "wb");
    if (!f) return "";
    std::fwrite(pixels_.data(), 1, pixels_.size(), f);
    std::fclose(f);
    // An external command converts the raw BGRA dump to PNG, dropping the alpha channel.
    std::string command = "convert -size " + std::to_string(width_) + "x" + std::to_string(height_) +
                          " -depth 8 bgra:" + raw + " -alpha off " + png;
    // If the command fails, the raw file is left behind and the empty string is returned.
    if (std::system(command.c_str()) != 0) return "";
    std::remove(raw.c_str());
    return png;
}

void GlTest::Quad(TlVertex out[4], float x0, float y0, float x1, float y1, D3DCOLOR colour, float z) {
    // Corners in strip order with texture coordinates at the matching corners of 0..1, with rhw 1.
    out[0] = {x0, y0, z, 1.0f, colour, 0.0f, 0.0f};
    out[1] = {x1, y0, z, 1.0f, colour, 1.0f, 0.0f};
    out[2] = {x0, y1, z, 1.0f, colour, 0.0f, 1.0f};
    out[3] = {x1, y1, z, 1.0f, colour, 1.0f, 1.0f};
}

void GlTest::DrawQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z) {
    TlVertex v[4];
    Quad(v, x0, y0, x1, y1, colour, z);
    // 0x144 is the TlVertex format, so the coordinates are screen pixels.
    device_->SetVertexShader(0x144);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
}

void GlTest::OverlayStates() {
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

IDirect3DTexture8* GlTest::MakeTexture(UINT width, UINT height, UINT levels, D3DCOLOR (*fill)(UINT, UINT, UINT)) {
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture(width, height, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    if (!texture) return nullptr;
    for (UINT level = 0; level < texture->GetLevelCount(); level++) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; y++)
            for (UINT x = 0; x < desc.Width; x++) {
                D3DCOLOR c = fill(level, x, y);
                uint8_t* p = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
                p[0] = c & 0xFF;
                p[1] = (c >> 8) & 0xFF;
                p[2] = (c >> 16) & 0xFF;
                p[3] = c >> 24;
            }
        EXPECT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    return texture;
}

void GlTest::CopyQuad(IDirect3DBaseTexture8* texture, float origin, float w, float h, float u1, float v1) {
    TlVertex v[4];
    Quad(v, origin, origin, origin + w, origin + h, 0xFFFFFFFF);
    // Scaling the 0/1 corners gives the range 0..u1 and 0..v1; for example, u1 = 0.5 samples only
    // the left half.
    for (TlVertex& corner : v) {
        corner.u *= u1;
        corner.v *= v1;
    }
    device_->SetTexture(0, texture);
    device_->SetVertexShader(0x144);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex));
}

IDirect3DTexture8* GlTest::BeginQuadrantSprites(float size) {
    // The fill ignores the level and indexes the table by [y][x] for the single 2 x 2 level.
    IDirect3DTexture8* texture = MakeTexture(2, 2, 1, [](UINT, UINT x, UINT y) -> D3DCOLOR {
        static const D3DCOLOR q[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
        return q[y][x];
    });
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    OverlayStates();
    device_->SetTexture(0, texture);
    device_->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    device_->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
    device_->SetRenderState(D3DRS_POINTSIZE, F2D(size));
    return texture;
}

D3DCOLOR NeighbourPattern(UINT, UINT x, UINT y) {
    // Red, green and blue are the low eight bits of x * 7 + y * 3, x ^ y and x + 5y, with alpha
    // opaque; for example, (1, 0) gives 0xFF070101.
    return 0xFF000000u | ((x * 7 + y * 3) & 0xFF) << 16 | ((x ^ y) & 0xFF) << 8 | ((x + 5 * y) & 0xFF);
}

D3DMATRIX MatIdentity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

D3DMATRIX MatMul(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float s = 0.0f;
            // Row i of a times column j of b; with row vectors, v * (a * b) applies a first, then
            // b.
            for (int k = 0; k < 4; k++) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

D3DMATRIX MatTranslation(float x, float y, float z) {
    D3DMATRIX m = MatIdentity();
    // Translation sits in the fourth row, where a row vector's implicit w = 1 picks it up.
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

D3DMATRIX MatRotationY(float angle) {
    D3DMATRIX m = MatIdentity();
    float c = std::cos(angle), s = std::sin(angle);
    m._11 = c;
    m._13 = -s;
    m._31 = s;
    m._33 = c;
    return m;
}

// After the divide by w = z, depth is 0 at nearZ and 1 at farZ: z = n gives (nf - nf) / (f - n) =
// 0, and z = f gives f(f - n) / ((f - n) f) = 1.
D3DMATRIX MatPerspectiveLH(float fovY, float aspect, float nearZ, float farZ) {
    D3DMATRIX m{};
    float yScale = 1.0f / std::tan(fovY / 2.0f);
    m._11 = yScale / aspect;
    m._22 = yScale;
    m._33 = farZ / (farZ - nearZ);
    m._34 = 1.0f;
    m._43 = -nearZ * farZ / (farZ - nearZ);
    return m;
}

void MatTransform(const D3DMATRIX& m, const float in[3], float out[4]) {
    // in is treated as having w = 1, so the fourth row adds the translation.
    for (int j = 0; j < 4; j++) out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + m.m[3][j];
}

void ProjectToScreen(const D3DMATRIX& proj, const float camera[3], float vpW, float vpH, float* sx, float* sy) {
    float clip[4];
    MatTransform(proj, camera, clip);
    *sx = (1.0f + clip[0] / clip[3]) * vpW / 2.0f;
    *sy = (1.0f - clip[1] / clip[3]) * vpH / 2.0f;
}
