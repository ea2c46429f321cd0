// Textures and render targets: 1:1 copies through render-target textures, mip selection,
// texture-coordinate generation and transforms, filters and addressing.
#include <cmath>
#include <cstring>

#include "fixture.h"

namespace {

using TextureTest = GlTest;

// A pattern in which every pixel of a 640 x 480 picture differs from its neighbours.
constexpr auto Pattern = NeighbourPattern;

// The picture makes two render-target hops, 640 x 480 and then the 1024 x 512 capture, before
// reaching the back buffer. The neighbour pattern turns any shift, flip or blend along the way
// into a wrong pixel.
TEST_F(TextureTest, RenderTargetRoundTripsCopyOneToOneAndUnflipped) {
    IDirect3DTexture8* source = MakeTexture(640, 480, 1, Pattern);
    IDirect3DTexture8 *hop1 = nullptr, *capture = nullptr;
    ASSERT_EQ(device_->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &hop1), D3D_OK);
    // The scene transitions' capture: 1024 x 512 with the screen's viewport restored.
    ASSERT_EQ(device_->CreateTexture(1024, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &capture),
              D3D_OK);
    IDirect3DSurface8 *captureDepth = nullptr, *backBuffer = nullptr, *depth = nullptr, *s1 = nullptr, *s2 = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(1024, 512, D3DFMT_D32, D3DMULTISAMPLE_NONE, &captureDepth), D3D_OK);
    device_->GetRenderTarget(&backBuffer);
    device_->GetDepthStencilSurface(&depth);
    hop1->GetSurfaceLevel(0, &s1);
    capture->GetSurfaceLevel(0, &s2);
    OverlayStates();
    // Point filtering in both directions makes each pixel take exactly one texel. Linear filtering
    // would mix neighbours, and in this pattern every neighbour differs.
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);

    // The back buffer's viewport is saved before any target change, because setting a target
    // resets the viewport to that target's full size (checked below).
    D3DVIEWPORT8 screen;
    device_->GetViewport(&screen);
    // The first hop needs no depth buffer, so nullptr is passed for it.
    ASSERT_EQ(device_->SetRenderTarget(s1, nullptr), D3D_OK);
    CopyQuad(source, -0.5f, 640, 480, 1, 1);
    D3DVIEWPORT8 vp;
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 640u);
    ASSERT_EQ(device_->SetRenderTarget(s2, captureDepth), D3D_OK);
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 1024u) << "setting a target resets the viewport to the whole target";
    EXPECT_EQ(vp.Height, 512u);
    // Restoring the 640 x 480 viewport on the 1024 x 512 capture makes the copy fill only its
    // top-left corner, as the scene transitions do.
    device_->SetViewport(&screen);
    // Clearing to black first gives the unused right and bottom parts of the capture a known
    // colour, which the check at (700, 100) relies on.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    CopyQuad(hop1, -0.5f, 640, 480, 1, 1);
    ASSERT_EQ(device_->SetRenderTarget(backBuffer, depth), D3D_OK);
    // Returning to the back buffer reset the viewport again, so it is put back before the final
    // copy.
    device_->SetViewport(&screen);
    // 0.625 is 640 / 1024 and 0.9375 is 480 / 512. These take just the filled corner of the
    // capture and stretch it to the 640 x 480 screen.
    CopyQuad(capture, -0.5f, 640, 480, 0.625f, 0.9375f);
    device_->SetTexture(0, nullptr);
    ReadBack();
    SavePng("round_trip");
    // Mismatches are counted over all 307200 pixels, but only the first five are reported, so one
    // systematic error does not flood the log.
    int wrong = 0;
    for (UINT y = 0; y < 480; y++)
        for (UINT x = 0; x < 640; x++) {
            D3DCOLOR c = Pattern(0, x, y);
            Rgba p = At(static_cast<int>(x), static_cast<int>(y));
            // D3DCOLOR keeps red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so each
            // channel is shifted and masked out for the comparison.
            if (p.r != int((c >> 16) & 0xFF) || p.g != int((c >> 8) & 0xFF) || p.b != int(c & 0xFF)) {
                if (wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    EXPECT_EQ(wrong, 0);
    // The capture holds the picture in its top-left corner, top row first.
    ReadSurface(s2, 1024, 512);
    EXPECT_RGB_NEAR(At(0, 0), (Pattern(0, 0, 0) >> 16) & 0xFF, (Pattern(0, 0, 0) >> 8) & 0xFF, Pattern(0, 0, 0) & 0xFF, 0);
    EXPECT_RGB_NEAR(At(639, 479), (Pattern(0, 639, 479) >> 16) & 0xFF, (Pattern(0, 639, 479) >> 8) & 0xFF,
                    Pattern(0, 639, 479) & 0xFF, 0);
    // Column 700 lies beyond the 640 columns the restored viewport covered, so it must still hold
    // the black clear.
    EXPECT_RGB_NEAR(At(700, 100), 0, 0, 0, 0);

    backBuffer->Release();
    depth->Release();
    s1->Release();
    s2->Release();
    // Every view is released first, and each resource is then expected to return 0 from Release,
    // which confirms that nothing else still references it.
    EXPECT_EQ(captureDepth->Release(), 0u);
    EXPECT_EQ(hop1->Release(), 0u);
    EXPECT_EQ(capture->Release(), 0u);
    EXPECT_EQ(source->Release(), 0u);
}

TEST_F(TextureTest, R5G6B5TargetsQuantiseAndSampleOpaque) {
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &rt), D3D_OK);
    IDirect3DSurface8 *s = nullptr, *backBuffer = nullptr, *depth = nullptr;
    rt->GetSurfaceLevel(0, &s);
    device_->GetRenderTarget(&backBuffer);
    device_->GetDepthStencilSurface(&depth);
    OverlayStates();
    device_->SetRenderTarget(s, nullptr);
    device_->SetTexture(0, nullptr);
    // The quad spans the whole 64 x 64 target. The offset of -0.5 lines its edges up with pixel
    // centres.
    DrawQuad(-0.5f, -0.5f, 63.5f, 63.5f, 0x10C86432);  // (200, 100, 50), alpha 16 is lost
    device_->SetRenderTarget(backBuffer, depth);
    // The back buffer is cleared to black so that, under the blend below, the result is texture
    // times alpha. An alpha of 16 would give about 200 x 16 / 255, roughly 12 for red. Opaque
    // sampling leaves the full quantised colour.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Blend with the texture's alpha: a target without alpha samples as opaque.
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    CopyQuad(rt, -0.5f, 64, 64, 1, 1);
    device_->SetTexture(0, nullptr);
    ReadBack();
    // Each channel comes back as one of the levels of its 5 or 6 bits, within one level of the
    // colour drawn (the rounding of the conversion is the GL implementation's).
    auto quantised = [](int got, int drawn, int bits) {
        // For 5 bits, max is 31 and step is 255 / 31, about 8.226. A value is on a level when it
        // lies within half a unit of some multiple of step. For example 197 gives 23.95 levels,
        // which is 0.42 from level 24, so it counts.
        double max = (1 << bits) - 1, step = 255.0 / max;
        double level = got / step;
        bool onLevel = std::fabs(level - std::round(level)) * step <= 0.5 + 1e-9;
        // The value must also be less than one step from the drawn colour. For red 200 the
        // acceptable levels are 24 (about 197.4) and 25 (about 205.6).
        return onLevel && std::fabs(got - drawn) < step;
    };
    // The centre pixel (32, 32) keeps the sample away from the quad's edges.
    Rgba p = At(32, 32);
    EXPECT_TRUE(quantised(p.r, 200, 5)) << p.r;
    EXPECT_TRUE(quantised(p.g, 100, 6)) << p.g;
    EXPECT_TRUE(quantised(p.b, 50, 5)) << p.b;
    // The nearest 5-bit level to 200 is 197.42, which is 2.58 away and beyond the 0.5 that the
    // lambda accepts. So a red of exactly 200 can only mean no quantisation took place.
    EXPECT_NE(p.r, 200);  // 200 is no 5-bit level: the target did quantise
    backBuffer->Release();
    depth->Release();
    s->Release();
    EXPECT_EQ(rt->Release(), 0u);
}

// Each mip level a solid colour of its own.
const D3DCOLOR kLevelColours[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF};

TEST_F(TextureTest, MinifiedQuadsSampleTheLevelTheMipFilterSelects) {
    // A level count of 0 asks for the full chain: 64, 32, 16, 8, 4, 2 and 1, seven levels in all,
    // as the assert checks.
    IDirect3DTexture8* tex = MakeTexture(64, 64, 0, [](UINT level, UINT, UINT) { return kLevelColours[level]; });
    ASSERT_EQ(tex->GetLevelCount(), 7u);
    struct Case {
        float size;
        DWORD mip;
        int level;
        DWORD maxMipLevel = 0;
    };
    // On screen, the quad's size fixes the minification. A 64-texel texture drawn over 4 pixels
    // shrinks by 16, which is 2 to the power 4, so level 4 is used. With D3DTEXF_NONE level 0 is
    // kept. A linear mip filter at an exact power of two still gives a single level. With
    // MAXMIPLEVEL 2 the 64-pixel quad is clamped to level 2, while the 4-pixel quad already wants
    // a level below that limit and keeps level 4.
    const Case cases[] = {
        {64, D3DTEXF_POINT, 0}, {32, D3DTEXF_POINT, 1}, {16, D3DTEXF_POINT, 2}, {4, D3DTEXF_POINT, 4},
        {16, D3DTEXF_NONE, 0},  {16, D3DTEXF_LINEAR, 2}, {8, D3DTEXF_LINEAR, 3},
        {64, D3DTEXF_POINT, 2, 2},  // MAXMIPLEVEL: level 2 is the most detailed one used
        {4, D3DTEXF_POINT, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " mip filter " << c.mip);
        // Smaller quads leave most of the screen untouched, so every case starts from a fresh
        // clear.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        OverlayStates();
        device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
        device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        device_->SetTextureStageState(0, D3DTSS_MIPFILTER, c.mip);
        // A value of 0 sets no limit, because level 0 is already the most detailed level.
        device_->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, c.maxMipLevel);
        CopyQuad(tex, -0.5f, c.size, c.size, 1, 1);
        ReadBack();
        D3DCOLOR want = kLevelColours[c.level];
        // For a size of 4 the centre is pixel (2, 2). Colours are solid per level, so one pixel is
        // enough, with a tolerance of 1.
        int centre = static_cast<int>(c.size / 2);
        EXPECT_RGB_NEAR(At(centre, centre), (want >> 16) & 0xFF, (want >> 8) & 0xFF, want & 0xFF, 1);
    }
    device_->SetTexture(0, nullptr);
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(TextureTest, LockingPartOfALevelUploadsJustThatPart) {
    // In level 0 texel (x, y) has red 30x and green 30y, at most 210. Every other level is blue,
    // so sampling the wrong level would also show.
    IDirect3DTexture8* tex = MakeTexture(8, 8, 0, [](UINT level, UINT x, UINT y) -> D3DCOLOR {
        return level ? 0xFF0000FF : 0xFF000000u | (x * 30) << 16 | (y * 30) << 8;
    });
    D3DLOCKED_RECT locked;
    // The rectangle covers columns 2 to 4 and rows 1 to 2. Its right and bottom edges are
    // exclusive, so it is 3 x 2 texels.
    RECT rect = {2, 1, 5, 3};
    ASSERT_EQ(tex->LockRect(0, &locked, &rect, 0), D3D_OK);
    // The pitch is that of the whole level, 8 texels x 4 bytes. Meanwhile pBits points at the
    // rectangle's top-left texel, which is why the writes below are offset from it.
    EXPECT_EQ(locked.Pitch, 32);
    // Each texel gets 4 bytes of 0xFF, which is opaque white.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) std::memset(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, 0xFF, 4);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    OverlayStates();
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Drawing 8 x 8 onto 8 x 8 pixels samples level 0 one to one.
    CopyQuad(tex, -0.5f, 8, 8, 1, 1);
    ReadBack();
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            // This uses the same exclusive bounds as the locked rectangle.
            bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (inside)
                EXPECT_RGB_NEAR(At(x, y), 255, 255, 255, 0);
            else
                EXPECT_RGB_NEAR(At(x, y), x * 30, y * 30, 0, 0);
        }
    device_->SetTexture(0, nullptr);
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(TextureTest, ManagedFormatsReadTheirDocumentedMemoryLayouts) {
    // One texel per format, sampled into an A8R8G8B8 target so that alpha is seen too.
    struct Case {
        D3DFORMAT format;
        int bytes;
        uint8_t memory[4];  // the texel as it lies in memory
        int r, g, b, a;     // what it reads as, 0..255
    };
    // Texels are stored as little-endian words, so the bytes {0x1F, 0xF8} form 0xF81F. The 4-bit
    // channels widen by a factor of 17, so 0x3 becomes 0x33.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 4, {0x30, 0x20, 0x10, 0x80}, 0x10, 0x20, 0x30, 0x80},
        {D3DFMT_X8R8G8B8, 4, {0x30, 0x20, 0x10, 0x00}, 0x10, 0x20, 0x30, 0xFF},  // no alpha: reads 1
        {D3DFMT_R5G6B5, 2, {0x1F, 0xF8}, 0xFF, 0x00, 0xFF, 0xFF},                 // R 31, G 0, B 31
        {D3DFMT_A4R4G4B4, 2, {0x5A, 0xC3}, 0x33, 0x55, 0xAA, 0xCC},               // A C, R 3, G 5, B A
        {D3DFMT_A1R5G5B5, 2, {0x1F, 0x7C}, 0xFF, 0x00, 0xFF, 0x00},               // A 0, R 31, B 31
        {D3DFMT_X1R5G5B5, 2, {0xE0, 0x03}, 0x00, 0xFF, 0x00, 0xFF},               // G 31, alpha reads 1
    };
    // The target is A8R8G8B8 so that the sampled alpha survives into the readback. The back
    // buffer's own format could hide it.
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    IDirect3DSurface8 *s = nullptr, *backBuffer = nullptr, *depth = nullptr;
    rt->GetSurfaceLevel(0, &s);
    device_->GetRenderTarget(&backBuffer);
    device_->GetDepthStencilSurface(&depth);
    // This target stays bound for every case. No depth buffer is attached.
    device_->SetRenderTarget(s, nullptr);
    OverlayStates();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        IDirect3DTexture8* tex = nullptr;
        ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, c.format, D3DPOOL_MANAGED, &tex), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Two texels of c.bytes each, with no padding, are expected for each row.
        EXPECT_EQ(locked.Pitch, 2 * c.bytes);
        // All four texels get the same memory, so the result does not depend on which texel, or
        // which blend of texels, the filter picks.
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * c.bytes, c.memory, c.bytes);
        ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
        // Clearing to 0 gives transparent black, so a wrong alpha cannot be masked by leftovers
        // from the previous case.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        CopyQuad(tex, -0.5f, 16, 16, 1, 1);  // default stage 0: texture x white, texture alpha
        // The render-target texture is read, not the back buffer.
        ReadSurface(s, 16, 16);
        Rgba p = At(8, 8);
        EXPECT_EQ(p.r, c.r);
        EXPECT_EQ(p.g, c.g);
        EXPECT_EQ(p.b, c.b);
        EXPECT_EQ(p.a, c.a);
        device_->SetTexture(0, nullptr);
        EXPECT_EQ(tex->Release(), 0u);
    }
    device_->SetRenderTarget(backBuffer, depth);
    backBuffer->Release();
    depth->Release();
    s->Release();
    EXPECT_EQ(rt->Release(), 0u);
}

TEST_F(TextureTest, WrapAddressingAndLinearMagnification) {
    // Two texels: black and white. Wrapping repeats them; LINEAR blends at the texel boundary.
    IDirect3DTexture8* tex = MakeTexture(2, 1, 1, [](UINT, UINT x, UINT) -> D3DCOLOR { return x ? 0xFFFFFFFF : 0xFF000000; });
    OverlayStates();
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    // u 0..2 over 400 pixels: black, white, black, white in 100-pixel bands.
    CopyQuad(tex, -0.5f, 400, 10, 2, 1);
    ReadBack();
    EXPECT_EQ(At(50, 5).r, 0);
    EXPECT_EQ(At(150, 5).r, 255);
    EXPECT_EQ(At(250, 5).r, 0);
    EXPECT_EQ(At(350, 5).r, 255);
    // Switching only the magnification filter is enough, because 2 texels over 400 pixels is pure
    // magnification.
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    CopyQuad(tex, -0.5f, 400, 10, 1, 1);  // texel centres at x = 99.5 and 299.5 (pixel centres +0.5 away)
    ReadBack();
    EXPECT_NEAR(At(199, 5).r, 127, 3);  // halfway between the two texel centres
    // Pixel 99 sits on the black texel's centre, so almost no white is blended in.
    EXPECT_NEAR(At(99, 5).r, 1, 3);
    device_->SetTexture(0, nullptr);
    EXPECT_EQ(tex->Release(), 0u);
}

// --- Texture coordinates ---------------------------------------------------------------------

// The environment-map matrix of the effects: (x, y, z) -> (0.5 x + 0.5, 0.5 - 0.5 y).
D3DMATRIX EnvMapMatrix() {
    // The matrix applies to a row vector. _11 and _41 give u = 0.5x + 0.5, and _22 and _42 give v
    // = 0.5 - 0.5y. A normal facing the camera, (0, 0, -1), maps to (0.5, 0.5), which is texel (4,
    // 4) of the 8 x 8 grid.
    D3DMATRIX m{};
    m._11 = 0.5f;
    m._22 = -0.5f;
    m._33 = 1.0f;
    m._41 = 0.5f;
    m._42 = 0.5f;
    m._44 = 1.0f;
    return m;
}

// An 8 x 8 texture whose texel (i, j) has red 32 i and green 32 j.
D3DCOLOR GridTexel(UINT, UINT x, UINT y) { return 0xFF000000u | (x * 32) << 16 | (y * 32) << 8; }

// The field order has to match the vertex format passed to SetVertexShader below.
struct LitVertex {  // FVF 0x252
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse;
    float u0, v0, u1, v1;
};

TEST_F(TextureTest, CameraSpaceNormalsThroughTheEnvironmentMatrixPickThePredictedTexels) {
    // The white base on stage 0 makes stage 1's modulate show the environment texel unchanged.
    IDirect3DTexture8* base = MakeTexture(8, 8, 1, [](UINT, UINT, UINT) -> D3DCOLOR { return 0xFFFFFFFF; });
    IDirect3DTexture8* env = MakeTexture(8, 8, 1, GridTexel);
    // The view turns the world by 0.6 radians about y, so the camera-space normal differs from the
    // vertex normal; the quads face the camera whatever their normals say.
    D3DMATRIX view = MatRotationY(0.6f);
    D3DMATRIX world = MatIdentity();
    // With an identity projection, camera-space x and y in the range -1 to 1 map straight across
    // the 640 x 480 screen.
    D3DMATRIX proj = MatIdentity();
    // Every normal has unit length. For example 0.25 + 0.09 + 0.812404 squared, which is 0.66,
    // adds up to 1.
    const float normals[][3] = {{0.0f, 0.0f, -1.0f}, {0.5f, 0.3f, -0.812404f}, {-0.7f, -0.6f, 0.387298f},
                                {0.9f, -0.2f, 0.387298f}, {-0.3f, 0.8f, -0.519615f}, {0.2f, -0.9f, 0.387298f}};
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    OverlayStates();
    device_->SetTransform(D3DTS_WORLD, &world);
    device_->SetTransform(D3DTS_PROJECTION, &proj);
    D3DMATRIX envMatrix = EnvMapMatrix();
    device_->SetTransform(D3DTS_TEXTURE1, &envMatrix);
    device_->SetTexture(0, base);
    device_->SetTexture(1, env);
    device_->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // Stage 1 ignores the vertex's second coordinate set and takes the camera-space normal as its
    // input. The texture matrix then maps it, and COUNT2 keeps two outputs.
    device_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetVertexShader(0x252);
    const int count = sizeof normals / sizeof normals[0];
    for (int i = 0; i < count; i++) {
        // The quads are placed in camera space and taken back through the inverse of the view, so
        // that they land side by side on screen while their normals go through the view.
        float cx = -0.8f + 0.32f * static_cast<float>(i), cy = 0.0f;
        LitVertex v[4];
        for (int k = 0; k < 4; k++) {
            float px = cx + ((k & 1) ? 0.1f : -0.1f), py = cy + ((k & 2) ? -0.1f : 0.1f), pz = 0.5f;
                // Each of these three sums is p times the transposed view. For a rotation that is
                // its inverse, so the view maps the point back to (px, py, pz).
                float wx = px * view._11 + py * view._12 + pz * view._13;
            float wy = px * view._21 + py * view._22 + pz * view._23;
            float wz = px * view._31 + py * view._32 + pz * view._33;
            // The first coordinate set, (0.5, 0.5), samples the white base. The second set is left
            // at 0, since generation replaces it.
            v[k] = {wx, wy, wz, normals[i][0], normals[i][1], normals[i][2], 0xFFFFFFFF, 0.5f, 0.5f, 0, 0};
        }
        device_->SetTransform(D3DTS_VIEW, &view);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex)), D3D_OK);
    }
    ReadBack();
    SavePng("texgen_normal");
    for (int i = 0; i < count; i++) {
        // Camera-space normal = n * view (rotation: its own inverse transpose), then the env matrix.
        const float* n = normals[i];
        // A row vector times the rotation's rows gives the normal in camera space, which is what
        // the device is expected to produce.
        float cxn = n[0] * view._11 + n[1] * view._21 + n[2] * view._31;
        float cyn = n[0] * view._12 + n[1] * view._22 + n[2] * view._32;
        float u = 0.5f * cxn + 0.5f, v = 0.5f - 0.5f * cyn;
        // An 8-texel grid turns u into column floor(8u). For example, u = 0.5 gives texel 4.
        int ti = static_cast<int>(std::floor(u * 8)), tj = static_cast<int>(std::floor(v * 8));
        float cx = -0.8f + 0.32f * static_cast<float>(i);
        // Clip x maps to the screen by (1 + x) x 320. So i = 0 at -0.8 is pixel 64, and i = 5 at
        // 0.8 is pixel 576. Row 240 is the middle, because cy is 0.
        int sx = static_cast<int>(std::lround((1 + cx) * 320)), sy = 240;
        SCOPED_TRACE(testing::Message() << "normal " << i << " texel " << ti << "," << tj);
        // The tolerance is 0. The normal is constant over the quad, so its centre samples a single
        // texel exactly.
        EXPECT_RGB_NEAR(At(sx, sy), ti * 32, tj * 32, 0, 0);
    }
    device_->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetTexture(0, nullptr);
    device_->SetTexture(1, nullptr);
    EXPECT_EQ(base->Release(), 0u);
    EXPECT_EQ(env->Release(), 0u);
}

TEST_F(TextureTest, ReflectionVectorsWithALocalViewerPickThePredictedTexels) {
    IDirect3DTexture8* base = MakeTexture(8, 8, 1, [](UINT, UINT, UINT) -> D3DCOLOR { return 0xFFFFFFFF; });
    IDirect3DTexture8* env = MakeTexture(8, 8, 1, GridTexel);
    D3DMATRIX id = MatIdentity();
    // All spots lie at z from 10 to 12, well inside the near plane at 1 and the far plane at 100.
    D3DMATRIX proj = MatPerspectiveLH(1.2f, 640.0f / 480.0f, 1.0f, 100.0f);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    OverlayStates();
    device_->SetTransform(D3DTS_WORLD, &id);
    device_->SetTransform(D3DTS_VIEW, &id);
    device_->SetTransform(D3DTS_PROJECTION, &proj);
    D3DMATRIX envMatrix = EnvMapMatrix();
    device_->SetTransform(D3DTS_TEXTURE1, &envMatrix);
    device_->SetTexture(0, base);
    device_->SetTexture(1, env);
    // With a local viewer, the eye vector runs from the origin to each vertex rather than along z.
    // The check below therefore uses normalize(P), since the identity view puts the camera at the
    // origin.
    device_->SetRenderState(D3DRS_LOCALVIEWER, TRUE);
    device_->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    device_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetVertexShader(0x252);
    // Small quads at different places with one normal each; R = reflect(normalize(P), N) varies
    // little across a small quad, so its centre shows the texel of the centre's reflection.
    struct Spot {
        float x, y, z, nx, ny, nz;
    };
    // These normals are unit length as well. For example 0.09 + 0.04 + 0.87 adds up to 1.
    const Spot spots[] = {{-3, 1, 10, 0.3f, 0.2f, -0.932738f}, {0, 0, 10, 0, 0, -1},
                          {2.5f, -1.5f, 10, -0.4f, 0.5f, -0.768115f}, {4, 2, 12, -0.6f, -0.1f, -0.793725f}};
    for (const Spot& s : spots) {
        LitVertex v[4];
        // Each quad is 0.16 across in world units, small enough that R changes little over it.
        for (int k = 0; k < 4; k++)
            v[k] = {s.x + ((k & 1) ? 0.08f : -0.08f), s.y + ((k & 2) ? -0.08f : 0.08f), s.z, s.nx, s.ny, s.nz,
                    0xFFFFFFFF, 0.5f, 0.5f, 0, 0};
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex)), D3D_OK);
    }
    ReadBack();
    for (const Spot& s : spots) {
        float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        float e[3] = {s.x / len, s.y / len, s.z / len};
        float n[3] = {s.nx, s.ny, s.nz};
        float d = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
        // This is the reflection r = e - 2(e.n)n. For the spot at (0, 0, 10) with n = (0, 0, -1):
        // e = (0, 0, 1), d = -1 and r = (0, 0, -1). That gives u = v = 0.5, so texel (4, 4),
        // colour (128, 128, 0).
        float r[3] = {e[0] - 2 * d * n[0], e[1] - 2 * d * n[1], e[2] - 2 * d * n[2]};
        float u = 0.5f * r[0] + 0.5f, v = 0.5f - 0.5f * r[1];
        int ti = static_cast<int>(std::floor(u * 8)), tj = static_cast<int>(std::floor(v * 8));
        float p[3] = {s.x, s.y, s.z}, sx, sy;
        // The spot centre is projected with the same matrix the device uses, so that the check
        // reads the pixel at the quad's middle.
        ProjectToScreen(proj, p, 640, 480, &sx, &sy);
        SCOPED_TRACE(testing::Message() << "spot " << s.x << "," << s.y << " texel " << ti << "," << tj);
        EXPECT_RGB_NEAR(At(static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy))), ti * 32, tj * 32, 0, 0);
    }
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetTexture(0, nullptr);
    device_->SetTexture(1, nullptr);
    EXPECT_EQ(base->Release(), 0u);
    EXPECT_EQ(env->Release(), 0u);
}

TEST_F(TextureTest, TextureMatrixMovesVertexCoordinatesByItsThirdRow) {
    IDirect3DTexture8* base = MakeTexture(8, 8, 1, [](UINT, UINT, UINT) -> D3DCOLOR { return 0xFFFFFFFF; });
    IDirect3DTexture8* grid = MakeTexture(8, 8, 1, GridTexel);
    D3DMATRIX id = MatIdentity();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    OverlayStates();
    device_->SetTransform(D3DTS_WORLD, &id);
    device_->SetTransform(D3DTS_VIEW, &id);
    device_->SetTransform(D3DTS_PROJECTION, &id);
    // Vertex coordinates enter as (u, v, 1, 0): the shift sits in _31, _32 (a scroll).
    D3DMATRIX scroll = MatIdentity();
    scroll._31 = 0.25f;
    scroll._32 = 0.5f;
    device_->SetTransform(D3DTS_TEXTURE1, &scroll);
    device_->SetTexture(0, base);
    device_->SetTexture(1, grid);
    device_->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    device_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    LitVertex v[4];
    for (int k = 0; k < 4; k++) {
        float fx = (k & 1) ? 1.0f : 0.0f, fy = (k & 2) ? 1.0f : 0.0f;
        // The quad covers all of clip space. Vertices with fy = 0 sit at y = 1, the top. Set 1
        // runs from 0 to 0.5 in u and from 0 to 0.25 in v before the scroll.
        v[k] = {fx * 2 - 1, 1 - fy * 2, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, fx * 0.5f, fy * 0.25f};
    }
    device_->SetVertexShader(0x252);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex)), D3D_OK);
    ReadBack();
    // Screen (x, y) -> set-1 coordinates (x / 640 * 0.5, y / 480 * 0.25) + (0.25, 0.5).
    for (int x : {20, 300, 620})
        for (int y : {20, 400}) {
            // Pixel centres lie at x + 0.5. For (300, 400): u = 300.5 / 640 x 0.5 + 0.25 = 0.4848,
            // giving texel 3, and v = 400.5 / 480 x 0.25 + 0.5 = 0.7086, giving texel 5. The
            // expected colour is therefore (96, 160, 0).
            float u = (x + 0.5f) / 640.0f * 0.5f + 0.25f, vv = (y + 0.5f) / 480.0f * 0.25f + 0.5f;
            int ti = static_cast<int>(std::floor(u * 8)), tj = static_cast<int>(std::floor(vv * 8));
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // The tolerance is 0. None of the sampled points lies near a texel boundary, so each
            // one picks a single grid texel.
            EXPECT_RGB_NEAR(At(x, y), ti * 32, tj * 32, 0, 0);
        }
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetTexture(0, nullptr);
    device_->SetTexture(1, nullptr);
    EXPECT_EQ(base->Release(), 0u);
    EXPECT_EQ(grid->Release(), 0u);
}

}  // namespace
