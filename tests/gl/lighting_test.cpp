// Fixed-function lighting against a CPU evaluation of Direct3D's lighting equation: a sphere of
// flat-shaded triangles (each shows the lighting of its first vertex) with vertex colours, one
// directional light and a material.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fixture.h"

namespace {

using LightingTest = GlTest;

// Position, normal, diffuse and specular colours and one texture pair, 40 bytes per vertex, passed
// as the stride to DrawPrimitiveUP.
struct SphereVertex {  // FVF 0x1D2
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse, specular;
    float u, v;
};

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Normalize(V3 a) { return a * (1.0f / std::sqrt(Dot(a, a))); }
// Multiplies a row vector by the upper 3 x 3 block only, so translation is ignored; used for
// directions and normals.
V3 RowTimes3(V3 v, const D3DMATRIX& m) {
    return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
            v.x * m._13 + v.y * m._23 + v.z * m._33};
}

// Splits 0xAARRGGBB into channels from 0 to 1; for example, 0x00141428 gives red 20 / 255 and blue
// 40 / 255.
D3DCOLORVALUE Colour(D3DCOLOR c) {
    return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, (c >> 24) / 255.0f};
}

TEST_F(LightingTest, LitSphereMatchesTheLightingEquationWithVertexColours) {
    const int kRings = 8, kSegments = 12;
    const float radius = 3.0f;
    // Triangle list over a latitude-longitude grid; colours differ from vertex to vertex.
    std::vector<SphereVertex> vertices;
    // theta runs from the top pole (ring 0) to the bottom (ring kRings) and phi once around; n is
    // the unit normal and also the direction of the position. Colours depend only on index; index
    // 0 gives diffuse (80, 60, 40).
    auto point = [&](int ring, int segment, int index) {
        float theta = 3.14159265f * ring / kRings, phi = 6.2831853f * segment / kSegments;
        V3 n = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
        D3DCOLOR diffuse = 0xFF000000u | (80 + (index * 37) % 150) << 16 | (60 + (index * 53) % 160) << 8 |
                           (40 + (index * 71) % 170);
        D3DCOLOR specular = 0xFF000000u | (50 + (index * 29) % 120) << 16 | (90 + (index * 41) % 100) << 8 |
                            (120 + (index * 13) % 100);
        return SphereVertex{n.x * radius, n.y * radius, n.z * radius, n.x, n.y, n.z, diffuse, specular, 0, 0};
    };
    int index = 0;
    for (int r = 0; r < kRings; r++)
        for (int s = 0; s < kSegments; s++) {
            // Each cell takes four fresh indices, so a corner shared with neighbouring cells gets
            // different colours in each; its triangles are (a, b, c) and (c, d, a), whose flat
            // colours come from a and c.
            SphereVertex a = point(r, s, index++), b = point(r + 1, s, index++), c = point(r + 1, s + 1, index++);
            SphereVertex d = point(r, s + 1, index++);
            vertices.insert(vertices.end(), {a, b, c, c, d, a});
        }

    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.8f, 0.7f, 0.6f, 1.0f};
    light.Specular = {1.0f, 0.9f, 0.8f, 1.0f};
    light.Ambient = {0.2f, 0.15f, 0.1f, 1.0f};
    V3 direction = Normalize({0.4f, -0.5f, 1.0f});
    light.Direction = {direction.x, direction.y, direction.z};
    D3DMATERIAL8 material{};
    material.Diffuse = {0.7f, 0.5f, 0.9f, 1.0f};
    material.Ambient = {0.3f, 0.2f, 0.1f, 1.0f};
    material.Specular = {0.6f, 0.6f, 0.3f, 1.0f};
    material.Emissive = {0.05f, 0.0f, 0.1f, 1.0f};
    material.Power = 10.0f;
    const D3DCOLOR ambientState = 0x00141428;  // (20, 20, 40)

    D3DMATRIX view = MatRotationY(0.3f);
    D3DMATRIX proj = MatPerspectiveLH(1.0f, 640.0f / 480.0f, 1.0f, 100.0f);
    struct Case {
        BOOL colorVertex, localViewer, normalize;
        float scale;
    };
    const Case cases[] = {
        {TRUE, TRUE, FALSE, 1.0f},
        {FALSE, FALSE, FALSE, 1.0f},
        {TRUE, TRUE, TRUE, 2.0f},    // a scaled world with normals made unit again
        {TRUE, FALSE, FALSE, 2.0f},  // a scaled world with normals left half as long
    };
    // The device keeps state between iterations, so every case sets all the states it relies on.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour vertex " << c.colorVertex << " local viewer " << c.localViewer
                                        << " normalize " << c.normalize << " scale " << c.scale);
        D3DMATRIX scale = MatIdentity();
        scale._11 = scale._22 = scale._33 = c.scale;
        // The sphere sits 12 units ahead of the camera; the view turns the world by 0.3 radians.
        D3DMATRIX world = MatMul(scale, MatTranslation(-3.6f, 0.5f, 11.4f));
        D3DMATRIX worldView = MatMul(world, view);

        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device_->SetRenderState(D3DRS_LIGHTING, TRUE);
        device_->SetRenderState(D3DRS_ZENABLE, TRUE);
        device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        device_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        device_->SetRenderState(D3DRS_AMBIENT, ambientState);
        device_->SetRenderState(D3DRS_COLORVERTEX, c.colorVertex);
        device_->SetRenderState(D3DRS_LOCALVIEWER, c.localViewer);
        device_->SetRenderState(D3DRS_NORMALIZENORMALS, c.normalize);
        device_->SetLight(0, &light);
        device_->LightEnable(0, TRUE);
        device_->SetMaterial(&material);
        device_->SetTexture(0, nullptr);
        device_->SetTransform(D3DTS_WORLD, &world);
        device_->SetTransform(D3DTS_VIEW, &view);
        device_->SetTransform(D3DTS_PROJECTION, &proj);
        device_->SetVertexShader(0x1D2);
        // 8 rings x 12 segments x 6 vertices gives 576 vertices, or 192 triangles.
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3), vertices.data(),
                                           sizeof(SphereVertex)),
                  D3D_OK);
        ReadBack();
        if (c.scale == 1.0f && c.colorVertex) SavePng("lit_sphere");

        // The light travels along direction, so the vector towards the light is its camera-space
        // form negated.
        V3 L = Normalize(RowTimes3({direction.x, direction.y, direction.z}, view)) * -1.0f;
        D3DCOLORVALUE ga = Colour(ambientState);
        int checked = 0;
        for (size_t t = 0; t + 2 < vertices.size(); t += 3) {
            // Camera-space corners and their screen positions.
            V3 cam[3];
            float sx[3], sy[3];
            for (int k = 0; k < 3; k++) {
                float in[3] = {vertices[t + k].x, vertices[t + k].y, vertices[t + k].z}, out[4];
                MatTransform(worldView, in, out);
                cam[k] = {out[0], out[1], out[2]};
                float p[3] = {out[0], out[1], out[2]};
                ProjectToScreen(proj, p, 640, 480, &sx[k], &sy[k]);
            }
            // Only triangles facing the camera and big enough on screen for a clean centre pixel.
            V3 e1 = {cam[1].x - cam[0].x, cam[1].y - cam[0].y, cam[1].z - cam[0].z};
            V3 e2 = {cam[2].x - cam[0].x, cam[2].y - cam[0].y, cam[2].z - cam[0].z};
            V3 faceNormal = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
            V3 centre = (cam[0] + cam[1] + cam[2]) * (1.0f / 3.0f);
            float area = std::fabs((sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0])) / 2;
            // Triangles under 250 square pixels, or seen nearly edge-on (cosine below 0.3 between
            // the face normal and the view ray), are skipped because their centre pixel may not be
            // clean.
            if (area < 250.0f || std::fabs(Dot(Normalize(faceNormal), Normalize(centre))) < 0.3f) continue;
            // Front or back: the one nearer the camera along the view ray is the visible one; the
            // outward normal of a front face points towards the camera.
            V3 outward = Normalize(RowTimes3({vertices[t].nx, vertices[t].ny, vertices[t].nz}, worldView));
            // With culling off and depth testing on, a back face lies behind the sphere's front,
            // so its centre pixel shows a different triangle.
            if (Dot(outward, centre) > 0) continue;

            // Lighting of the first vertex.
            const SphereVertex& v = vertices[t];
            // worldView scales by s, while the inverse transpose of s times a rotation scales by 1
            // / s, so dividing by s squared gives a normal of length 1 / s: 0.5 for scale 2 unless
            // it is normalized.
            V3 N = RowTimes3({v.nx, v.ny, v.nz}, worldView) * (1.0f / (c.scale * c.scale));  // inverse transpose
            if (c.normalize) N = Normalize(N);
            // With COLORVERTEX on, the vertex colours are the diffuse and specular sources;
            // ambient and emissive always come from the material here.
            D3DCOLORVALUE cd = c.colorVertex ? Colour(v.diffuse) : material.Diffuse;
            D3DCOLORVALUE cs = c.colorVertex ? Colour(v.specular) : material.Specular;
            D3DCOLORVALUE ca = material.Ambient, ce = material.Emissive;
            float nl = Dot(N, L);
            // A local viewer uses the direction from the vertex to the camera origin; otherwise
            // the eye direction is fixed at -z, towards a left-handed camera looking along +z.
            V3 toEye = c.localViewer ? Normalize(cam[0] * -1.0f) : V3{0, 0, -1};
            V3 H = Normalize(toEye + L);
            // Blinn-Phong specular through the half vector, forced to zero when the light is
            // behind the surface.
            float spec = nl > 0 ? std::pow(std::max(Dot(N, H), 0.0f), material.Power) : 0.0f;
            float d = std::max(nl, 0.0f);
            float want[3];
            // The r, g, b fields are read as three consecutive floats so each channel can be
            // computed in one loop.
            const float* cdv = &cd.r;
            const float* csv = &cs.r;
            const float* cav = &ca.r;
            const float* cev = &ce.r;
            const float* gav = &ga.r;
            const float* lav = &light.Ambient.r;
            const float* ldv = &light.Diffuse.r;
            const float* lsv = &light.Specular.r;
            for (int i = 0; i < 3; i++) {
                // Per channel: emissive plus material ambient times (global plus light ambient)
                // plus diffuse times N.L, clamped; the separately clamped specular is added,
                // capped at 1 and scaled to 0..255.
                float diffuse = std::clamp(cev[i] + cav[i] * (gav[i] + lav[i]) + cdv[i] * ldv[i] * d, 0.0f, 1.0f);
                float specular = std::clamp(csv[i] * lsv[i] * spec, 0.0f, 1.0f);
                want[i] = std::min(1.0f, diffuse + specular) * 255.0f;
            }
            float cx = (sx[0] + sx[1] + sx[2]) / 3, cy = (sy[0] + sy[1] + sy[2]) / 3;
            // Samples the pixel nearest the projected centroid, which the area and angle filters
            // keep well inside the triangle.
            Rgba got = At(static_cast<int>(std::lround(cx)), static_cast<int>(std::lround(cy)));
            SCOPED_TRACE(testing::Message() << "triangle " << t / 3 << " at " << cx << "," << cy);
            EXPECT_RGB_NEAR(got, want[0], want[1], want[2], 2.0);
            checked++;
        }
        // At least 20 triangles must pass the filters, so a case cannot succeed by checking almost
        // nothing.
        EXPECT_GE(checked, 20);
    }
    device_->LightEnable(0, FALSE);
}

}  // namespace
