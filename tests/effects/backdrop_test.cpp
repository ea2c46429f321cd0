// The drifting backdrop: the random walk of drift angles, the two planes in the vertex buffer, and
// what a frame sets and draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "data/plugins.h"
#include "effects/backdrop.h"
#include "effects/toolkit.h"
#include "recording_device.h"
#include "shell/timer.h"
#include "texgen/generators.h"

namespace {

// Compares the random generator's state with the one saved at the previous call, then saves the
// current one. The first call only primes the saved copy.
bool SameRandomState() {
    static RandomState before;
    RandomState now;
    GetRandomState(&now);
    bool same = std::memcmp(&before, &now, sizeof now) == 0;
    before = now;
    return same;
}

// At t = 0 the result is p1 and at t = 1 it is p2. Evenly spaced points give a straight line, and
// the last case reads the curve outside its interval.
TEST(BackdropDrift, CatmullRomRunsThroughTheMiddlePoints) {
    const struct {
        float p0, p1, p2, p3, t, expected;
    } cases[] = {
        {0, 0, 0, 0, 0.3f, 0},      {5, 1, 2, -7, 0, 1},     {5, 1, 2, -7, 1, 2},
        {0, 1, 2, 3, 0.5f, 1.5f},   {0, 1, 2, 3, 0.25f, 1.25f}, {0, 0, 1, 1, 0.5f, 0.5f},
        {0, 0, 0, 1, 2.5f, 4.6875f},  // outside its interval: 0.5 * (-6.25 + 15.625)
    };
    for (auto c : cases)
        EXPECT_FLOAT_EQ(CatmullRom(c.p0, c.p1, c.p2, c.p3, c.t), c.expected)
            << c.p0 << " " << c.p1 << " " << c.p2 << " " << c.p3 << " at " << c.t;
}

// The fields are p0..p3, timer, du and dv. The timer goes 1 - 0.02 = 0.98. All four points are 0,
// so the angle is 0 and du grows by 0.02 * cos 0.
TEST(BackdropDrift, TheFirstFrameDriftsAlongPlusUWithoutAStep) {
    DriftWalk walk = {0, 0, 0, 0, 1.0f, 0, 0};
    SameRandomState();
    EXPECT_EQ(AdvanceDrift(walk, 0.02f), 0.0f);
    EXPECT_TRUE(SameRandomState()) << "no step on the first frame";
    EXPECT_FLOAT_EQ(walk.du, 0.02f);
    EXPECT_EQ(walk.dv, 0.0f);
    EXPECT_FLOAT_EQ(walk.timer, 0.98f);
}

// Draws three values from seed 77 and then seeds again, so AdvanceDrift draws the same ones. step
// maps r in 0..32767 to (0.1 - 0.2 r / 32767) turns, that is, from -0.1 to 0.1 turns in radians.
TEST(BackdropDrift, ALongFrameIsCaughtUpOneStepPerFrame) {
    SeedRandom(77);
    int draws[3];
    for (int& r : draws) r = Random();
    auto step = [](int r) { return (0.1f - static_cast<float>(r) * 0.2f / 32767.0f) * 6.283184f; };
    SeedRandom(77);

    DriftWalk walk = {0, 0, 0, 0, 1.0f, 0, 0};
    AdvanceDrift(walk, 3.5f);  // the timer was not below 0 yet: no step
    EXPECT_EQ(walk.p3, 0.0f);
    // 1 - 3.5 = -2.5.
    EXPECT_FLOAT_EQ(walk.timer, -2.5f);

    const float s0 = step(draws[0]), s1 = step(draws[1]), s2 = step(draws[2]);
    const struct {
        float p0, p1, p2, p3, timer;
    } after[] = {
        {0, 0, 0, s0, -1.5f},                    // one step, t = 2.5: far outside the segment
        {0, 0, s0, s0 + s1, -0.5f},              // another
        {0, s0, s0 + s1, s0 + s1 + s2, 0.5f},    // caught up: t = 0.5 inside the segment
        {0, s0, s0 + s1, s0 + s1 + s2, 0.5f},    // no further step while the timer is not below 0
    };
    // Each call with zero delta takes at most one step: the points shift along and the timer gains
    // 1, going -2.5, -1.5, -0.5, 0.5. The angle is taken at t = 1 minus the timer before the call,
    // plus 1 when that timer was negative.
    for (auto& a : after) {
        float before = walk.timer;
        float angle = AdvanceDrift(walk, 0.0f);
        EXPECT_FLOAT_EQ(walk.p0, a.p0);
        EXPECT_FLOAT_EQ(walk.p1, a.p1);
        EXPECT_FLOAT_EQ(walk.p2, a.p2);
        EXPECT_FLOAT_EQ(walk.p3, a.p3);
        EXPECT_FLOAT_EQ(walk.timer, a.timer);
        EXPECT_FLOAT_EQ(angle, CatmullRom(a.p0, a.p1, a.p2, a.p3, 1.0f - (before < 0.0f ? before + 1.0f : before)));
    }
    // 0.6283184 is a tenth of 2 pi.
    for (float s : {s0, s1, s2}) EXPECT_LE(std::fabs(s), 0.6283184f + 1e-6f) << "at most a tenth of a turn";
}

// t comes from the timer before the delta: 1 - 0.6 = 0.4. The timer then drops to 0.35, and the
// offset moves 0.25 along the angle.
TEST(BackdropDrift, TheOffsetMovesOneTextureWidthPerSecondAlongTheAngle) {
    SeedRandom(5);
    DriftWalk walk = {0.3f, -0.2f, 0.9f, 1.4f, 0.6f, 2.0f, -1.0f};
    float angle = AdvanceDrift(walk, 0.25f);
    EXPECT_FLOAT_EQ(angle, CatmullRom(0.3f, -0.2f, 0.9f, 1.4f, 0.4f));
    EXPECT_NEAR(walk.du, 2.0f + 0.25f * std::cos(angle), 1e-6);
    EXPECT_NEAR(walk.dv, -1.0f + 0.25f * std::sin(angle), 1e-6);
    EXPECT_FLOAT_EQ(walk.timer, 0.35f);
}

// Three floats, a colour and four floats make 32 bytes, the stride the draws use. Eight vertices
// make the 8 * 32-byte buffer.
struct PlaneVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float tu0, tv0, tu1, tv1;
};

TEST(Backdrop, TwoTumblingPlanesAroundTheCameraWithTheTiledTextureDrifting) {
    RecordingDeviceScope scope;
    RecordingDevice& device = scope.device();
    ASSERT_EQ(BackdropInit(), 0);
    ASSERT_EQ(device.vertexBuffers.size(), 1u);
    RecordedBuffer* buffer = device.vertexBuffers[0].get();
    EXPECT_EQ(buffer->bytes.size(), 8u * 32u);
    EXPECT_EQ(buffer->usage, static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    EXPECT_EQ(buffer->fvf, 0x242u);
    EXPECT_EQ(buffer->pool, D3DPOOL_DEFAULT);
    const PlaneVertex* v = RecordingDevice::As<PlaneVertex>(buffer);
    // Bit 0 of k picks x and bit 1 picks y. The first four vertices make the plane at z = -100 and
    // the last four the plane at z = 100. The second texture coordinates run from 0 to 1 across
    // each plane.
    for (int k = 0; k < 8; k++) {
        float fx = static_cast<float>(k & 1), fy = static_cast<float>((k >> 1) & 1);
        EXPECT_EQ(v[k].x, fx ? 1500.0f : -1500.0f) << k;
        EXPECT_EQ(v[k].y, fy ? 1500.0f : -1500.0f) << k;
        EXPECT_EQ(v[k].z, k < 4 ? -100.0f : 100.0f) << k;
        EXPECT_EQ(v[k].diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(v[k].tu1, fx);
        EXPECT_EQ(v[k].tv1, fy);
    }

    SharedCamera.Fov = 0.6f;
    SharedCamera.NearZ = 2.0f;
    SharedCamera.FarZ = 2500.0f;
    SharedCamera.Aspect = 1.3333334f;
    DemoTime = 2.0f;
    FrameDelta = 0.25f;
    BackdropRender();
    const float du = v[0].tu0, dv = v[0].tv0;
    // Across each plane the first coordinates span 8, so the texture repeats eight times.
    for (int k = 0; k < 8; k++) {
        EXPECT_NEAR(v[k].tu0 - du, 8.0f * static_cast<float>(k & 1), 1e-4) << "eight tiles across, " << k;
        EXPECT_NEAR(v[k].tv0 - dv, 8.0f * static_cast<float>((k >> 1) & 1), 1e-4) << k;
    }
    EXPECT_EQ(SharedCamera.Fov, 0.6f) << "the lens is the one the camera holds";
    EXPECT_EQ(SharedCamera.NearZ, 2.0f);
    EXPECT_EQ(SharedCamera.FarZ, 2500.0f);
    // The camera at the origin, unrotated: view z is world -z (the camera frame looks down its back row).
    const D3DMATRIX& view = device.transforms[D3DTS_VIEW];
    const float expectedView[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(view.m[r][c], expectedView[r][c]) << r << c;
    // The x scale of the projection is 1 / tan(Fov / 2) with Fov 0.6, whatever aspect was set
    // above.
    EXPECT_FLOAT_EQ(device.transforms[D3DTS_PROJECTION].m[0][0], 1.0f / std::tan(0.3f));

    ASSERT_EQ(device.draws.size(), 2u);
    Matrix4 world;
    world.SetIdentity();
    world.SetRotationXYZ(0.4f, 0.36f, 0.44f);
    // Both planes are drawn with the same world rotation, each as a strip of two triangles over
    // its own four vertices starting at 4 * i.
    for (int i = 0; i < 2; i++) {
        const RecordedDraw& d = device.draws[i];
        EXPECT_FALSE(d.indexed);
        EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(d.startVertex, i * 4u);
        EXPECT_EQ(d.primitiveCount, 2u);
        EXPECT_EQ(d.fvf, 0x242u);
        EXPECT_EQ(d.stride, 32u);
        EXPECT_EQ(std::memcmp(&d.world, world.AsD3D(), sizeof world), 0);
    }
    // Texture 0 stretched on stage 1 during the draws, with the second coordinates; put back after.
    EXPECT_GT(device.Count("SetTextureStageState 1 1 4"), 0);
    // These are the states left once the draws are done: stage 1 disabled and without a texture.
    EXPECT_EQ(device.StageState(1, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(device.StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(device.stageTextures[1], nullptr);
    // No depth test, no depth writes and no blending. With culling off, both faces of the tumbling
    // planes are drawn.
    EXPECT_EQ(device.RenderState(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(device.RenderState(D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(device.RenderState(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(device.RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(device.RenderState(D3DRS_SHADEMODE), static_cast<DWORD>(D3DSHADE_GOURAUD));
    EXPECT_FALSE(device.Touched(D3DRS_LIGHTING));

    // A quarter of a second later the tiled texture has moved a quarter of its width.
    BackdropRender();
    // The offset moved 0.25 = FrameDelta times one texture width per second.
    EXPECT_NEAR(std::hypot(v[0].tu0 - du, v[0].tv0 - dv), 0.25f, 1e-4);

    BackdropDeinit();
    // Deinit releases every object; the second call must not release anything again.
    EXPECT_EQ(device.liveObjects, 0);
    BackdropDeinit();  // harmless twice
}

TEST(Backdrop, InitFailsWhenTheBufferCannotBeMade) {
    RecordingDeviceScope scope;
    // Makes the recording device fail to create buffers. Init must then return -1 and leave
    // nothing alive, even after a Deinit.
    scope.device().failingBufferCreation = 1;
    EXPECT_EQ(BackdropInit(), -1);
    BackdropDeinit();
    EXPECT_EQ(scope.device().liveObjects, 0);
}

}  // namespace
