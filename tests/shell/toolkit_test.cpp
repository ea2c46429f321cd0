// The effects' toolkit: floor, camera basis, view and projection, matrix methods.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/toolkit.h"
#include "fakes.h"
#include "music/music.h"
#include "shell/display.h"

namespace {

TEST(Toolkit, FloorValueRoundsIntegersTheWayTheEffectsExpect) {
    const struct {
        double x, expected;
    } cases[] = {
        {2.5, 2.0},   {-0.5, -1.0}, {2.0, 1.0},  {-2.0, -2.0}, {3.0, 3.0},  {0.0, 0.0},
        {-1.0, -2.0}, {0.25, 0.0},  {-0.25, -1.0}, {7.999, 7.0}, {1.0, 1.0}, {4.0, 3.0},
    };
    for (auto c : cases) EXPECT_EQ(FloorValue(c.x), c.expected) << c.x;
}

// The camera hands its matrices to the device: a fake one takes them.
void UseFakeDevice() {
    ResetShellFixture();
    Direct3D = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters{};
    ASSERT_EQ(Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &Device), D3D_OK);
}

TEST(Toolkit, CameraLookingAlongYHasZUpAndSeesTheTargetInFront) {
    UseFakeDevice();

    Camera camera{};
    CameraInit(&camera);
    camera.Eye = {0.0f, -400.0f, 0.0f};
    camera.Target = {0.0f, 0.0f, 0.0f};
    CameraLookAt(&camera);
    const float expected[4][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, -400, 0}};
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++) EXPECT_NEAR(camera.Basis.m[r][c], expected[r][c], 1e-6f) << r << "," << c;
    EXPECT_EQ(camera.Basis.m[3][3], 1.0f);

    CameraApplyView(&camera);
    Vector3 origin{0, 0, 0}, inView;
    TransformPoint(origin, inView, camera.View);
    EXPECT_NEAR(inView.x, 0.0f, 1e-4f);
    EXPECT_NEAR(inView.y, 0.0f, 1e-4f);
    EXPECT_NEAR(inView.z, 400.0f, 1e-4f);
    // A point above the target (+z in the world) is above in view space (+y), one to the right is +x.
    Vector3 above{0, 0, 10}, right{10, 0, 0};
    TransformPoint(above, inView, camera.View);
    EXPECT_NEAR(inView.y, 10.0f, 1e-4f);
    TransformPoint(right, inView, camera.View);
    EXPECT_NEAR(inView.x, 10.0f, 1e-4f);
}

TEST(Toolkit, ProjectionFromTheStartUpValues) {
    UseFakeDevice();
    Camera camera{};
    CameraInit(&camera);
    camera.FarZ = 3000.0f;
    camera.NearZ = 1.0f;
    CameraApplyProjection(&camera);
    const Matrix4& p = camera.Projection;
    float s = static_cast<float>(1.0 / std::tan(0.392699));
    EXPECT_FLOAT_EQ(p.m[0][0], s);
    EXPECT_FLOAT_EQ(p.m[1][1], s * 1.3333334f);
    EXPECT_FLOAT_EQ(p.m[2][2], 3000.0f / 2999.0f);
    EXPECT_GT(p.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], -p.m[2][2]);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(p.m[3][3], 0.0f);
}

TEST(Toolkit, RotationsPreMultiplyAndInvertRigidUndoesThem) {
    Matrix4 m;
    m.SetIdentity();
    m.RotateZ(0.5f);  // R * I: row 0 = (cos, sin, 0), row 1 = (-sin, cos, 0)
    EXPECT_FLOAT_EQ(m.m[0][0], std::cos(0.5f));
    EXPECT_FLOAT_EQ(m.m[0][1], std::sin(0.5f));
    EXPECT_FLOAT_EQ(m.m[1][0], -std::sin(0.5f));
    m.RotateY(0.3f);
    m.m[3][0] = 5.0f;
    m.m[3][1] = -7.0f;
    m.m[3][2] = 2.0f;
    Matrix4 inverse = m;
    inverse.InvertRigid();
    Vector3 p{1.5f, -2.0f, 3.0f}, there, back;
    TransformPoint(p, there, m);
    TransformPoint(there, back, inverse);
    EXPECT_NEAR(back.x, p.x, 1e-5f);
    EXPECT_NEAR(back.y, p.y, 1e-5f);
    EXPECT_NEAR(back.z, p.z, 1e-5f);

    // X first, then Y, then Z: (0, 1, 0) turned 90 degrees about X lands on +z, then about Y on +x.
    Matrix4 r;
    r.SetIdentity();
    r.SetRotationXYZ(1.5707964f, 1.5707964f, 0.0f);
    Vector3 y{0, 1, 0}, turned;
    TransformPoint(y, turned, r);
    EXPECT_NEAR(turned.x, 1.0f, 1e-6f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-6f);
}

TEST(Toolkit, QuadNormalOfATriangleAndAliasedOutputs) {
    Vector3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, n;
    QuadNormal(n, a, a, b, c);  // the triangle (a, b, c): normalize((b - a) x (c - a)) = +z
    EXPECT_FLOAT_EQ(n.z, 1.0f);
    Vector3 v{1, 0, 0}, w{0, 1, 0};
    Vector3Cross(v, w, v);  // output aliases an input
    EXPECT_FLOAT_EQ(v.z, 1.0f);
    EXPECT_FLOAT_EQ(v.x, 0.0f);
}

}  // namespace

namespace {

TEST(MusicSync, AnInstrumentCountsWhenACellOfTheHeardRowNamesIt) {
    ResetShellFixture();
    EXPECT_FALSE(IsInstrumentTriggered(19)) << "no song";

    // Two patterns of two rows and three channels; order 0 plays pattern 1, order 1 pattern 0.
    NoteCell cells1[6] = {};
    cells1[0] = {49, 19, 0, 0, 0};  // row 0, channel 0: a note with instrument 19
    cells1[2] = {0, 19, 0, 0, 0};   // row 0, channel 2: instrument 19 again, without a note
    cells1[4] = {0, 24, 0, 0, 0};   // row 1, channel 1: instrument 24 without a note
    Pattern patterns[2] = {{2, nullptr}, {2, cells1}};
    MusicSong song{};
    song.patterns = patterns;
    song.patternSlots = 2;
    song.numChannels = 3;
    song.orderTable[0] = 1;
    song.orderTable[1] = 0;
    SongHandle = &song;

    const struct {
        int position, instrument;
        bool expected;
    } cases[] = {
        {0x0000, 19, true},  {0x0000, 24, false}, {0x0001, 24, true}, {0x0001, 19, false},
        {0x0000, 0, false},  {0x0001, 0, false},  {0x0100, 19, false},  // order 1: pattern without cells
    };
    for (auto c : cases) {
        FakePosition = c.position;
        EXPECT_EQ(IsInstrumentTriggered(c.instrument), c.expected)
            << "instrument " << c.instrument << " at 0x" << std::hex << c.position;
    }
    SongHandle = nullptr;
}

}  // namespace
