// The wobbling blob: its two profiles, the surface they make, normals that point outwards up to
// both poles, and what one frame writes and draws.
#include "effects/blob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/plugins.h"
#include "recording_device.h"
#include "shell/timer.h"

namespace {

constexpr double kTwoPi = 6.283184;

// The rows use angle i·kTwoPi/32 and the columns j·kTwoPi/64. Rows 32 and 33 and columns 64 and 65
// are included, so the profiles are checked as plain periodic formulas at and past the last ring.
TEST(BlobProfiles, AtTimeZero) {
    for (int i : {0, 3, 4, 8, 11, 16, 24, 32, 33}) {
        const double expected = 100 + 20 * std::sin(2 * i * kTwoPi / 32) * std::cos(3 * i * kTwoPi / 32);
        EXPECT_NEAR(BlobLatitudeRadius(i, 0.0f), expected, 1e-4) << "row " << i;
    }
    for (int j : {0, 5, 16, 21, 32, 48, 64, 65}) {
        const double expected = 1 + 0.4 * std::cos(j * kTwoPi / 64) * std::cos(2 * j * kTwoPi / 64);
        EXPECT_NEAR(BlobGirth(j, 0.0f), expected, 1e-6) << "column " << j;
    }
    // Landmarks: the pole row is round, the girth widest at column 0 and narrowest at 32.
    EXPECT_EQ(BlobLatitudeRadius(0, 0.0f), 100.0f);
    // Column 0 has cos 0 · cos 0 = 1, so the girth is 1 + 0.4 = 1.4.
    EXPECT_FLOAT_EQ(BlobGirth(0, 0.0f), 1.4f);
    // Column 32 is half a turn, so cos is -1 and cos of a full turn is 1, giving 1 - 0.4 = 0.6.
    EXPECT_NEAR(BlobGirth(32, 0.0f), 0.6f, 1e-6);
    // Column 16 is a quarter turn, where the first cosine is 0 and the wobble vanishes.
    EXPECT_NEAR(BlobGirth(16, 0.0f), 1.0f, 1e-6);
    // Both waves travel: later the profiles differ.
    EXPECT_NE(BlobLatitudeRadius(5, 1.0f), BlobLatitudeRadius(5, 0.0f));
    EXPECT_NE(BlobGirth(5, 1.0f), BlobGirth(5, 0.0f));
}

double Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(BlobSurface, PolesCloseAndNormalsPointOutwards) {
    // The grid is row-major with stride kBlobPointColumns, which is how `at` indexes it.
    std::vector<Vector3> points(kBlobPointRows * kBlobPointColumns);
    for (float t : {0.0f, 1.7f, 12.3f, 95.0f}) {
        BlobSurface(t, points.data());
        auto at = [&](int i, int j) { return points[i * kBlobPointColumns + j]; };
        // The poles: every column meets on the Z axis; column 64 closes the ring on column 0.
        for (int j = 0; j < kBlobColumns; j++) {
            EXPECT_EQ(at(0, j).x, 0.0f);
            EXPECT_EQ(at(0, j).y, 0.0f);
            EXPECT_EQ(at(0, j).z, BlobLatitudeRadius(0, t));
            EXPECT_NEAR(at(32, j).x, 0.0f, 1e-3);
            EXPECT_NEAR(at(32, j).y, 0.0f, 1e-3);
            EXPECT_NEAR(at(32, j).z, -BlobLatitudeRadius(32, t), 1e-3);
        }
        for (int i = 0; i < kBlobRows; i++) {
            // Column 64 repeats column 0 in x and y, so the ring closes at the seam.
            EXPECT_NEAR(at(i, 64).x, at(i, 0).x, 1e-3);
            EXPECT_NEAR(at(i, 64).y, at(i, 0).y, 1e-3);
        }
        // Unit normals that point away from the centre everywhere, the poles included: along +Z
        // at the top, along -Z at the bottom (where the neighbour row lies past the pole).
        for (int i = 0; i < kBlobRows; i++)
            for (int j = 0; j < kBlobColumns; j++) {
                // ASSERT stops the sweep for this time at the first bad normal, and reports t, i
                // and j.
                const Vector3 n = BlobNormal(points.data(), i, j);
                ASSERT_NEAR(Dot(n, n), 1.0, 1e-4) << t << " " << i << " " << j;
                // A positive dot with the position means the normal leans away from the origin at
                // every grid point.
                ASSERT_GT(Dot(n, at(i, j)), 0.0) << t << " " << i << " " << j;
            }
        for (int j = 0; j < kBlobColumns; j++) {
            // At the poles the normal must lie within 60 degrees of +Z at the top and -Z at the
            // bottom.
            EXPECT_GT(BlobNormal(points.data(), 0, j).z, 0.5f) << t << " " << j;
            EXPECT_LT(BlobNormal(points.data(), 32, j).z, -0.5f) << t << " " << j;
        }
    }
}

// Equal current and previous music positions mean no position change during a frame. The log is
// cleared after init, so each test sees only its own calls while the buffers made by init remain.
class Blob : public ::testing::Test {
  protected:
    void SetUp() override {
        FrameDelta = 0.02f;
        DemoTime = 0.0f;
        CurrentPosition = PreviousPosition = 0x3400;
        ASSERT_EQ(BlobInit(), 0);
        scope_.device().ClearLog();
    }
    void TearDown() override {
        BlobDeinit();
        // A fake Direct3D 8 device that records calls instead of drawing. Most calls append a text
        // line to the call log through Log, and setters keep the last value in maps that tests
        // query. Each draw becomes a RecordedDraw snapshot of the stream, stride, vertex shader,
        // target and world matrix. Created buffers, textures and surfaces stay owned by the
        // device's vectors and are handed out as raw pointers, while liveObjects counts counted
        // objects not yet released to zero. bufferCreations with failingBufferCreation, and
        // failingFormats, let a test make chosen creations fail, and RecordingDeviceScope swaps
        // the global Device for its lifetime.
        EXPECT_EQ(scope_.device().liveObjects, 0);
    }
    // Constructed before SetUp runs, so BlobInit already creates its buffers on the recording
    // device.
    RecordingDeviceScope scope_;
};

// Mirrors FVF 0x252: position, normal, diffuse and two texture coordinate pairs, 44 bytes in all,
// the stride the draws use.
struct Vertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse;
    float u0, v0, u1, v1;
};

TEST_F(Blob, InitLaysOutTheGridAndFailsCleanly) {
    RecordingDevice& d = scope_.device();
    ASSERT_EQ(d.indexBuffers.size(), 1u);
    ASSERT_EQ(d.vertexBuffers.size(), 1u);
    // 32 strips × 130 indices × 2 bytes = 8320.
    EXPECT_EQ(d.indexBuffers[0]->bytes.size(), 8320u);
    // 33 rows × 65 columns = 2145 vertices, × 44 bytes = 94380.
    EXPECT_EQ(d.vertexBuffers[0]->bytes.size(), 94380u);
    EXPECT_EQ(d.vertexBuffers[0]->fvf, 0x252u);
    EXPECT_EQ(d.vertexBuffers[0]->usage, static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    const uint16_t* index = d.indexBuffers[0]->Indices();
    for (int i : {0, 17, 31})
        for (int j : {0, 40, 64}) {
            // Strip i interleaves rows i and i + 1. For example, i = 17 and j = 40 give
            // index[2250] = 1145 and index[2251] = 1210.
            EXPECT_EQ(index[130 * i + 2 * j], 65 * i + j);
            EXPECT_EQ(index[130 * i + 2 * j + 1], 65 * (i + 1) + j);
        }
    const Vertex* v = RecordingDevice::As<Vertex>(d.vertexBuffers[0].get());
    for (int i : {0, 16, 32})
        for (int j : {0, 64}) {
            // Diffuse and the first texture pair are written once by init; the render test checks
            // only the fields a frame rewrites.
            EXPECT_EQ(v[65 * i + j].diffuse, 0xFFFFFFFFu);
            EXPECT_EQ(v[65 * i + j].u0, j / 64.0f);
            EXPECT_EQ(v[65 * i + j].v0, i / 32.0f);
        }

    BlobDeinit();
    // bufferCreations is reset so that n counts this init's own creations. n = 1 fails the first
    // buffer and n = 2 the second, and nothing made before the failure may stay alive.
    for (int n = 1; n <= 2; n++) {
        d.bufferCreations = 0;
        d.failingBufferCreation = n;
        EXPECT_EQ(BlobInit(), -1) << n;
        BlobDeinit();
        EXPECT_EQ(d.liveObjects, 0) << n;
    }
    d.failingBufferCreation = 0;
    BlobDeinit();  // harmless twice
    // Re-initialised so that TearDown's Deinit and its live-object check have something to
    // release.
    ASSERT_EQ(BlobInit(), 0);
}

// Exact equality with BlobSurface(3.0f) and BlobNormal requires the render to compute the same
// values from DemoTime.
TEST_F(Blob, RenderWritesTheSurfaceAndDrawsEnvironmentMapped) {
    RecordingDevice& d = scope_.device();
    DemoTime = 3.0f;
    BlobRender();
    std::vector<Vector3> points(kBlobPointRows * kBlobPointColumns);
    BlobSurface(3.0f, points.data());
    const Vertex* v = RecordingDevice::As<Vertex>(d.vertexBuffers[0].get());
    for (int i = 0; i < kBlobRows; i++)
        for (int j = 0; j < kBlobColumns; j++) {
            const Vertex& w = v[65 * i + j];
            const Vector3& p = points[i * kBlobPointColumns + j];
            const Vector3 n = BlobNormal(points.data(), i, j);
            ASSERT_EQ(w.x, p.x);
            ASSERT_EQ(w.y, p.y);
            ASSERT_EQ(w.z, p.z);
            ASSERT_EQ(w.nx, n.x);
            ASSERT_EQ(w.ny, n.y);
            ASSERT_EQ(w.nz, n.z);
            ASSERT_EQ(w.diffuse, 0xFFFFFFFFu);
        }

    // One strip per row band, 128 triangles from 130 vertices.
    ASSERT_EQ(d.draws.size(), 32u);
    for (UINT i = 0; i < 32; i++) {
        EXPECT_EQ(d.draws[i].type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(d.draws[i].startVertex, 65 * i);
        EXPECT_EQ(d.draws[i].numVertices, 130u);
        EXPECT_EQ(d.draws[i].startIndex, 130 * i);
        EXPECT_EQ(d.draws[i].primitiveCount, 128u);
        EXPECT_EQ(d.draws[i].stride, 44u);
        EXPECT_EQ(d.draws[i].world.m[3][1], 0.0f) << "no beat without music";
    }
    // Each environment stage state is set exactly once per frame.
    EXPECT_EQ(d.Count("SetTextureStageState 1 " + std::to_string(D3DTSS_COLOROP) + " " +
                      std::to_string(D3DTOP_MODULATE4X)),
              1);
    EXPECT_EQ(d.Count("SetTextureStageState 1 " + std::to_string(D3DTSS_TEXCOORDINDEX) + " " +
                      std::to_string(D3DTSS_TCI_CAMERASPACENORMAL)),
              1);
    // After the frame, stage 1 is disabled and unbound, culling is back to counter-clockwise, and
    // the shared camera eye is left at y = -500.
    EXPECT_EQ(d.StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(d.stageTextures[1], nullptr);
    EXPECT_EQ(d.RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(SharedCamera.Eye.y, -500.0f);
    EXPECT_NE(d.draws[0].world.m[0][0], 1.0f) << "the blob tumbles";
}

}  // namespace
