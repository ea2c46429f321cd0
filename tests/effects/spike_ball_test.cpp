// The spike ball: straight chains at rest, the per-frame pull that makes the tips trail, the normals
// of the apex and of the outside, the draws with the environment stage, and the jump on a beat.
#include "effects/spike_ball.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/plugins.h"
#include "music/music.h"
#include "recording_device.h"
#include "shell/frame.h"
#include "shell/timer.h"

namespace {

struct SpikeVertex {
    Vector3 p, n;
    D3DCOLOR diffuse;
    float u, v, u1, v1;
};
static_assert(sizeof(SpikeVertex) == 44);

constexpr int kPoints = kSpikeChainPoints;

Vector3 Sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Distance(Vector3 a, Vector3 b) { return Vector3Length(Sub(a, b)); }

TEST(SpikeBallPull, EachPointMovesOneOver26jPlusOneOfItsWay) {
    Vector3 chain[kPoints] = {};
    const Vector3 target = {26.0f * 33.0f, 0.0f, 0.0f}, step = {0.0f, 0.0f, 1.0f};
    SpikeBallPull(chain, target, step);
    for (int j : {0, 1, 2, 16, 31, 32}) {
        const float factor = 1.0f / static_cast<float>(26 * j + 1);
        EXPECT_NEAR(chain[j].x, target.x * factor, 1e-4) << j;  // 1, 1/27, 1/53, ... 1/833
        EXPECT_NEAR(chain[j].z, j * factor, 1e-5) << j;          // towards its own place: target + j step
        EXPECT_EQ(chain[j].y, 0.0f);
    }
    EXPECT_EQ(chain[0].x, target.x) << "the base takes its place at once";

    // A chain already in place stays there.
    Vector3 still[kPoints];
    for (int j = 0; j < kPoints; j++) still[j] = {1.0f, 2.0f + j, 3.0f};
    SpikeBallPull(still, {1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 0.0f});
    for (int j = 0; j < kPoints; j++) EXPECT_EQ(Distance(still[j], {1.0f, 2.0f + j, 3.0f}), 0.0f) << j;
}

class SpikeBall : public ::testing::Test {
  protected:
    void SetUp() override {
        DemoTime = 0.0f;
        FrameDelta = 0.1f;
        CurrentPosition = PreviousPosition = 0x2A00;
        ASSERT_EQ(SpikeBallInit(), 0);
        ASSERT_EQ(device().vertexBuffers.size(), 1u);
        vertices_ = device().vertexBuffers[0].get();
        ASSERT_EQ(vertices_->bytes.size(), 2376u * 44);
        SpikeBallUpdate();
        for (int i = 0; i < 2376; i++) rest_[i] = V(i).p;
    }
    void TearDown() override {
        SpikeBallDeinit();
        EXPECT_EQ(device().liveObjects, 0);
    }
    RecordingDevice& device() { return scope_.device(); }
    const SpikeVertex& V(int i) const { return RecordingDevice::As<SpikeVertex>(vertices_)[i]; }
    // Point j of line s (0..5) of face f.
    static int At(int f, int s, int j) { return 198 * f + 33 * s + j; }

    RecordingDeviceScope scope_;
    RecordedBuffer* vertices_ = nullptr;
    Vector3 rest_[2376];
};

TEST_F(SpikeBall, ChainsAreStraightAtRestAndMeetAtTheirApex) {
    for (int f = 0; f < 12; f++) {
        const Vector3 apex = V(At(f, 0, 32)).p;
        EXPECT_NEAR(Vector3Length(apex), 401.93, 0.01) << f;
        for (int s = 0; s < 6; s++) {
            const Vector3 base = V(At(f, s, 0)).p;
            EXPECT_NEAR(Vector3Length(base), 12.5, 1e-3) << "a corner of the dodecahedron";
            EXPECT_LT(Distance(V(At(f, s, 32)).p, apex), 1e-3) << f << " " << s;
            for (int j = 0; j < kPoints; j++) {
                Vector3 straight = {base.x + (apex.x - base.x) * j / 32, base.y + (apex.y - base.y) * j / 32,
                                    base.z + (apex.z - base.z) * j / 32};
                ASSERT_LT(Distance(V(At(f, s, j)).p, straight), 1e-3) << f << " " << s << " " << j;
            }
        }
        for (int j = 0; j < kPoints; j++) {
            EXPECT_EQ(std::memcmp(&V(At(f, 5, j)).p, &V(At(f, 0, j)).p, 24), 0) << "line 5 repeats line 0";
            EXPECT_EQ(V(At(f, 5, j)).u, 1.0f);
            EXPECT_EQ(V(At(f, 2, j)).u, 0.4f);
            EXPECT_EQ(V(At(f, 2, j)).v, 2.0f * j / 32.0f);
            EXPECT_EQ(V(At(f, 2, j)).diffuse, 0xFFFFFFFFu);
        }
    }
}

// Point j of every chain moves 1/(26j + 1) of the way to where the turned solid wants it.
TEST_F(SpikeBall, OneFrameOfTurningPullsEachPointByItsFactor) {
    DemoTime = 0.5f;
    SpikeBallUpdate();
    Matrix4 turn;
    turn.SetIdentity();
    turn.SetRotationXYZ(1.3f * DemoTime, 0.8f * DemoTime, 1.1f * DemoTime);
    for (int f = 0; f < 12; f++)
        for (int s = 0; s < 5; s++)
            for (int j : {0, 1, 5, 32}) {
                Vector3 rest = rest_[At(f, s, j)], wanted;
                TransformPoint(rest, wanted, turn);
                Vector3 moved = Sub(V(At(f, s, j)).p, rest), way = Sub(wanted, rest);
                const float factor = 1.0f / static_cast<float>(26 * j + 1);
                EXPECT_NEAR(moved.x, way.x * factor, 2e-3) << f << " " << s << " " << j;
                EXPECT_NEAR(moved.y, way.y * factor, 2e-3) << f << " " << s << " " << j;
                EXPECT_NEAR(moved.z, way.z * factor, 2e-3) << f << " " << s << " " << j;
            }
}

// Turning steadily, the points further out lag further behind; at twice the frame rate they follow
// more tightly, since the pull is per frame.
TEST_F(SpikeBall, TipsTrailAndAHigherFrameRateFollowsMoreTightly) {
    // After one second of turning at `fps`: the mean angle (radians, seen from the centre) between
    // point j of each chain and its wanted place.
    auto lagAfterOneSecond = [&](int fps, int j) {
        SpikeBallDeinit();
        EXPECT_EQ(SpikeBallInit(), 0);
        vertices_ = device().vertexBuffers.back().get();
        for (int frame = 1; frame <= fps; frame++) {
            DemoTime = static_cast<float>(frame) / static_cast<float>(fps);
            SpikeBallUpdate();
        }
        Matrix4 turn;
        turn.SetIdentity();
        turn.SetRotationXYZ(1.3f * DemoTime, 0.8f * DemoTime, 1.1f * DemoTime);
        double lag = 0.0;
        for (int f = 0; f < 12; f++)
            for (int s = 0; s < 5; s++) {
                Vector3 wanted, p = V(At(f, s, j)).p;
                TransformPoint(rest_[At(f, s, j)], wanted, turn);
                double cosine = Dot(p, wanted) / (Vector3Length(p) * Vector3Length(wanted));
                lag += std::acos(std::min(1.0, cosine)) / 60.0;
            }
        return lag;
    };
    EXPECT_LT(lagAfterOneSecond(30, 0), 1e-3);
    const double first = lagAfterOneSecond(30, 1), middle = lagAfterOneSecond(30, 16), tip = lagAfterOneSecond(30, 32);
    EXPECT_GT(first, 0.1);
    EXPECT_GT(middle, first);
    EXPECT_GT(tip, middle);
    EXPECT_LT(lagAfterOneSecond(60, 1), 0.8 * first);
    EXPECT_LT(lagAfterOneSecond(60, 32), tip);
}

// At rest every normal points out of its spike; turning, the normals stay unit length and the apex
// of each line takes the normal of its point 31.
TEST_F(SpikeBall, NormalsPointOutOfTheSpikeAndTheApexTakesPointThirtyOne) {
    for (int frame = 0; frame <= 84; frame++) {  // at rest, then 1.4 s of turning at 60 frames a second
        DemoTime = static_cast<float>(frame) / 60.0f;
        SpikeBallUpdate();
        for (int f = 0; f < 12; f++) {
            for (int s = 0; s < 6; s++) {
                ASSERT_EQ(std::memcmp(&V(At(f, s, 32)).n, &V(At(f, s, 31)).n, 12), 0) << f << " " << s;
                for (int j = 0; j < 32; j++) {
                    const Vector3 n = V(At(f, s, j)).n;
                    ASSERT_NEAR(Vector3Length(n), 1.0f, 1e-4) << f << " " << s << " " << j << " frame " << frame;
                    if (frame > 0) continue;
                    Vector3 axis = {0, 0, 0};  // the spike's axis at this height
                    for (int k = 0; k < 5; k++) {
                        Vector3 p = V(At(f, k, j)).p;
                        axis = {axis.x + p.x / 5, axis.y + p.y / 5, axis.z + p.z / 5};
                    }
                    ASSERT_GT(Dot(n, Sub(V(At(f, s, j)).p, axis)), 0.0f) << f << " " << s << " " << j;
                }
            }
        }
    }
}

// The strips: 60 of them, one per side of a spike; seen from outside, each side's triangles turn
// anticlockwise (the culling of clockwise triangles keeps the outside).
TEST_F(SpikeBall, StripsCoverTheSidesWithTheOutsideInFront) {
    ASSERT_EQ(device().indexBuffers.size(), 1u);
    const uint16_t* index = device().indexBuffers[0]->Indices();
    ASSERT_EQ(device().indexBuffers[0]->bytes.size(), 7920u);
    for (int f = 0; f < 12; f++)
        for (int s = 0; s < 5; s++)
            for (int j = 0; j < kPoints; j++) {
                const uint16_t* pair = index + 66 * (5 * f + s) + 2 * j;
                ASSERT_EQ(pair[0], At(f, s, j));
                ASSERT_EQ(pair[1], At(f, s + 1, j));
            }
    // First triangle of a strip cell: (line s, j), (line s+1, j), (line s, j+1).
    for (int f = 0; f < 12; f++)
        for (int s = 0; s < 5; s++) {
            Vector3 a = V(At(f, s, 0)).p, b = V(At(f, s + 1, 0)).p, c = V(At(f, s, 1)).p, n;
            Vector3Cross(Sub(b, a), Sub(c, a), n);
            EXPECT_GT(Dot(n, V(At(f, s, 0)).n), 0.0f) << f << " " << s;
        }

    device().ClearLog();
    SpikeBallRender();
    ASSERT_EQ(device().draws.size(), 60u);
    for (int f = 0; f < 12; f++)
        for (int s = 0; s < 5; s++) {
            const RecordedDraw& d = device().draws[5 * f + s];
            EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
            EXPECT_TRUE(d.indexed);
            EXPECT_EQ(d.startVertex, static_cast<UINT>(At(f, s, 0)));
            EXPECT_EQ(d.numVertices, 66u);
            EXPECT_EQ(d.startIndex, 66u * (5 * f + s));
            EXPECT_EQ(d.primitiveCount, 64u);
            EXPECT_EQ(d.fvf, 0x252u);
            EXPECT_EQ(d.stream, vertices_);
        }
    EXPECT_EQ(device().RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CW));
    // Stage 1 is back at rest after the draw.
    EXPECT_EQ(device().StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(device().StageState(1, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(device().stageTextures[1], nullptr);
    EXPECT_EQ(device().Count("SetTextureStageState 1 1 6"), 1) << "MODULATE4X while drawing";
    EXPECT_EQ(SharedCamera.Eye.y, -400.0f);
    EXPECT_EQ(SharedCamera.Fov, 0.785398f);
}

// On the first frame of a row with instrument 19 the ball is drawn 50 units nearer the camera, and
// the jump settles in half a second.
TEST_F(SpikeBall, JumpsTowardsTheCameraOnABeat) {
    NoteCell cells[2] = {{49, 19, 0, 0, 0}, {0, 0, 0, 0, 0}};
    Pattern pattern = {1, cells};
    MusicSong song{};
    song.patterns = &pattern;
    song.patternSlots = 1;
    song.numChannels = 2;
    SongHandle = &song;  // the heard row without a playing device: order 0, row 0

    const struct {
        int previous;  // position of the previous frame; the current one is 0x2A00
        float worldY;
    } frames[] = {
        {0x29FF, -50.0f}, {0x2A00, -40.0f}, {0x2A00, -30.0f}, {0x2A00, -20.0f},
        {0x2A00, -10.0f}, {0x2A00, 0.0f},   {0x2A00, 0.0f},   {0x29FF, -50.0f},
    };
    for (auto f : frames) {
        PreviousPosition = f.previous;
        device().ClearLog();
        SpikeBallRender();
        ASSERT_FALSE(device().draws.empty());
        EXPECT_NEAR(device().draws[0].world.m[3][1], f.worldY, 1e-4) << std::hex << f.previous;
    }
    SongHandle = nullptr;
}

TEST(SpikeBallInit, FailsWhenABufferCannotBeCreated) {
    for (int failing = 1; failing <= 2; failing++) {
        RecordingDeviceScope scope;
        scope.device().failingBufferCreation = failing;
        EXPECT_EQ(SpikeBallInit(), -1) << failing;
        SpikeBallDeinit();
        EXPECT_EQ(scope.device().liveObjects, 0) << failing;
    }
}

}  // namespace
