// The spot-lit tunnel: the relief from its texture layer, the rings' fades and their travel with
// the wall, where the beams hit the wall on the spot map (the seam, the beam along the axis), and
// drawing the spot map without disturbing the render target that was bound.
#include "effects/spot_tunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/plugins.h"
#include "recording_device.h"
#include "shell/timer.h"
#include "texgen/layers.h"

namespace {

// A fresh tunnel on the recording device. FrameDelta stays 0 in these tests, so the flight
// distance never leaves 0 however often the tunnel is drawn.
class SpotTunnel : public ::testing::Test {
  protected:
    void SetUp() override {
        FrameDelta = 0.0f;
        DemoTime = 0.0f;
        ASSERT_EQ(TunnelInit(), 0);
        device().ClearLog();
    }
    void TearDown() override {
        TunnelDeinit();
        EXPECT_EQ(device().liveObjects, 0);
    }
    RecordingDevice& device() { return scope_.device(); }
    RecordedSurface* SpotMapLevel() { return device().textures.at(0)->level0.get(); }
    const TunnelVertex* Rings() { return RecordingDevice::As<TunnelVertex>(device().vertexBuffers.at(0).get()); }
    std::vector<const RecordedDraw*> SpotDraws() {
        std::vector<const RecordedDraw*> draws;
        for (const RecordedDraw& d : device().draws)
            if (d.target == SpotMapLevel()) draws.push_back(&d);
        return draws;
    }
    static const ScreenVertex* Quad(const RecordedDraw* d) {
        return reinterpret_cast<const ScreenVertex*>(d->vertices.data());
    }

  private:
    RecordingDeviceScope scope_;
};

float Radius(const TunnelVertex& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

TEST_F(SpotTunnel, InitCreatesTheMapAndBuffersAndFailsCleanly) {
    RecordingDevice& d = device();
    ASSERT_EQ(d.textures.size(), 1u);
    const RecordedSurface& map = *d.textures[0]->level0;
    EXPECT_EQ(map.width, 512u);
    EXPECT_EQ(map.height, 512u);
    EXPECT_EQ(map.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(map.usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));

    ASSERT_EQ(d.indexBuffers.size(), 2u);
    ASSERT_EQ(d.vertexBuffers.size(), 2u);
    EXPECT_EQ(d.indexBuffers[0]->bytes.size(), 33280u);
    EXPECT_EQ(d.vertexBuffers[0]->bytes.size(), 268320u);
    EXPECT_EQ(d.vertexBuffers[0]->fvf, 0x242u);
    EXPECT_EQ(d.vertexBuffers[0]->usage, static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    EXPECT_EQ(d.indexBuffers[1]->bytes.size(), 23808u);
    EXPECT_EQ(d.vertexBuffers[1]->bytes.size(), 49920u);
    EXPECT_EQ(d.vertexBuffers[1]->fvf, 0x142u);

    // Strips between neighbouring rings; texture u three times (base) and once (spots) around.
    const uint16_t* strip = d.indexBuffers[0]->Indices();
    for (int i : {0, 77, 127})
        for (int j : {0, 31, 64}) {
            EXPECT_EQ(strip[130 * i + 2 * j], 65 * i + j);
            EXPECT_EQ(strip[130 * i + 2 * j + 1], 65 * (i + 1) + j);
        }
    const TunnelVertex* rings = Rings();
    for (int r : {0, 128})
        for (int j : {0, 32, 64}) {
            EXPECT_EQ(rings[65 * r + j].u0, 3.0f * j / 64.0f);
            EXPECT_EQ(rings[65 * r + j].u1, j / 64.0f);
            EXPECT_EQ(rings[65 * r + j].diffuse, 0xFFFFFFFFu);
        }

    // The sphere: radius 50 from the +Z pole (ring 0) to the -Z pole (ring 31), a triangle list.
    struct SphereVertex {
        float x, y, z;
        D3DCOLOR diffuse;
        float u, v;
    };
    const SphereVertex* sphere = RecordingDevice::As<SphereVertex>(d.vertexBuffers[1].get());
    EXPECT_NEAR(sphere[0].z, 50.0f, 1e-4);
    EXPECT_NEAR(sphere[65 * 31 + 10].z, -50.0f, 1e-4);
    EXPECT_NEAR(sphere[65 * 31 + 10].v, 0.5f, 1e-6);
    for (int k : {0, 100, 1000, 2079}) {
        const SphereVertex& v = sphere[k];
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 50.0f, 1e-3) << k;
    }
    const uint16_t* list = d.indexBuffers[1]->Indices();
    const int last = 6 * (30 * 64 + 63);  // cell (30, 63)
    const int e0 = 65 * 30 + 63;
    const int expected[6] = {e0, e0 + 65, e0 + 66, e0, e0 + 66, e0 + 1};
    for (int k = 0; k < 6; k++) EXPECT_EQ(list[last + k], expected[k]);

    // Failures: the map in the second format, then none at all; each buffer in turn.
    TunnelDeinit();
    d.failingFormats = {D3DFMT_A8R8G8B8};
    ASSERT_EQ(TunnelInit(), 0);
    EXPECT_EQ(d.textures.back()->level0->format, D3DFMT_R5G6B5);
    TunnelDeinit();
    d.failingFormats = {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
    EXPECT_EQ(TunnelInit(), -1);
    TunnelDeinit();
    d.failingFormats.clear();
    for (int n = 1; n <= 4; n++) {
        d.bufferCreations = 0;
        d.failingBufferCreation = n;
        EXPECT_EQ(TunnelInit(), -1) << "buffer " << n;
        TunnelDeinit();
        EXPECT_EQ(d.liveObjects, 0) << "buffer " << n;
    }
    d.failingBufferCreation = 0;
    TunnelDeinit();  // harmless twice
    ASSERT_EQ(TunnelInit(), 0);
}

TEST(SpotTunnelRelief, HeightsFromTheMeanBlueOfFourPixels) {
    std::vector<uint8_t> layer(kTexLayerBytes, 0);
    // Column c of row r averages pixels 4c..4c+3; green, red and alpha never count.
    const struct {
        int row, col;
        uint8_t blue[4];
        float expected;
    } cases[] = {
        {0, 0, {0, 0, 0, 0}, 500.0f},
        {0, 63, {255, 255, 255, 255}, 125.0f},
        {17, 5, {1, 2, 3, 4}, 498.0f},            // 10 / 4 = 2, truncated; 2 * 375 / 255 = 2.9, truncated
        {255, 40, {255, 255, 255, 254}, 127.0f},  // 254 * 375 / 255 = 373.5: 373
        {128, 1, {100, 0, 0, 0}, 464.0f},         // 25 * 375 / 255 = 36.8: 36
    };
    for (auto& c : cases)
        for (int k = 0; k < 4; k++) {
            uint8_t* pixel = &layer[4 * (256 * c.row + 4 * c.col + k)];
            pixel[0] = c.blue[k];
            pixel[1] = pixel[2] = pixel[3] = 255;
        }
    std::vector<float> heights(kReliefRows * kReliefColumns);
    BuildReliefHeights(layer.data(), heights.data());
    for (auto& c : cases) EXPECT_EQ(heights[64 * c.row + c.col], c.expected) << c.row << " " << c.col;
    EXPECT_EQ(heights[64 * 17 + 6], 500.0f);  // a neighbour untouched
}

// At flight distance 0 the rings run from y = -5000 to 5000 on relief rows 0..128, taken from
// the relief layer the texture generator left, and fade to black at both ends.
TEST_F(SpotTunnel, RingsAtTheStartFollowTheReliefLayerAndFade) {
    TunnelRender();
    const uint8_t* layer = TexLayers[0];
    ASSERT_NE(layer, nullptr);
    const TunnelVertex* rings = Rings();
    float low = 1e9f, high = -1e9f;
    for (int r = 0; r < 129; r++) {
        for (int n = 0; n < 65; n++) {
            const TunnelVertex& v = rings[65 * r + n];
            const uint8_t* pixel = layer + 4 * (256 * r + 4 * (n & 63));
            const int m = (pixel[0] + pixel[4] + pixel[8] + pixel[12]) / 4;
            const float height = static_cast<float>(500 - m * 375 / 255);
            ASSERT_NEAR(Radius(v), height, 2e-3) << r << " " << n;
            ASSERT_EQ(v.y, -5000.0f + 78.125f * r);
            low = std::min(low, height);
            high = std::max(high, height);
        }
        // Column 64 closes the ring on column 0.
        EXPECT_NEAR(rings[65 * r + 64].x, rings[65 * r].x, 1e-3);
        EXPECT_NEAR(rings[65 * r + 64].z, rings[65 * r].z, 1e-3);
        EXPECT_EQ(rings[65 * r].v0, r / 32.0f);
        EXPECT_EQ(rings[65 * r].v1, r / 128.0f);
    }
    EXPECT_GE(low, 125.0f);
    EXPECT_LE(high, 500.0f);
    EXPECT_GT(high - low, 100.0f) << "the wall has a relief";

    const struct {
        int ring;
        D3DCOLOR colour;
    } fades[] = {
        {0, 0xFF000000},   {1, 0xFF101010},   {15, 0xFFEFEFEF}, {16, 0xFFFFFFFF}, {64, 0xFFFFFFFF},
        {111, 0xFFFFFFFF}, {112, 0xFFEFEFEF}, {126, 0xFF101010}, {127, 0xFF000000}, {128, 0xFF000000},
    };
    for (auto f : fades)
        for (int n : {0, 40, 64}) EXPECT_EQ(rings[65 * f.ring + n].diffuse, f.colour) << f.ring << " " << n;
}

TEST(SpotTunnelRings, ColourFadesOverBothEnds) {
    const struct {
        float y;
        D3DCOLOR colour;
    } cases[] = {
        {-6000.0f, 0xFF000000}, {-5000.0f, 0xFF000000}, {-4375.0f, 0xFF808080}, {-3750.0f, 0xFFFFFFFF},
        {3671.875f, 0xFFFFFFFF}, {4296.875f, 0xFF808080}, {4921.875f, 0xFF000000}, {7000.0f, 0xFF000000},
    };
    for (auto c : cases) EXPECT_EQ(TunnelRingColour(c.y), c.colour) << c.y;
}

// Whatever the flight distance, ring W of the world carries relief row W mod 256 and base v W / 32
// at y = 78.125 W - travel - 5000; the spot map's v stays with the camera's stretch. (The fixture's
// init provides the ring angles.) Radius 130 + row tells the relief row a ring carries.
TEST_F(SpotTunnel, ReliefAndBaseTextureMoveWithTheWall) {
    std::vector<float> heights(kReliefRows * kReliefColumns);
    for (int row = 0; row < kReliefRows; row++)
        for (int col = 0; col < kReliefColumns; col++) heights[64 * row + col] = 130.0f + row;
    std::vector<TunnelVertex> rings(129 * 65);
    for (float travel : {0.0f, 10.0f, 78.125f, 1000.5f, 20033.0f, 99999.9f}) {
        FillTunnelRings(rings.data(), heights.data(), travel);
        int first = 0;
        for (int r = 0; r < 129; r++) {
            const TunnelVertex& v = rings[65 * r + 17];
            const float w = (v.y + travel + 5000.0f) / 78.125f;
            const int world = static_cast<int>(std::lround(w));
            if (r == 0) first = world;
            ASSERT_NEAR(w, world, 1e-3) << travel << " ring " << r;
            ASSERT_EQ(world, first + r) << travel;
            ASSERT_EQ(static_cast<int>(std::lround(Radius(v))) - 130, world & 255) << travel << " ring " << r;
            ASSERT_NEAR(v.v0, world / 32.0f, 1e-3) << travel << " ring " << r;
            ASSERT_NEAR(v.v1, (v.y + 5000.0f) / 10000.0f, 1e-5) << travel << " ring " << r;
        }
        // The visible stretch: the first ring just behind y = -5000.
        EXPECT_LE(rings[0].y, -5000.0f);
        EXPECT_GT(rings[0].y, -5000.0f - 78.125f);
    }
}

TEST(SpotTunnelSpots, BeamsMeetTheWallAtTheirAngleAndHeight) {
    const struct {
        Vector3 d;
        float h, x, y;
    } cases[] = {
        {{1, 0, 0}, 0, 0, 256},             // angle 0: the map's left edge
        {{0, 0, 1}, 0, 128, 256},           // a quarter turn
        {{-1, 0, 0}, 0, 256, 256},          // half a turn
        {{0, 0, -1}, 0, 384, 256},          // three quarters
        {{0.6f, 0.8f, 0}, 1000, 0, 256 * (2 * (1000 + 500 * 0.8f / 0.6f) / 10000 + 1)},
        {{0, 0.6f, -0.8f}, -500, 384, 256 * (2 * (-500 + 500 * 0.6f / 0.8f) / 10000 + 1)},
        {{0, -1, 0.0001f}, 0, 128, -255744},  // almost along the axis: far away, but finite
    };
    for (auto c : cases) {
        float x = -1, y = -1;
        ASSERT_TRUE(SpotMapPoint(c.d, c.h, x, y));
        EXPECT_NEAR(x, c.x, 0.01) << c.d.x << " " << c.d.y << " " << c.d.z;
        EXPECT_NEAR(y, c.y, std::fabs(c.y) * 1e-4) << c.d.x << " " << c.d.y << " " << c.d.z;
    }
    // Along the axis there is no wall to meet: nothing is written.
    for (Vector3 d : {Vector3{0, 1, 0}, Vector3{0, -1, 0}, Vector3{0, 0, 0}}) {
        float x = -1, y = -1;
        EXPECT_FALSE(SpotMapPoint(d, 1000, x, y));
        EXPECT_EQ(x, -1);
        EXPECT_EQ(y, -1);
    }
}

// A spot whose corner beams run along the axis is skipped for the frame, also when only some
// corners do: here the two corners at polar angle 0 (the sphere's Z axis) are turned onto Y.
TEST(SpotTunnelSpots, SpotWithACornerAlongTheAxisIsSkipped) {
    Matrix4 zOntoY;
    zOntoY.SetIdentity();
    zOntoY.m[1][1] = 0;
    zOntoY.m[1][2] = -1;
    zOntoY.m[2][1] = 1;
    zOntoY.m[2][2] = 0;
    ScreenVertex quad[4];
    for (ScreenVertex& v : quad) v.x = v.y = -7;
    EXPECT_EQ(SpotQuad(0.0f, 0.3f, 0.3f, zOntoY, 1000.0f, quad), 0);
    for (const ScreenVertex& v : quad) {
        EXPECT_EQ(v.x, -7);
        EXPECT_EQ(v.y, -7);
    }
    Matrix4 identity;
    identity.SetIdentity();
    ASSERT_GT(SpotQuad(0.0f, 0.3f, 0.3f, identity, 1000.0f, quad), 0);
    for (const ScreenVertex& v : quad) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        EXPECT_GE(v.x, 0.0f);
    }
}

// The three spots at the start: each quad in the map, one of them across the map's left/right edge
// and so drawn twice, 512 pixels apart; a moment later they have moved with the sphere.
TEST_F(SpotTunnel, SpotMapDrawsEachSpotAndTheSeamOneTwice) {
    DrawSpotMap();
    std::vector<const RecordedDraw*> draws = SpotDraws();
    ASSERT_EQ(draws.size(), device().draws.size());
    ASSERT_GE(draws.size(), 3u);
    ASSERT_LE(draws.size(), 6u);
    int doubled = 0;
    for (size_t k = 0; k < draws.size(); k++) {
        const RecordedDraw* d = draws[k];
        EXPECT_TRUE(d->userPointer);
        EXPECT_EQ(d->type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(d->primitiveCount, 2u);
        EXPECT_EQ(d->fvf, kScreenVertexFvf);
        const ScreenVertex* q = Quad(d);
        const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(q[c].z, 0.25f);
            EXPECT_EQ(q[c].diffuse, 0xFFFFFFFFu);
            EXPECT_EQ(q[c].u, uv[c][0]);
            EXPECT_EQ(q[c].v, uv[c][1]);
        }
        const float left = std::min({q[0].x, q[1].x, q[2].x, q[3].x});
        const float right = std::max({q[0].x, q[1].x, q[2].x, q[3].x});
        if (right >= 512.0f) {  // across the edge: first to the right of it, then the same to the left
            ASSERT_LT(k + 1, draws.size());
            const ScreenVertex* again = Quad(draws[k + 1]);
            EXPECT_LT(left, 512.0f);
            for (int c = 0; c < 4; c++) {
                EXPECT_EQ(again[c].x, q[c].x - 512.0f);
                EXPECT_EQ(again[c].y, q[c].y);
            }
            doubled++;
            k++;
        } else {
            EXPECT_GE(left, 0.0f);
        }
    }
    EXPECT_GE(doubled, 1);
    EXPECT_EQ(draws.size(), 3u + doubled);

    // The spots turn with the sphere.
    const ScreenVertex before = *Quad(draws[0]);
    device().ClearLog();
    DemoTime = 0.5f;
    DrawSpotMap();
    std::vector<const RecordedDraw*> later = SpotDraws();
    ASSERT_GE(later.size(), 3u);
    EXPECT_NE(Quad(later[0])->x, before.x);
    EXPECT_NE(Quad(later[0])->y, before.y);
}

// The spot map is drawn with its own states into a cleared map without a depth surface; the target,
// depth surface and viewport that were bound come back, on the screen as in a capture texture.
TEST_F(SpotTunnel, SpotMapLeavesTheBoundTargetAsItWas) {
    RecordingDevice& d = device();
    IDirect3DTexture8* capture = nullptr;
    ASSERT_EQ(d.CreateTexture(1024, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &capture), D3D_OK);
    IDirect3DSurface8* captureDepth = nullptr;
    ASSERT_EQ(d.CreateDepthStencilSurface(1024, 512, D3DFMT_D16, D3DMULTISAMPLE_NONE, &captureDepth), D3D_OK);
    IDirect3DSurface8* captureLevel = nullptr;
    capture->GetSurfaceLevel(0, &captureLevel);

    const D3DVIEWPORT8 screen = {0, 0, 640, 480, 0.0f, 1.0f};
    for (bool capturing : {false, true}) {
        if (capturing) d.SetRenderTarget(captureLevel, captureDepth);
        d.SetViewport(&screen);
        IDirect3DSurface8* target = d.renderTarget;
        IDirect3DSurface8* depth = d.depthStencil;
        const ULONG targetRefs = static_cast<RecordedSurface*>(target)->refs;
        const ULONG depthRefs = static_cast<RecordedSurface*>(depth)->refs;
        d.ClearLog();

        DrawSpotMap();
        EXPECT_EQ(d.renderTarget, target) << capturing;
        EXPECT_EQ(d.depthStencil, depth) << capturing;
        EXPECT_EQ(d.viewport.X, 0u);
        EXPECT_EQ(d.viewport.Width, 640u) << capturing;
        EXPECT_EQ(d.viewport.Height, 480u) << capturing;
        EXPECT_EQ(static_cast<RecordedSurface*>(target)->refs, targetRefs) << capturing;
        EXPECT_EQ(static_cast<RecordedSurface*>(depth)->refs, depthRefs) << capturing;
        EXPECT_EQ(SpotMapLevel()->refs, 0u) << "the map's surface is released";
        EXPECT_EQ(d.Count("SetRenderTarget texture level 0 null"), 1) << capturing;
        ASSERT_EQ(d.clears.size(), 1u);
        EXPECT_EQ(d.clears[0], 0x00000000u);
        EXPECT_EQ(d.Count("Clear " + std::to_string(D3DCLEAR_TARGET) + " 0"), 1);
        EXPECT_EQ(SpotDraws().size(), d.draws.size());
        EXPECT_FALSE(d.draws.empty());
    }
    EXPECT_EQ(d.RenderState(D3DRS_ZENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(d.RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(d.RenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(d.RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));

    d.SetRenderTarget(d.backBuffer, d.depthBuffer);
    captureLevel->Release();
    captureDepth->Release();
    capture->Release();
}

// One frame: the spot map first, the 128 wall strips with the spot map added on stage 1, stage 1
// back at rest, then the sphere on the axis at its height; the camera's far plane and angle.
TEST_F(SpotTunnel, RenderDrawsTheWallWithSpotsThenTheSphere) {
    RecordingDevice& d = device();
    DemoTime = 2.0f;
    TunnelRender();
    std::vector<const RecordedDraw*> wall, sphere;
    for (const RecordedDraw& draw : d.draws) {
        if (draw.target == SpotMapLevel()) continue;
        (draw.type == D3DPT_TRIANGLESTRIP ? wall : sphere).push_back(&draw);
    }
    ASSERT_EQ(wall.size(), 128u);
    for (UINT r = 0; r < 128; r++) {
        EXPECT_EQ(wall[r]->startVertex, 65 * r);
        EXPECT_EQ(wall[r]->numVertices, 130u);
        EXPECT_EQ(wall[r]->startIndex, 130 * r);
        EXPECT_EQ(wall[r]->primitiveCount, 128u);
        EXPECT_EQ(wall[r]->fvf, 0x242u);
        EXPECT_EQ(wall[r]->stride, 32u);
    }
    ASSERT_EQ(sphere.size(), 1u);
    EXPECT_EQ(sphere[0]->type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(sphere[0]->numVertices, 2080u);
    EXPECT_EQ(sphere[0]->primitiveCount, 3968u);
    EXPECT_EQ(sphere[0]->fvf, 0x142u);
    EXPECT_NEAR(sphere[0]->world.m[3][1], 1000.0f + 750.0f * std::cos(0.6), 1e-3);
    EXPECT_EQ(sphere[0]->world.m[3][0], 0.0f);
    EXPECT_NE(sphere[0]->world.m[0][0], 1.0f) << "the sphere is turned";

    // Stage 1 adds the spot map during the wall and is at rest from the sphere on.
    auto at = [&](const std::string& line) {
        return std::find(d.calls.begin(), d.calls.end(), line) - d.calls.begin();
    };
    auto lastAt = [&](const std::string& line) {
        return d.calls.rend() - std::find(d.calls.rbegin(), d.calls.rend(), line) - 1;
    };
    const auto firstWall = at("DrawIndexedPrimitive 5 0 130 0 128");
    const auto lastWall = at("DrawIndexedPrimitive 5 8255 130 16510 128");
    const std::string add = "SetTextureStageState 1 " + std::to_string(D3DTSS_COLOROP) + " " + std::to_string(D3DTOP_ADD);
    const std::string off = "SetTextureStageState 1 " + std::to_string(D3DTSS_COLOROP) + " " + std::to_string(D3DTOP_DISABLE);
    ASSERT_LT(lastWall, static_cast<long>(d.calls.size()));
    EXPECT_LT(lastAt(add), firstWall);
    EXPECT_GT(lastAt(off), lastWall);
    EXPECT_EQ(d.StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(d.StageState(1, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(d.stageTextures[1], nullptr);
    EXPECT_EQ(d.RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(SharedCamera.FarZ, 5078.125f);
    EXPECT_EQ(SharedCamera.Fov, 1.0471973f);
}

}  // namespace
