// The winding tunnel: where the visible tube starts for a travel, the fade of its far end, the lamp
// rings drawn at every eighth ring in that ring's own frame, and the lamp ring's vertex layout.
#include "effects/winding_tunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/plugins.h"
#include "recording_device.h"
#include "shell/timer.h"

namespace {

struct TubeVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
};
struct LampVertex {
    float x, y, z;
    D3DCOLOR diffuse, specular;
    float u, v;
};

constexpr DWORD kTubeFvf = 0x142, kLampFvf = 0x1C2;

RecordedBuffer* BufferWithFvf(RecordingDevice& device, DWORD fvf) {
    for (auto& buffer : device.vertexBuffers)
        if (buffer->fvf == fvf && buffer->refs > 0) return buffer.get();
    return nullptr;
}

int Grey(D3DCOLOR c) { return static_cast<int>(c & 0xFF); }

TEST(WindingTunnel, StartOfTheVisibleTube) {
    const struct {
        float travel;
        int n0;
        float v0, y0;
    } cases[] = {
        {1000.0f, 12, 0.75f, -62.5f},     // the first frame
        {1171.875f, 15, 0.9375f, 0.0f},   // exactly on an odd ring: that ring
        {1250.0f, 15, 0.9375f, -78.125f}, // exactly on an even ring: the floor rounds one lower
        {1300.0f, 16, 1.0f, -50.0f},
    };
    for (auto c : cases) {
        WindingTunnelStart start = WindingTunnelStartAt(c.travel);
        EXPECT_EQ(start.n0, c.n0) << c.travel;
        EXPECT_EQ(start.v0, c.v0) << c.travel;
        EXPECT_EQ(start.y0, c.y0) << c.travel;
        EXPECT_FLOAT_EQ(start.s, c.travel / 78.125f * 0.049087375f) << c.travel;
    }
}

TEST(WindingTunnel, RingsFadeToBlackOverTheFarEnd) {
    const struct {
        float y;
        D3DCOLOR colour;
    } cases[] = {
        {-62.5f, 0xFFFFFFFF},    {3671.875f, 0xFFFFFFFF},   // white up to the boundary
        {3672.0f, 0xFFFFFFFF},   {3921.875f, 0xFFCCCCCC},   // 0.8 of the way: 204
        {4296.875f, 0xFF808080},  // half way: 127.5 rounds to even 128
        {4921.875f, 0xFF000000}, {5000.0f, 0xFF000000},     // 1250 beyond and more: black
    };
    for (auto c : cases) EXPECT_EQ(WindingTunnelRingColour(c.y), c.colour) << c.y;
}

TEST(WindingTunnel, PathRunsAlongYAndBendsInXAndZ) {
    Vector3 start = WindingTunnelPath(0.0f, 0.0f);
    EXPECT_EQ(start.x, 0.0f);
    EXPECT_EQ(start.z, 0.0f);
    Vector3 p = WindingTunnelPath(1.0f, 250.0f);
    EXPECT_EQ(p.y, 250.0f);
    EXPECT_NEAR(p.x, 1600.0 * std::cos(1.0) * std::cos(0.5) * std::sin(0.3), 1e-3);
    EXPECT_NEAR(p.z, 1600.0 * std::sin(1.0) * std::cos(0.7) * std::sin(0.2), 1e-3);
}

class WindingTunnelFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(WindingTunnelInit(), 0);
        tube_ = BufferWithFvf(device(), kTubeFvf);
        lamps_ = BufferWithFvf(device(), kLampFvf);
        ASSERT_TRUE(tube_ && lamps_);
        FrameDelta = 0.1f;
    }
    void TearDown() override {
        WindingTunnelDeinit();
        EXPECT_EQ(device().liveObjects, 0);
    }
    RecordingDevice& device() { return scope_.device(); }
    const TubeVertex* Tube() const { return RecordingDevice::As<TubeVertex>(tube_); }
    // Centre of ring r of the tube: the mean of its 32 distinct profile points.
    Vector3 RingCentre(int r) const {
        Vector3 c = {0, 0, 0};
        for (int k = 0; k < 32; k++) {
            const TubeVertex& t = Tube()[33 * r + k];
            c = {c.x + t.x / 32, c.y + t.y / 32, c.z + t.z / 32};
        }
        return c;
    }
    // The lamp-ring draws of the last render, with their world matrices.
    std::vector<RecordedDraw> LampDraws() {
        std::vector<RecordedDraw> draws;
        for (const RecordedDraw& d : device().draws)
            if (!d.indexed && d.stream == lamps_) draws.push_back(d);
        return draws;
    }

    RecordingDeviceScope scope_;
    RecordedBuffer* tube_ = nullptr;
    RecordedBuffer* lamps_ = nullptr;
};

TEST_F(WindingTunnelFrame, LampRingsAtEveryEighthRingInTheirRingsFrame) {
    for (int frame = 0; frame < 12; frame++) {  // 1.2 s of flight: the start moves through all of 0..7
        device().ClearLog();
        WindingTunnelRender();
        const int n0 = static_cast<int>(std::lround(16.0f * Tube()[0].v));  // v of ring 0 is n0 / 16
        std::vector<int> rings;
        for (int r = 0; r < 65; r++)
            if ((n0 + r) % 8 == 0) rings.push_back(r);
        std::vector<RecordedDraw> draws = LampDraws();
        ASSERT_EQ(draws.size(), rings.size()) << "frame " << frame;
        EXPECT_TRUE(draws.size() == 8 || draws.size() == 9);
        for (size_t i = 0; i < draws.size(); i++) {
            EXPECT_EQ(draws[i].type, D3DPT_TRIANGLELIST);
            EXPECT_EQ(draws[i].startVertex, 0u);
            EXPECT_EQ(draws[i].primitiveCount, 1280u);
            EXPECT_EQ(draws[i].fvf, kLampFvf);
            // The lamp ring sits at its tube ring: the world translation is the ring's centre and
            // the ring's points lie 100 units from it, across the world's y axis (the tunnel's).
            Vector3 centre = RingCentre(rings[i]);
            const D3DMATRIX& w = draws[i].world;
            EXPECT_NEAR(w.m[3][0], centre.x, 0.05) << frame << " " << i;
            EXPECT_NEAR(w.m[3][1], centre.y, 0.05) << frame << " " << i;
            EXPECT_NEAR(w.m[3][2], centre.z, 0.05) << frame << " " << i;
            const TubeVertex& p = Tube()[33 * rings[i]];
            Vector3 d = {p.x - w.m[3][0], p.y - w.m[3][1], p.z - w.m[3][2]};
            EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 100.0, 0.05);
            EXPECT_NEAR(d.x * w.m[1][0] + d.y * w.m[1][1] + d.z * w.m[1][2], 0.0, 0.05);
        }
        EXPECT_EQ(device().Count("DrawIndexedPrimitive"), 64);
    }
}

TEST_F(WindingTunnelFrame, FliesAThousandUnitsASecondAndFadesItsFarEnd) {
    auto travel = [&] {  // D = n0 * 78.125 - y0, with y0 the first ring's distance ahead
        int n0 = static_cast<int>(std::lround(16.0f * Tube()[0].v));
        return n0 * 78.125 - RingCentre(0).y;
    };
    WindingTunnelRender();
    double before = travel();
    WindingTunnelRender();
    EXPECT_NEAR(travel() - before, 100.0, 0.05) << "0.1 s at 1000 units per second";

    EXPECT_GT(RingCentre(0).y, -78.2f);
    EXPECT_LE(RingCentre(0).y, 0.05f);
    for (int r = 0; r < 65; r++) {
        float y = RingCentre(r).y;
        float fade = 1 - (y - 3671.875f) / 1250;
        int expected = y <= 3671.875f ? 255 : std::max(0, static_cast<int>(std::lround(255 * fade)));
        for (int k = 0; k < 33; k++) {
            D3DCOLOR c = Tube()[33 * r + k].diffuse;
            ASSERT_EQ(c >> 24, 0xFFu);
            ASSERT_EQ(Grey(c), static_cast<int>((c >> 8) & 0xFF));
            ASSERT_EQ(Grey(c), static_cast<int>((c >> 16) & 0xFF));
            ASSERT_NEAR(Grey(c), expected, 1) << "ring " << r << " at y " << y;
        }
    }
    EXPECT_EQ(Tube()[0].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(Tube()[33 * 64].diffuse, 0xFF000000u) << "the last ring is black";

    // The camera looks down the tunnel from the origin; its settings stay for later effects.
    EXPECT_EQ(SharedCamera.Eye.x, 0.0f);
    EXPECT_EQ(SharedCamera.Target.y, 312.5f);
    EXPECT_EQ(SharedCamera.NearZ, 10.0f);
    EXPECT_EQ(SharedCamera.FarZ, 5078.125f);
    EXPECT_EQ(SharedCamera.Fov, 1.0471973f);
}

TEST_F(WindingTunnelFrame, TubeStripsJoinNeighbouringRings) {
    const uint16_t* index = device().indexBuffers.back()->Indices();
    ASSERT_EQ(device().indexBuffers.back()->bytes.size(), 8448u);
    for (int i = 0; i < 64; i++)
        for (int k = 0; k < 33; k++) {
            ASSERT_EQ(index[66 * i + 2 * k], 33 * i + k);
            ASSERT_EQ(index[66 * i + 2 * k + 1], 33 * (i + 1) + k);
        }
    device().ClearLog();
    WindingTunnelRender();
    int strip = 0;
    for (const RecordedDraw& d : device().draws) {
        if (!d.indexed) continue;
        EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(d.startVertex, 33u * strip);
        EXPECT_EQ(d.numVertices, 66u);
        EXPECT_EQ(d.startIndex, 66u * strip);
        EXPECT_EQ(d.primitiveCount, 64u);
        EXPECT_EQ(d.stream, tube_);
        strip++;
    }
    EXPECT_EQ(strip, 64);
    for (int n = 0; n < 65; n++)
        for (int k = 0; k < 33; k++) ASSERT_EQ(Tube()[33 * n + k].u, k / 32.0f);
    // Seen from the axis the strips' first triangles, (ring i, k) (ring i+1, k) (ring i, k+1), turn
    // clockwise: their normal by the right-hand rule points out of the tube, away from the camera.
    for (int i = 0; i < 64; i++) {
        Vector3 centre = RingCentre(i);
        for (int k = 0; k < 32; k++) {
            const TubeVertex &a = Tube()[33 * i + k], &b = Tube()[33 * (i + 1) + k], &c = Tube()[33 * i + k + 1];
            Vector3 n;
            Vector3Cross({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z}, n);
            ASSERT_GT(n.x * (a.x - centre.x) + n.y * (a.y - centre.y) + n.z * (a.z - centre.z), 0.0f) << i << " " << k;
        }
    }
}

// The lamp ring: 64 segments of 8 facets on a torus of radius 90 around the y axis; the facet b = 0
// of every even segment is a lamp, its floor one unit below the outer surface.
TEST_F(WindingTunnelFrame, LampRingLayout) {
    ASSERT_EQ(lamps_->bytes.size(), 3840u * 28);
    const LampVertex* v = RecordingDevice::As<LampVertex>(lamps_);
    int at = 0;
    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 8; b++) {
            const bool lamp = b == 0 && a % 2 == 0;
            const int count = lamp ? 30 : 6;
            // Every vertex is the torus point named by its texture coordinates, on the outer
            // surface or on a lamp's floor; the cell starts with its own corner.
            for (int i = 0; i < count; i++) {
                const LampVertex& p = v[at + i];
                int pa = static_cast<int>(std::lround(p.v * 4)), pb = static_cast<int>(std::lround(p.u * 6));
                ASSERT_EQ(p.u, pb / 6.0f);
                ASSERT_EQ(p.v, pa / 4.0f);
                ASSERT_TRUE(pa == a || pa == a + 1) << a << " " << b << " " << i;
                ASSERT_TRUE(pb == b || pb == b + 1) << a << " " << b << " " << i;
                Vector3 outer = LampRingPoint(pa, pb, 15.0f), floor = LampRingPoint(pa, pb, 14.0f);
                bool onOuter = p.x == outer.x && p.y == outer.y && p.z == outer.z;
                bool onFloor = p.x == floor.x && p.y == floor.y && p.z == floor.z;
                ASSERT_TRUE(onOuter || (lamp && onFloor)) << a << " " << b << " " << i;
                // Black walls, a white floor lit through the specular colour, white elsewhere.
                const bool wall = lamp && i < 24, lampFloor = lamp && i >= 24;
                ASSERT_EQ(p.diffuse, wall ? 0x00000000u : 0xFFFFFFFFu) << a << " " << b << " " << i;
                ASSERT_EQ(p.specular, lampFloor ? 0xFFFFFFFFu : 0x00000000u) << a << " " << b << " " << i;
                ASSERT_TRUE(!lampFloor || onFloor);
            }
            ASSERT_EQ(v[at].u, b / 6.0f);
            ASSERT_EQ(v[at].v, a / 4.0f);
            at += count;
        }
    }
    EXPECT_EQ(at, 3840);

    // All triangles of the surface and of the floors turn the same way, clockwise as seen from
    // outside the ring's tube, and the lamps face the tunnel's axis: their floors lie inside the
    // ring's centre circle.
    int sign = 0;
    for (int t = 0; t < 1280; t++) {
        const LampVertex* p = v + 3 * t;
        bool wall = p[0].diffuse == 0 && p[0].specular == 0;
        if (wall) continue;
        Vector3 e1 = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
        Vector3 e2 = {p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
        Vector3 n;
        Vector3Cross(e1, e2, n);
        // The tube's outward direction at the triangle: from the centre circle to the centroid.
        Vector3 c = {(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3, (p[0].z + p[1].z + p[2].z) / 3};
        float radius = std::sqrt(c.x * c.x + c.z * c.z);
        Vector3 out = {c.x - 90 * c.x / radius, c.y, c.z - 90 * c.z / radius};
        int s = n.x * out.x + n.y * out.y + n.z * out.z > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        ASSERT_EQ(s, sign) << "triangle " << t;
        if (p[0].specular) {
            EXPECT_LT(radius, 85.0f) << "lamp floor of triangle " << t;
        }
    }
    EXPECT_EQ(sign, -1) << "seen from outside the ring's tube they turn clockwise, the side the culling keeps";
}

TEST(WindingTunnelInit, FailsWhenABufferCannotBeCreated) {
    for (int failing = 1; failing <= 3; failing++) {
        RecordingDeviceScope scope;
        scope.device().failingBufferCreation = failing;
        EXPECT_EQ(WindingTunnelInit(), -1) << failing;
        WindingTunnelDeinit();
        EXPECT_EQ(scope.device().liveObjects, 0) << failing;
    }
}

}  // namespace
