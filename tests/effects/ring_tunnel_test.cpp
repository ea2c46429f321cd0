// The ring tunnel ride: the torus wall and the cables in its vertex buffer, the sparks drawn from
// Random and moving along the ring, their trail colours, and what a frame draws with which states.
#include "effects/ring_tunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data/plugins.h"
#include "recording_device.h"
#include "shell/display.h"
#include "shell/timer.h"
#include "texgen/bank.h"
#include "texgen/generators.h"

namespace {

// Mirrors one vertex of the tunnel buffer: six floats, two colours and two floats make 40 bytes,
// the stride the size check below multiplies by.
struct TunnelVertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse, specular;
    float u, v;
};
// Mirrors one spark vertex: three floats and a colour make 16 bytes per vertex.
struct SparkVertex {
    float x, y, z;
    D3DCOLOR diffuse;
};

// Both constants are truncated to six decimals, so the positions derived from them are compared
// with tolerances rather than exactly. kQuarter is the angle from the x axis to the first
// diagonal.
constexpr double kTwoPi = 6.283184;
constexpr double kQuarter = 3.141592 / 4;

// The wall point (r, g) and the cable point (e, r, j), from their definitions.
Vector3 Wall(int r, int g) {
    // a steps around the tube's cross-section in 16 parts, b around the ring in 64. The tube has
    // radius 100 on a ring of radius 1000, so (0, 0) is (1100, 0, 0) and r = 4 puts the point near
    // z = 100 above the centre line.
    double a = r * kTwoPi / 16, b = g * kTwoPi / 64;
    double ring = 1000 + 100 * std::cos(a);
    return {float(ring * std::cos(b)), float(ring * std::sin(b)), float(100 * std::sin(a))};
}
Vector3 Cable(int e, int r, int j) {
    // The two low bits of e pick the corner: e = 0 gives sx = sy = -1, e = 3 gives both +1. Each
    // cable is a tube of radius 3, and d swings between 4 and 34 sixteen times around the ring, so
    // the cable's furthest point is 3 + 34√2 from the centre line.
    double sx = 2 * (e & 1) - 1, sy = (e & 2) - 1;
    double a = r * kTwoPi / 16, b = j * kTwoPi / 256;
    double d = (std::cos(16 * b) + 1) * 15 + 4;
    double ring = 1000 + 3 * std::cos(a) + d * sx;
    return {float(ring * std::cos(b)), float(ring * std::sin(b)), float(3 * std::sin(a) + d * sy)};
}

// Distance of a point from the tube's centre line (the circle of radius 1000 in the z = 0 plane),
// and the direction around the tube: 0 towards the outside of the ring, pi/2 upwards.
double OffCentre(float x, float y, float z) { return std::hypot(std::hypot(x, y) - 1000.0, double(z)); }
// atan2 of height over radial offset, so a point straight above the centre line gives pi/2 and one
// on the outer side gives 0.
double AroundTube(float x, float y, float z) { return std::atan2(double(z), std::hypot(x, y) - 1000.0); }

// Compares each axis on its own against the tolerance and tags any failure with `what`.
void ExpectPoint(float x, float y, float z, const Vector3& p, const std::string& what, double tolerance = 2e-3) {
    EXPECT_NEAR(x, p.x, tolerance) << what;
    EXPECT_NEAR(y, p.y, tolerance) << what;
    EXPECT_NEAR(z, p.z, tolerance) << what;
}

class RingTunnel : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetUp pins the behaviour flags, clock and song position so every frame is repeatable.
        // The flags are saved here so TearDown can put them back.
        previousFlags_ = DeviceBehaviorFlags;
        DeviceBehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        DemoTime = 12.5f;
        FrameDelta = 0.0f;
        CurrentPosition = PreviousPosition = 0x1C00;
        // Textures in the slots the effect binds, so that binding them shows in the log.
        for (int slot : kSlots) {
            // scope_ is constructed before SetUp runs, so the textures come from the recording
            // device that is already installed. Each bank slot is saved first so TearDown can
            // restore it.
            savedBank_[slot] = TextureBank[slot];
            device().CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &TextureBank[slot]);
        }
    }
    void TearDown() override {
        // Deinit runs while scope_ still installs the recording device, so the effect releases its
        // objects on that device.
        RingTunnelDeinit();
        DeviceBehaviorFlags = previousFlags_;
        for (int slot : kSlots) TextureBank[slot] = savedBank_[slot];
    }
    RecordingDevice& device() { return scope_.device(); }
    // Both accessors rely on Init creating the tunnel buffer first and the spark buffer second.
    const TunnelVertex* Tunnel() { return RecordingDevice::As<TunnelVertex>(device().vertexBuffers[0].get()); }
    const SparkVertex* Sparks() { return RecordingDevice::As<SparkVertex>(device().vertexBuffers[1].get()); }
    // Index of the first log line equal to `line` at or after `from`, or -1.
    int Find(const std::string& line, int from = 0) {
        // Starting at `from` lets a test look for an ordered sequence of calls, each search
        // beginning after the previous match.
        for (size_t i = from; i < device().calls.size(); i++)
            if (device().calls[i] == line) return static_cast<int>(i);
        return -1;
    }

    static constexpr int kSlots[3] = {0, 7, 8};
    RecordingDeviceScope scope_;
    DWORD previousFlags_ = 0;
    IDirect3DTexture8* savedBank_[kTextureSlots] = {};
};

// The cases fix the ends and the middle of each scaling. Draw 0 maps 0 and 32767 to a = 40 and 50,
// draw 1 maps them to b = 10 and 25, and draw 4 to omega = 0.05 and 0.2. Draw 5 runs phi from 0 to
// 2π. Draw 3 adds quarter turns of π/2.
TEST(RingTunnelSparks, RecordsFromTheirSixDraws) {
    const struct {
        int draws[6];
        float a, b, alpha, omega, phi;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, 40.0f, 10.0f, 0.9817475f, 0.05f, 0.0f},
        {{32767, 32767, 32767, 3, 32767, 32767}, 50.0f, 25.0f, 0.9817475f + 1.178097f + 3 * 1.570796f, 0.2f, 6.283184f},
        {{16384, 0, 0, 6, 0, 0}, 45.0f, 10.0f, 0.9817475f + 2 * 1.570796f, 0.05f, 0.0f},  // R4: only the low two bits
        {{0, 16384, 16384, 1, 16384, 16384}, 40.0f, 17.5f, 0.9817475f + 0.589f + 1.570796f, 0.125f, 3.141592f},
    };
    for (const auto& c : cases) {
        // The third case passes 6 as the quadrant draw and expects two quarter turns, because only
        // its low two bits count.
        RingSpark s = MakeRingSpark(c.draws);
        EXPECT_NEAR(s.a, c.a, 1e-3) << c.draws[0];
        EXPECT_NEAR(s.b, c.b, 1e-3) << c.draws[1];
        EXPECT_NEAR(s.alpha, c.alpha, 1e-3) << c.draws[2] << " " << c.draws[3];
        EXPECT_NEAR(s.omega, c.omega, 1e-5) << c.draws[4];
        EXPECT_NEAR(s.phi, c.phi, 1e-3) << c.draws[5];
    }
    // Every direction lies at least pi/16 from the diagonals, where the cables run.
    for (int quadrant = 0; quadrant < 4; quadrant++) {
        // With draw 2 at its extremes, alpha spans 5π/16 to 11π/16 inside a quadrant. The
        // diagonals sit at 4π/16 and 12π/16, so the gap never falls below π/16.
        for (int r3 : {0, 1, 16384, 32766, 32767}) {
            const int draws[6] = {0, 0, r3, quadrant, 0, 0};
            double alpha = MakeRingSpark(draws).alpha;
            // Diagonals lie at π/4 + kπ/2, so this remainder is the signed distance to the nearest
            // one. For alpha = 5π/16 it gives π/16.
            double fromDiagonal = std::fabs(std::remainder(alpha - kQuarter, 2 * kQuarter));
            EXPECT_GE(fromDiagonal, kQuarter / 4 - 1e-5) << quadrant << " " << r3;
        }
    }
}

TEST(RingTunnelSparks, WrapBelowZeroKeepsTheTrailInPlace) {
    // Draw 4 = 30000 gives omega ≈ 0.187. One 0.02 s step from phi = 0.001 therefore falls by
    // about 0.0037, below zero, and must wrap up to about 6.2805.
    const int draws[6] = {12000, 20000, 3000, 2, 30000, 0};
    RingSpark spark = MakeRingSpark(draws);
    spark.phi = 0.001f;
    RingSpark unwrapped = spark;
    // The unwrapped copy differs from the wrapped angle by 2π, so every trail point of the two
    // must coincide.
    unwrapped.phi = 0.001f - spark.omega * 0.02f;  // the same step without the wrap, below 0
    Vector3 before[kRingTrailLength];
    for (int k = 0; k < kRingTrailLength; k++) before[k] = RingSparkTrailPoint(spark, k);

    AdvanceRingSpark(spark, 0.02f);
    EXPECT_GT(spark.phi, 6.27f);
    EXPECT_LT(spark.phi, 6.283184f);
    for (int k = 0; k < kRingTrailLength; k++) {
        Vector3 p = RingSparkTrailPoint(spark, k), q = RingSparkTrailPoint(unwrapped, k);
        ExpectPoint(p.x, p.y, p.z, q, "point " + std::to_string(k) + " against the unwrapped angle", 0.01);
        // One step of 0.02 s moves a point by at most omega * 0.02 * 1075 (about 4 units).
        double moved = std::hypot(p.x - before[k].x, p.y - before[k].y, p.z - before[k].z);
        // 1075 bounds a point's distance from the ring's axis: radius 1000 plus at most 75 off the
        // centre line, the largest offset the spark test below allows.
        EXPECT_LT(moved, spark.omega * 0.02 * 1075 + 0.01) << k;
    }
    // Without the wrap, the angle just goes down.
    spark.phi = 1.0f;
    AdvanceRingSpark(spark, 0.5f);
    // From phi = 1 a half-second step stays positive (about 0.906), so exactly omega * dt is
    // subtracted.
    EXPECT_FLOAT_EQ(spark.phi, 1.0f - spark.omega * 0.5f);
}

TEST(RingTunnelSparks, TrailsFadeFromTheHeadToTheTail) {
    const struct {
        int n;
        D3DCOLOR colour;
    } cases[] = {
        {0, 0xFFFFFFFF}, {1, 0xFFEFEFEF}, {8, 0xFF808080},  // 127.5 rounds to the even 128
        {14, 0xFF202020}, {15, 0xFF101010},
    };
    // Grey level n is 255 * (16 - n) / 16 rounded, with full alpha. For n = 1 that is 239.06,
    // giving 0xEF, and for n = 15 it is 15.94, giving 0x10.
    for (auto c : cases) EXPECT_EQ(RingTrailColour(c.n), c.colour) << c.n;
    for (int n = 1; n < kRingTrailLength; n++) EXPECT_LT(RingTrailColour(n) & 0xFF, RingTrailColour(n - 1) & 0xFF);
}

TEST_F(RingTunnel, WallAndCablesAreVertexPairStripsInsideTheTube) {
    ASSERT_EQ(RingTunnelInit(), 0);
    ASSERT_EQ(device().vertexBuffers.size(), 2u);
    const RecordedBuffer* buffer = device().vertexBuffers[0].get();
    // 16 wall strips of 130 vertices (65 pairs, g = 0..64) make 2080. 64 cable strips of 514
    // vertices (257 pairs, j = 0..256) make 32896, for 34976 in all.
    EXPECT_EQ(buffer->bytes.size(), 34976u * 40u);
    EXPECT_EQ(buffer->fvf, 0x1D2u);
    const TunnelVertex* v = Tunnel();

    const int walls[][2] = {{0, 0}, {0, 64}, {7, 33}, {15, 64}};
    for (auto w : walls) {
        int r = w[0], g = w[1];
        const TunnelVertex& top = v[130 * r + 2 * g];
        const TunnelVertex& bottom = v[130 * r + 2 * g + 1];
        std::string what = "wall " + std::to_string(r) + "," + std::to_string(g);
        ExpectPoint(top.x, top.y, top.z, Wall(r, g), what);
        ExpectPoint(bottom.x, bottom.y, bottom.z, Wall(r + 1, g), what + " (pair)");
        // The wall's u runs 0..4 around the ring, so the texture repeats four times along it.
        EXPECT_FLOAT_EQ(top.u, g * 4.0f / 64.0f) << what;
        EXPECT_FLOAT_EQ(top.v, r / 16.0f) << what;
        EXPECT_FLOAT_EQ(bottom.v, (r + 1) / 16.0f) << what;
    }
    const int cables[][3] = {{0, 0, 0}, {1, 5, 128}, {2, 15, 256}, {3, 8, 17}};
    for (auto c : cables) {
        int e = c[0], r = c[1], j = c[2];
        // Cable strips follow the 2080 wall vertices, one strip per (e, r), in the order 16 * e +
        // r.
        const TunnelVertex& top = v[2080 + 514 * (16 * e + r) + 2 * j];
        const TunnelVertex& bottom = v[2080 + 514 * (16 * e + r) + 2 * j + 1];
        std::string what = "cable " + std::to_string(e) + "," + std::to_string(r) + "," + std::to_string(j);
        ExpectPoint(top.x, top.y, top.z, Cable(e, r, j), what);
        ExpectPoint(bottom.x, bottom.y, bottom.z, Cable(e, r + 1, j), what + " (pair)");
        EXPECT_FLOAT_EQ(top.u, j * 4.0f / 256.0f) << what;
        EXPECT_FLOAT_EQ(bottom.v, (r + 1) / 16.0f) << what;
    }

    // The wall's normals point into the tube, so the head-light lights it from inside; the cables
    // stay well inside the wall, in the diagonal quadrants.
    for (int i = 0; i < 34976; i++) {
        const TunnelVertex& p = v[i];
        ASSERT_EQ(p.diffuse, 0xFFFFFFFFu) << i;
        ASSERT_EQ(p.specular, 0u) << i;
        if (i < 2080) {
            double b = std::atan2(double(p.y), double(p.x));
            double toCentre[3] = {1000 * std::cos(b) - p.x, 1000 * std::sin(b) - p.y, -double(p.z)};
            // Dividing by the tube radius 100 makes this the cosine between a unit normal and the
            // inward direction, so 0.9 allows about 26 degrees of tilt.
            double inward = (p.nx * toCentre[0] + p.ny * toCentre[1] + p.nz * toCentre[2]) / 100.0;
            ASSERT_GT(inward, 0.9) << "wall vertex " << i;
        } else {
            // 3 + 34√2 ≈ 51.08 is the farthest a cable point can be from the centre line, well
            // inside the wall at 100.
            ASSERT_LT(OffCentre(p.x, p.y, p.z), 3 + 34 * std::sqrt(2.0) + 0.01) << "cable vertex " << i;
        }
    }
}

TEST_F(RingTunnel, SparksComeFromSixDrawsEachAndStayBetweenTheCables) {
    // Reseeding after recording the draws makes Init consume the same sequence, so sparks can be
    // rebuilt from the recorded values in spark order.
    SeedRandom(4242);
    std::vector<int> draws(6 * kRingSparks);
    for (int& d : draws) d = Random();
    SeedRandom(4242);
    ASSERT_EQ(RingTunnelInit(), 0);
    RingTunnelRender();

    const SparkVertex* s = Sparks();
    // 256 sparks of 16 trail points fill 4096 vertices, and the 256 heads follow them, making
    // 4352.
    EXPECT_EQ(device().vertexBuffers[1]->bytes.size(), 4352u * 16u);
    EXPECT_EQ(device().vertexBuffers[1]->usage, 0x248u);
    for (int i : {0, 1, 128, 255}) {
        RingSpark spark = MakeRingSpark(&draws[6 * i]);
        for (int k = 0; k < kRingTrailLength; k++) {
            Vector3 p = RingSparkTrailPoint(spark, k);
            const SparkVertex& t = s[16 * i + k];
            ExpectPoint(t.x, t.y, t.z, p, "spark " + std::to_string(i) + " trail " + std::to_string(k));
        }
        const SparkVertex& head = s[4096 + i];
        ExpectPoint(head.x, head.y, head.z, RingSparkTrailPoint(spark, 0), "head " + std::to_string(i));
    }
    for (int i = 0; i < kRingSparks; i++) {
        const SparkVertex& head = s[4096 + i];
        EXPECT_EQ(head.diffuse, 0xFFFFFFFFu);
        for (int n = 0; n < kRingTrailLength; n++) ASSERT_EQ(s[16 * i + n].diffuse, RingTrailColour(n)) << i;
        double rho = OffCentre(head.x, head.y, head.z);
        EXPECT_GE(rho, 40.0 - 1e-3) << i;
        EXPECT_LE(rho, 75.0 + 1e-3) << i;
        double fromDiagonal = std::fabs(std::remainder(AroundTube(head.x, head.y, head.z) - kQuarter, 2 * kQuarter));
        EXPECT_GE(fromDiagonal, kQuarter / 4 - 1e-3) << i;
    }
}

TEST_F(RingTunnel, FrameDrawsWallCablesTrailsAndSpritesAndLeavesLightingOff) {
    ASSERT_EQ(RingTunnelInit(), 0);
    device().ClearLog();
    RingTunnelRender();

    std::vector<RecordedDraw>& draws = device().draws;
    // 16 wall strips, 64 cable strips, 256 trails and one draw for all heads give 337.
    ASSERT_EQ(draws.size(), 16u + 64u + 256u + 1u);
    for (int r = 0; r < 16; r++) {
        EXPECT_EQ(draws[r].type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(draws[r].startVertex, 130u * r);
        EXPECT_EQ(draws[r].primitiveCount, 128u);
        EXPECT_EQ(draws[r].fvf, 0x1D2u);
    }
    for (int m = 0; m < 64; m++) {
        // The last cable strip starts at 2080 + 514 * 63 = 34462, and the last trail at 16 * 255 =
        // 4080. Both starts appear in the ordered log searches below.
        EXPECT_EQ(draws[16 + m].startVertex, 2080u + 514u * m);
        EXPECT_EQ(draws[16 + m].primitiveCount, 512u);
    }
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(draws[80 + i].type, D3DPT_LINESTRIP);
        EXPECT_EQ(draws[80 + i].startVertex, 16u * i);
        EXPECT_EQ(draws[80 + i].primitiveCount, 15u);
        EXPECT_EQ(draws[80 + i].fvf, 0x42u);
    }
    const RecordedDraw& heads = draws.back();
    EXPECT_EQ(heads.type, D3DPT_POINTLIST);
    EXPECT_EQ(heads.startVertex, 4096u);
    EXPECT_EQ(heads.primitiveCount, 256u);

    // The head-light looks where the camera looks.
    ASSERT_TRUE(device().lights.count(0));
    const D3DLIGHT8& light = device().lights[0];
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(light.Direction.x, -SharedCamera.Basis.m[2][0]);
    EXPECT_FLOAT_EQ(light.Direction.z, -SharedCamera.Basis.m[2][2]);
    EXPECT_TRUE(device().lightsEnabled[0]);
    EXPECT_FLOAT_EQ(device().material.Power, 10.0f);
    EXPECT_FLOAT_EQ(device().material.Diffuse.b, 225.0f / 255.0f);

    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } after[] = {
        {D3DRS_LIGHTING, FALSE},         {D3DRS_ZENABLE, TRUE},           {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, TRUE},  {D3DRS_SRCBLEND, D3DBLEND_ONE},  {D3DRS_DESTBLEND, D3DBLEND_ONE},
        {D3DRS_POINTSPRITEENABLE, TRUE}, {D3DRS_POINTSCALEENABLE, TRUE},  {D3DRS_POINTSIZE, FloatBits(16.0f)},
        {D3DRS_POINTSCALE_A, 0},         {D3DRS_POINTSCALE_B, 0},         {D3DRS_POINTSCALE_C, FloatBits(1.0f)},
        {D3DRS_POINTSIZE_MIN, 0},        {D3DRS_CULLMODE, D3DCULL_NONE},
    };
    for (auto a : after) EXPECT_EQ(device().RenderState(a.state), a.value) << a.state;
    // The wall was lit and flat; the trails untextured, the heads textured again.
    EXPECT_EQ(Find("SetRenderState 137 1"), 0) << "lighting on first";
    int shadeFlat = Find("SetRenderState 9 1");
    EXPECT_GE(shadeFlat, 0);
    EXPECT_LT(shadeFlat, Find("DrawPrimitive 5 0 128"));
    int untextured = Find("SetTexture 0 null");
    EXPECT_GT(untextured, Find("DrawPrimitive 5 34462 512"));
    EXPECT_LT(untextured, Find("DrawPrimitive 3 0 15"));
    // Searching from the untextured call finds the rebinding that comes after the trails, not an
    // earlier binding.
    int textured = Find("SetTexture 0 texture", untextured);
    EXPECT_GT(textured, Find("DrawPrimitive 3 4080 15"));
    EXPECT_LT(textured, Find("DrawPrimitive 1 4096 256"));
}

TEST_F(RingTunnel, SoftwareVertexProcessingOnlyAroundTheSpritesOfAMixedDevice) {
    const DWORD flags[] = {D3DCREATE_MIXED_VERTEXPROCESSING, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                           D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    ASSERT_EQ(RingTunnelInit(), 0);
    for (DWORD f : flags) {
        DeviceBehaviorFlags = f;
        device().ClearLog();
        RingTunnelRender();
        if (f == D3DCREATE_MIXED_VERTEXPROCESSING) {
            // Exactly two log lines for state 153 means one switch on before the head draw and one
            // switch off after it.
            int on = Find("SetRenderState 153 1"), draw = Find("DrawPrimitive 1 4096 256"), off = Find("SetRenderState 153 0");
            EXPECT_GT(on, Find("DrawPrimitive 3 4080 15")) << "after the last trail";
            EXPECT_LT(on, draw);
            EXPECT_GT(off, draw);
            EXPECT_EQ(device().Count("SetRenderState 153 "), 2);
        } else {
            EXPECT_FALSE(device().Touched(D3DRS_SOFTWAREVERTEXPROCESSING)) << f;
        }
    }
}

TEST_F(RingTunnel, FailedBufferCreationFailsTheInitAndDeinitReleasesWhatWasMade) {
    for (int failing : {1, 2}) {
        // Each pass installs a fresh device, shadowing the fixture's. Its liveObjects therefore
        // counts only what Init made there: nothing when the first buffer fails, and the tunnel
        // buffer when the second fails.
        RecordingDeviceScope scope;
        scope.device().failingBufferCreation = failing;
        EXPECT_EQ(RingTunnelInit(), -1) << failing;
        EXPECT_EQ(scope.device().liveObjects, failing - 1) << failing;
        RingTunnelDeinit();
        EXPECT_EQ(scope.device().liveObjects, 0) << failing;
        RingTunnelDeinit();  // harmless twice
    }
}

}  // namespace
