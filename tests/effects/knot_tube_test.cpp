// The torus-knot tube: the knot's frames, the winding rule, the schedule of new knots, the buffers
// the init fills, and frames drawn on the schedule, flying in and seen from outside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "data/plugins.h"
#include "effects/knot_tube.h"
#include "recording_device.h"
#include "shell/timer.h"
#include "texgen/generators.h"

namespace {

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Minus(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

TEST(KnotPath, FramesCloseAfter256StepsAndStayOrthonormal) {
    for (int p = 1; p <= 5; p++) {
        for (int q = 1; q <= 5; q++) {
            if (p == q && p != 1) continue;  // never built
            for (int i = 0; i < 2; i++) {
                KnotFrame start = KnotPathFrame(p, q, static_cast<float>(i));
                KnotFrame end = KnotPathFrame(p, q, static_cast<float>(256 + i));
                EXPECT_LT(Vector3Length(Minus(end.centre, start.centre)), 0.01f) << p << "," << q << " frame " << i;
                EXPECT_LT(Vector3Length(Minus(end.binormal, start.binormal)), 1e-3f) << p << "," << q;
                EXPECT_LT(Vector3Length(Minus(end.normal, start.normal)), 1e-3f) << p << "," << q;
            }
            for (int i = 0; i < kKnotFrames; i++) {
                KnotFrame f = KnotPathFrame(p, q, static_cast<float>(i));
                Vector3 ahead = KnotPathFrame(p, q, static_cast<float>(i) + 0.1f).centre;
                Vector3 tangent = Minus(ahead, f.centre);
                Vector3Normalize(tangent);
                ASSERT_NEAR(Vector3Length(f.binormal), 1.0f, 1e-4) << p << "," << q << " frame " << i;
                ASSERT_NEAR(Vector3Length(f.normal), 1.0f, 1e-4) << p << "," << q << " frame " << i;
                ASSERT_NEAR(Dot(f.binormal, f.normal), 0.0f, 1e-4);
                ASSERT_NEAR(Dot(f.binormal, tangent), 0.0f, 1e-3);
                ASSERT_NEAR(Dot(f.normal, tangent), 0.0f, 1e-3);
            }
        }
    }
    // Both windings 1: a ring of radius 120 tilted about the y axis.
    KnotFrame f = KnotPathFrame(1, 1, 0.0f);
    EXPECT_FLOAT_EQ(f.centre.x, 120.0f);
    EXPECT_FLOAT_EQ(f.centre.y, 0.0f);
    EXPECT_FLOAT_EQ(f.centre.z, 0.0f);
}

TEST(KnotWindings, OneToFiveNeverEqualUnlessBothOneAndNeverTheKnotShownNow) {
    std::vector<std::pair<int, int>> shown = {{0, 0}, {1, 1}};
    for (int p = 1; p <= 5; p++)
        for (int q = 1; q <= 5; q++)
            if (p != q) shown.push_back({p, q});
    std::set<std::pair<int, int>> seen;
    SeedRandom(2024);
    for (auto [p0, q0] : shown) {
        for (int n = 0; n < 300; n++) {
            int p = -1, q = -1;
            PickWindings(p0, q0, p, q);
            ASSERT_TRUE(p >= 1 && p <= 5 && q >= 1 && q <= 5) << p << "," << q;
            ASSERT_TRUE(p != q || p == 1) << p << "," << q;
            ASSERT_FALSE(p == p0 && q == q0) << "the knot shown now came again: " << p << "," << q;
            seen.insert({p, q});
        }
    }
    // Every pair the rule allows turns up: (1, 1), the unequal pairs of 1..4, and 5 only beside a 4
    // (an equal pair 4, 4 with one of them raised).
    std::set<std::pair<int, int>> allowed = {{1, 1}, {4, 5}, {5, 4}};
    for (int p = 1; p <= 4; p++)
        for (int q = 1; q <= 4; q++)
            if (p != q) allowed.insert({p, q});
    EXPECT_EQ(seen, allowed);
}

// Orders visited one after another (rows 0, 1 and 31 of each), and the orders at which a knot is built.
std::vector<int> BuildOrders(const std::vector<int>& orders, MusicPosition before) {
    int index = 0;
    std::vector<int> built;
    MusicPosition previous = before;
    for (int order : orders) {
        for (int row : {0, 0, 1, 31}) {
            MusicPosition position = order << 8 | row;
            if (TakeScheduledOrder(index, previous, position)) built.push_back(order);
            previous = position;
        }
    }
    return built;
}

TEST(KnotSchedule, NewKnotsOnlyAtTheScheduledOrdersAndASkippedOrderStopsTheSchedule) {
    const struct {
        const char* what;
        std::vector<int> orders;
        MusicPosition before;
        std::vector<int> built;
    } cases[] = {
        {"the whole entry", {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}, 0xE1F,
         {15, 17, 19, 21, 22, 24, 26, 27}},
        {"order 17 skipped", {15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}, 0xE1F, {15}},
        {"order 15 entered before the effect", {15, 16, 17}, 0xF05, {}},  // waits for 15 for ever
        {"nothing at order 28 or later", {28, 29, 40, 63}, 0x1B3F, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildOrders(c.orders, c.before), c.built) << c.what;
    // Entering order 15 from the previous frame of the credits, in the middle of a row.
    int index = 0;
    EXPECT_TRUE(TakeScheduledOrder(index, 0xE1F, 0xF02));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(TakeScheduledOrder(index, 0xF02, 0xF02));
}

struct TubeVertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse;
    float tu0, tv0, tu1, tv1;
};

TEST(KnotTube, InitLaysOutSixteenStripsAndTheTextureCoordinates) {
    RecordingDeviceScope scope;
    RecordingDevice& device = scope.device();
    ASSERT_EQ(KnotTubeInit(), 0);
    ASSERT_EQ(device.indexBuffers.size(), 1u);
    const RecordedIndexBuffer* strips = device.indexBuffers[0].get();
    EXPECT_EQ(strips->bytes.size(), 17476u);
    EXPECT_EQ(strips->format, D3DFMT_INDEX16);
    EXPECT_EQ(strips->pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(strips->usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    const uint16_t* index = strips->Indices();
    for (int s = 0; s < 16; s++)
        for (int i = 0; i < 257; i++) {
            ASSERT_EQ(index[514 * s + 2 * i], 257 * s + i);
            ASSERT_EQ(index[514 * s + 2 * i + 1], 257 * (s + 1) + i);
        }

    ASSERT_EQ(device.vertexBuffers.size(), 1u);
    const RecordedBuffer* tube = device.vertexBuffers[0].get();
    EXPECT_EQ(tube->bytes.size(), 4369u * 44u);
    EXPECT_EQ(tube->usage, static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    EXPECT_EQ(tube->fvf, 0x252u);
    EXPECT_EQ(tube->pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(tube->lastLockFlags, static_cast<DWORD>(D3DLOCK_DISCARD));
    const TubeVertex* v = RecordingDevice::As<TubeVertex>(tube);
    const struct {
        int n, i;
        float tu, tv;
    } cases[] = {{0, 0, 0, 0},         {0, 32, 1, 0},   {0, 256, 8, 0},
                 {1, 0, 0, 0.0625f},   {16, 128, 4, 1}, {8, 3, 0.09375f, 0.5f}};
    for (auto c : cases) {
        const TubeVertex& vertex = v[257 * c.n + c.i];
        EXPECT_EQ(vertex.diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(vertex.tu0, c.tu) << c.n << "," << c.i;
        EXPECT_EQ(vertex.tv0, c.tv) << c.n << "," << c.i;
    }
    KnotTubeDeinit();
    EXPECT_EQ(device.liveObjects, 0);
    KnotTubeDeinit();  // harmless twice
}

TEST(KnotTube, InitFailsCleanlyWhenABufferCannotBeMade) {
    for (int failing : {1, 2}) {
        RecordingDeviceScope scope;
        scope.device().failingBufferCreation = failing;
        EXPECT_EQ(KnotTubeInit(), -1) << "buffer " << failing;
        KnotTubeDeinit();
        EXPECT_EQ(scope.device().liveObjects, 0) << "buffer " << failing;
    }
}

Matrix4 AsMatrix(const D3DMATRIX& m) {
    Matrix4 out;
    std::memcpy(&out, &m, sizeof out);
    return out;
}

// The tube as drawn: every triangle that shows its outside to the camera is clockwise on screen
// (kept by counter-clockwise culling) and every one that shows its inside is counter-clockwise
// (culled). The vertex normals are those of the quads as they are wound: across the tube, all
// pointing towards its centre line, so the reflection is mapped the same way all over the knot.
void ExpectSeenFromOutside(const RecordingDevice& device, const RecordedDraw& draw) {
    const TubeVertex* v = RecordingDevice::As<TubeVertex>(device.FindVertexBuffer(draw.stream));
    const uint16_t* index = device.indexBuffers[0]->Indices();
    Matrix4 world = AsMatrix(draw.world), view = AsMatrix(device.transforms.at(D3DTS_VIEW));
    auto toView = [&](const Vector3& p) {
        Vector3 w, c;
        TransformPoint(p, w, world);
        return TransformPoint(w, c, view);
    };
    auto position = [&](int k) { return Vector3{v[k].x, v[k].y, v[k].z}; };
    std::vector<Vector3> centre(257, Vector3{0, 0, 0});
    int inward = 0;
    for (int i = 0; i < 257; i++) {
        for (int n = 0; n < 16; n++) {
            centre[i].x += v[257 * n + i].x / 16;
            centre[i].y += v[257 * n + i].y / 16;
            centre[i].z += v[257 * n + i].z / 16;
        }
        for (int n = 0; n < 17; n++) {
            const TubeVertex& t = v[257 * n + i];
            Vector3 radial = Minus(position(257 * n + i), centre[i]);
            Vector3Normalize(radial);
            inward += Dot(Vector3{t.nx, t.ny, t.nz}, radial) < -0.9f;
        }
    }
    EXPECT_EQ(inward, 17 * 257) << "normals across the tube, towards its centre line";
    int kept = 0, culled = 0;
    for (int s = 0; s < 16; s++) {
        for (int t = 0; t < 512; t++) {
            int a = index[514 * s + t], b = index[514 * s + t + 1], c = index[514 * s + t + 2];
            if (t & 1) std::swap(a, b);  // odd strip triangles are wound the other way round
            Vector3 pa = toView(position(a)), pb = toView(position(b)), pc = toView(position(c));
            Vector3 middle = {(v[a].x + v[b].x + v[c].x) / 3, (v[a].y + v[b].y + v[c].y) / 3,
                              (v[a].z + v[b].z + v[c].z) / 3};
            Vector3 outward = Minus(toView(middle), toView(centre[(a % 257 + c % 257) / 2]));
            Vector3Normalize(outward);
            Vector3 toEye = {-pa.x, -pa.y, -pa.z};
            Vector3Normalize(toEye);
            float facing = Dot(outward, toEye);
            if (std::fabs(facing) < 0.3f || pa.z < 1 || pb.z < 1 || pc.z < 1) continue;
            // Screen: x right, y down.
            float ax = pa.x / pa.z, ay = -pa.y / pa.z, bx = pb.x / pb.z, by = -pb.y / pb.z, cx = pc.x / pc.z,
                  cy = -pc.y / pc.z;
            float clockwise = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
            if (facing > 0) {
                EXPECT_GT(clockwise, 0.0f) << "outside facing the camera culled: strip " << s << " triangle " << t;
                kept++;
            } else {
                EXPECT_LT(clockwise, 0.0f) << "inside drawn: strip " << s << " triangle " << t;
                culled++;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(kept, 1000);
    EXPECT_GT(culled, 1000);
}

// One run through the entry (the schedule only moves forward, so one test plays it all).
TEST(KnotTube, NewKnotsFlyInOnTheScheduledOrdersAndShowTheirOutside) {
    RecordingDeviceScope scope;
    RecordingDevice& device = scope.device();
    ASSERT_EQ(KnotTubeInit(), 0);
    RecordedBuffer* tube = device.vertexBuffers[0].get();
    SeedRandom(9);
    FrameDelta = 0.05f;
    DemoTime = 100.0f;
    PreviousPosition = 0xE1F;
    std::vector<int> built;
    std::vector<float> sinceBuild;  // the world's y translation on the frames after the last build
    bool checkedOutside = false;
    for (int order = 15; order < 28; order++) {
        for (int row = 0; row < 64; row++) {
            CurrentPosition = order << 8 | row;
            int locks = tube->locks;
            device.ClearLog();
            KnotTubeRender();
            if (tube->locks != locks) {
                built.push_back(order);
                sinceBuild.clear();
            }
            ASSERT_EQ(device.draws.size(), 16u);
            for (int s = 0; s < 16; s++) {
                const RecordedDraw& d = device.draws[s];
                EXPECT_TRUE(d.indexed);
                EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
                EXPECT_EQ(d.startVertex, 257u * s);
                EXPECT_EQ(d.numVertices, 514u);
                EXPECT_EQ(d.startIndex, 514u * s);
                EXPECT_EQ(d.primitiveCount, 512u);
                EXPECT_EQ(d.fvf, 0x252u);
                EXPECT_EQ(d.stride, 44u);
            }
            sinceBuild.push_back(device.draws[0].world.m[3][1]);
            if (order == 16 && row == 10 && !checkedOutside) {
                ExpectSeenFromOutside(device, device.draws[0]);
                checkedOutside = true;
            }
            PreviousPosition = CurrentPosition;
            DemoTime += FrameDelta;
        }
        // The knot built at the start of this order flew in from the eye (y = -500) within 2 s.
        if (!built.empty() && built.back() == order) {
            EXPECT_FLOAT_EQ(sinceBuild[0], -500.0f) << order;
            EXPECT_LT(sinceBuild[1], -400.0f);
            EXPECT_GT(sinceBuild[1], -500.0f);
            EXPECT_NEAR(sinceBuild[40], 0.0f, 1e-3) << "at rest two seconds later";
            EXPECT_EQ(sinceBuild[41], 0.0f) << "at rest two seconds later";
        }
    }
    EXPECT_EQ(built, (std::vector<int>{15, 17, 19, 21, 22, 24, 26, 27}));
    EXPECT_TRUE(checkedOutside);
    // The environment stage during the draws: camera-space normals through the env-map matrix,
    // four times the texture; at rest afterwards.
    EXPECT_GT(device.Count("SetTextureStageState 1 11 65536"), 0);
    EXPECT_GT(device.Count("SetTextureStageState 1 1 6"), 0);
    EXPECT_EQ(device.StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(device.StageState(1, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(device.RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(device.RenderState(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(SharedCamera.Eye.y, -500.0f);
    KnotTubeDeinit();
    EXPECT_EQ(device.liveObjects, 0);
}

}  // namespace
