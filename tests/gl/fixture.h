// A headless device per test on one shared Direct3D object, pixel read-back and small helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"

struct Rgba {
    int r, g, b, a;
};

// One pre-transformed vertex (FVF 0x144), 28 bytes.
struct TlVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};

class GlTest : public ::testing::Test {
  public:
    Rgba At(int x, int y) const;

  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Reads the back buffer (or a render-target surface of width x height) into pixels_, at the
    // device's render scale: K times the size each way.
    void ReadBack();
    void ReadSurface(IDirect3DSurface8* surface, int width, int height);
    // Writes pixels_ as a PNG under the build folder when QUORVEX_SAVE_PNG is set; returns the path.
    std::string SavePng(const std::string& name) const;

    // A quad of TL vertices from (x0, y0) to (x1, y1) (strip order), one colour, uv 0..1.
    static void Quad(TlVertex out[4], float x0, float y0, float x1, float y1, D3DCOLOR colour, float z = 0.5f);
    void DrawQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z = 0.5f);
    // Overlay states: no lighting, no depth, no culling, no blending.
    void OverlayStates();
    // A managed A8R8G8B8 texture filled by fill(level, x, y) -> 0xAARRGGBB for each level.
    IDirect3DTexture8* MakeTexture(UINT width, UINT height, UINT levels, D3DCOLOR (*fill)(UINT, UINT, UINT));
    // A full-target copy: a pre-transformed quad from (origin, origin) to (origin + w, origin + h),
    // texture coordinates 0..u1 and 0..v1.
    void CopyQuad(IDirect3DBaseTexture8* texture, float origin, float w, float h, float u1, float v1);
    // Point sprites of `size` pixels (no distance scaling) over a black target in overlay states,
    // textured with 2 x 2 quadrants: red top-left, green top-right, blue bottom-left, white
    // bottom-right. The texture is the caller's to release.
    IDirect3DTexture8* BeginQuadrantSprites(float size);

    static IDirect3D8* d3d_;
    IDirect3DDevice8* device_ = nullptr;
    D3DPRESENT_PARAMETERS params_{};
    std::vector<uint8_t> pixels_;
    int width_ = 640, height_ = 480;
};

// The same on a device at render scale 2: every render target stored twice as large each way.
class ScaledGlTest : public GlTest {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// Expects a pixel within tolerance of a colour.
#define EXPECT_RGB_NEAR(pixel, R, G, B, tol)  \
    do {                                      \
        Rgba p_ = (pixel);                    \
        EXPECT_NEAR(p_.r, (R), (tol)) << "red";   \
        EXPECT_NEAR(p_.g, (G), (tol)) << "green"; \
        EXPECT_NEAR(p_.b, (B), (tol)) << "blue";  \
    } while (0)

// A pattern in which every texel differs from its neighbours.
D3DCOLOR NeighbourPattern(UINT level, UINT x, UINT y);

inline DWORD F2D(float f) {
    DWORD d;
    static_assert(sizeof d == sizeof f);
    __builtin_memcpy(&d, &f, 4);
    return d;
}

// Direct3D-convention matrix helpers (row vectors: v' = v * M).
D3DMATRIX MatIdentity();
D3DMATRIX MatMul(const D3DMATRIX& a, const D3DMATRIX& b);
D3DMATRIX MatTranslation(float x, float y, float z);
D3DMATRIX MatRotationY(float angle);
// Left-handed perspective: fovY in radians, aspect = width / height.
D3DMATRIX MatPerspectiveLH(float fovY, float aspect, float nearZ, float farZ);
// Transforms (x, y, z, 1) and returns (x, y, z, w).
void MatTransform(const D3DMATRIX& m, const float in[3], float out[4]);
// Direct3D screen position (pixel centres on integers) of a camera-space point through proj.
void ProjectToScreen(const D3DMATRIX& proj, const float camera[3], float vpW, float vpH, float* sx, float* sy);
