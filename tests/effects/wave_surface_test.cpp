// The wave surface: the sheet and its strips, the heights and normals of a frame against the wave's
// formula (the grid's extra border included), the drum kick, and the camera and stage left behind.
#include "effects/wave_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "data/plugins.h"
#include "effects/toolkit.h"
#include "music/music.h"
#include "recording_device.h"
#include "shell/timer.h"

namespace {

struct SheetVertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse;
    float tu0, tv0, tu1, tv1;
};

// The wave's height at grid point (r, m), 0..65, at time t.
double WaveHeight(int r, int m, double t) {
    const double pi = 3.141592;
    double bend = 2.1991143 * std::cos((r + m) * pi / 64 + 0.7 * t);
    double swell = 200 * std::cos(2 * m * pi / 64 + 0.9 * t);
    return swell * std::cos(2 * r * pi / 64 + t + bend);
}
struct Point {
    double x, y, z;
};
Point GridPoint(int r, int m, double t) { return {-750 + 1500.0 / 65 * m, WaveHeight(r, m, t), -750 + 1500.0 / 65 * r}; }

class WaveSurface : public ::testing::Test {
  protected:
    void SetUp() override {
        DemoTime = 0.0f;
        FrameDelta = 0.1f;
        CurrentPosition = PreviousPosition = 0x2000;
        ASSERT_EQ(WaveSurfaceInit(), 0);
    }
    void TearDown() override { WaveSurfaceDeinit(); }
    RecordingDevice& device() { return scope_.device(); }
    const SheetVertex* Sheet() { return RecordingDevice::As<SheetVertex>(device().vertexBuffers[0].get()); }

    RecordingDeviceScope scope_;
};

TEST_F(WaveSurface, SheetAndStripsAreLaidOutOnce) {
    const RecordedBuffer* buffer = device().vertexBuffers[0].get();
    EXPECT_EQ(buffer->bytes.size(), 4096u * 44u);
    EXPECT_EQ(buffer->fvf, 0x252u);
    EXPECT_EQ(buffer->usage, 0x208u);
    const SheetVertex* v = Sheet();
    const int points[][2] = {{0, 0}, {0, 63}, {17, 40}, {63, 63}};
    for (auto p : points) {
        const SheetVertex& s = v[64 * p[0] + p[1]];
        EXPECT_NEAR(s.x, -726.9231 + 23.076923 * p[1], 1e-3) << p[0] << "," << p[1];
        EXPECT_NEAR(s.z, -726.9231 + 23.076923 * p[0], 1e-3) << p[0] << "," << p[1];
        EXPECT_EQ(s.diffuse, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(s.tu0, p[1] / 32.0f);
        EXPECT_FLOAT_EQ(s.tv0, p[0] / 32.0f);
    }

    const RecordedIndexBuffer& indices = *device().indexBuffers[0];
    ASSERT_EQ(indices.bytes.size(), 16128u);
    for (int s : {0, 31, 62}) {
        for (int j : {0, 1, 63}) {
            EXPECT_EQ(indices.Indices()[128 * s + 2 * j], 64 * s + j) << s << "," << j;
            EXPECT_EQ(indices.Indices()[128 * s + 2 * j + 1], 64 * (s + 1) + j) << s << "," << j;
        }
    }

    WaveSurfaceRender();
    ASSERT_EQ(device().draws.size(), 63u);
    for (int s = 0; s < 63; s++) {
        const RecordedDraw& d = device().draws[s];
        EXPECT_TRUE(d.indexed);
        EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(d.startVertex, 64u * s);
        EXPECT_EQ(d.numVertices, 128u);
        EXPECT_EQ(d.startIndex, 128u * s);
        EXPECT_EQ(d.primitiveCount, 126u);
    }
}

TEST_F(WaveSurface, HeightsAndNormalsFollowTheWaveUpToTheGridsBorder) {
    for (float t : {0.0f, 3.7f}) {
        DemoTime = t;
        WaveSurfaceUpdate();
        const SheetVertex* v = Sheet();
        // Row and column 63 take their normals from the grid's extra row and column (64, 65).
        const int points[][2] = {{0, 0}, {5, 9}, {31, 47}, {63, 0}, {0, 63}, {63, 63}};
        for (auto p : points) {
            int i = p[0], j = p[1];
            std::string where = std::to_string(i) + "," + std::to_string(j) + " at " + std::to_string(t);
            const SheetVertex& s = v[64 * i + j];
            EXPECT_NEAR(s.y, WaveHeight(i, j + 1, t), 0.01) << where;
            Point a = GridPoint(i, j + 1, t), b = GridPoint(i, j + 2, t);
            Point c = GridPoint(i + 1, j + 1, t), d = GridPoint(i + 1, j + 2, t);
            Point e = {c.x - b.x, c.y - b.y, c.z - b.z}, f = {d.x - a.x, d.y - a.y, d.z - a.z};
            Point n = {e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
            double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            EXPECT_NEAR(s.nx, n.x / length, 1e-4) << where;
            EXPECT_NEAR(s.ny, n.y / length, 1e-4) << where;
            EXPECT_NEAR(s.nz, n.z / length, 1e-4) << where;
        }
    }
    // At T = 0 the first column of the grid has a known height: 200 cos(2 pi / 64) cos(2.1991143 cos(pi / 64)).
    DemoTime = 0.0f;
    WaveSurfaceUpdate();
    EXPECT_NEAR(Sheet()[0].y, 200 * std::cos(2 * 3.141592 / 64) * std::cos(2.1991143 * std::cos(3.141592 / 64)), 0.01);
}

TEST_F(WaveSurface, KickRestartsOnEveryNoteOfTheDrumAndFallsInHalfASecond) {
    // One channel, order 0 plays a pattern whose row 0 names instrument 19 (or not, as the step says).
    NoteCell cell = {};
    Pattern pattern = {1, &cell};
    MusicSong song{};
    song.patterns = &pattern;
    song.patternSlots = 1;
    song.numChannels = 1;
    MusicSong* previousSong = SongHandle;
    SongHandle = &song;

    const struct {
        int position;  // the frame's position; the previous frame's is the step before
        int instrument;
        float delta;
        float lift;  // the sheet's offset towards the camera in this frame
    } steps[] = {
        {0x2001, 24, 0.1f, 0.0f},   // another instrument: nothing
        {0x2002, 19, 0.1f, -50.0f},  // the drum: full kick
        {0x2003, 19, 0.1f, -50.0f},  // the drum on the next row: full kick again
        {0x2003, 19, 0.1f, -40.0f},  // the same row again: no new kick, falling at 2 per second
        {0x2004, 0, 0.1f, -30.0f},   // a row without it: still falling
        {0x2005, 0, 0.2f, -20.0f},
        {0x2006, 0, 0.3f, 0.0f},  // clamped at 0
        {0x2007, 0, 0.1f, 0.0f},
    };
    int previous = 0x2000;
    for (auto s : steps) {
        cell.instrument = static_cast<uint8_t>(s.instrument);
        PreviousPosition = previous;
        CurrentPosition = s.position;
        FrameDelta = s.delta;
        device().draws.clear();
        WaveSurfaceRender();
        ASSERT_FALSE(device().draws.empty());
        EXPECT_NEAR(device().draws[0].world.m[3][1], s.lift, 1e-4) << std::hex << s.position;
        previous = s.position;
    }
    SongHandle = previousSong;
}

TEST_F(WaveSurface, CameraLooksUpWideAndLeavesTheDefaultViewAndAQuietStageOne) {
    SharedCamera.Fov = 0.3f;
    DemoTime = 2.0f;
    WaveSurfaceRender();
    // Drawn with a 90 degree view: the horizontal projection scale is 1 / tan(pi / 4).
    EXPECT_NEAR(device().transforms[D3DTS_PROJECTION].m[0][0], 1.0, 1e-5);
    EXPECT_NEAR(SharedCamera.Eye.x, 40 * std::sin(2.2), 1e-4);
    EXPECT_FLOAT_EQ(SharedCamera.Eye.y, -450.0f);
    EXPECT_NEAR(SharedCamera.Eye.z, 40 * std::cos(2.2), 1e-4);
    EXPECT_FLOAT_EQ(SharedCamera.Fov, 0.785398f);

    // Stage 1 reflected the second texture during the draws and is at rest afterwards.
    bool reflected = false;
    for (const std::string& line : device().calls) {
        if (line == "SetTextureStageState 1 " + std::to_string(D3DTSS_TEXCOORDINDEX) + " " +
                        std::to_string(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR)) reflected = true;
        if (line.rfind("DrawIndexedPrimitive", 0) == 0) {
            EXPECT_TRUE(reflected);
            break;
        }
    }
    EXPECT_EQ(device().StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(device().StageState(1, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(device().stageTextures[1], nullptr);
    EXPECT_EQ(device().RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(device().RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
}

TEST(WaveSurfaceInit, FailedBufferCreationFailsTheInitAndDeinitReleasesWhatWasMade) {
    for (int failing : {1, 2}) {
        RecordingDeviceScope scope;
        scope.device().failingBufferCreation = failing;
        EXPECT_EQ(WaveSurfaceInit(), -1) << failing;
        EXPECT_EQ(scope.device().liveObjects, failing - 1) << failing;
        WaveSurfaceDeinit();
        EXPECT_EQ(scope.device().liveObjects, 0) << failing;
        WaveSurfaceDeinit();  // harmless twice
    }
}

}  // namespace
