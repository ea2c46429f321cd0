// Rasterisation and pixel pipeline: culling, shading, depth, blending, texture stages, specular add,
// lines, point sprites, viewport and clear.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fixture.h"

namespace {

using PipelineTest = GlTest;

// A transformed, lit-or-not vertex with diffuse and one coordinate set (FVF 0x142).
struct XyzVertex {
    // Position in clip space, since DrawWindingPair sets identity world, view and projection
    // before drawing with this layout.
    float x, y, z;
    D3DCOLOR diffuse;
    // Texture coordinates; DrawWindingPair sets them to 0, 0 and its caller binds no texture, so
    // only the diffuse colour reaches the target.
    float u, v;
};

// --- Culling -------------------------------------------------------------------------------------

// Two triangles side by side: the left one clockwise on screen, the right one counter-clockwise.
void DrawWindingPair(IDirect3DDevice8* device, bool transformed) {
    // With y growing downwards, going right and then down turns clockwise on screen. Both
    // triangles are the same right-angled shape 150 pixels on a side, with the right one shifted
    // 300 pixels along.
    const float left[3][2] = {{100, 100}, {250, 100}, {100, 250}};   // right then down: clockwise
    const float right[3][2] = {{400, 100}, {400, 250}, {550, 100}};  // down then right: counter-clockwise
    // The pre-transformed path passes pixel positions straight through with rhw 1, so both paths
    // must cover the same pixels for one set of expectations to serve them both.
    if (!transformed) {
        TlVertex v[6];
        for (int i = 0; i < 3; i++) {
            v[i] = {left[i][0], left[i][1], 0.5f, 1.0f, 0xFFFFFFFF, 0, 0};
            v[3 + i] = {right[i][0], right[i][1], 0.5f, 1.0f, 0xFFFFFFFF, 0, 0};
        }
        // 0x144 matches the pre-transformed entry in the vertex-format table below: stride 28,
        // diffuse at 16, coordinates at 20.
        device->SetVertexShader(0x144);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(TlVertex));
        return;
    }
    // Identity transforms: clip space is the vertex itself; screen = ((1 + x) 320, (1 - y) 240).
    XyzVertex v[6];
    // Adding 0.5 puts a pixel position p at p + 0.5 in window coordinates. Example: p = 100 gives
    // x = 100.5 / 320 - 1 = -0.6859, and (1 - 0.6859) * 320 = 100.5, which is where the
    // pre-transformed vertex at 100 lands.
    auto toClip = [](const float p[2], XyzVertex& out) {
        out = {(p[0] + 0.5f) / 320.0f - 1.0f, 1.0f - (p[1] + 0.5f) / 240.0f, 0.5f, 0xFFFFFFFF, 0, 0};
    };
    for (int i = 0; i < 3; i++) {
        toClip(left[i], v[i]);
        toClip(right[i], v[3 + i]);
    }
    // With all three transforms set to identity, the XyzVertex positions reach clipping unchanged
    // and w is 1.
    D3DMATRIX id = MatIdentity();
    device->SetTransform(D3DTS_WORLD, &id);
    device->SetTransform(D3DTS_VIEW, &id);
    device->SetTransform(D3DTS_PROJECTION, &id);
    // 0x142 matches the XyzVertex layout in the format table: stride 24, diffuse at 12,
    // coordinates at 16.
    device->SetVertexShader(0x142);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(XyzVertex));
}

// The loops run 2 targets × 2 vertex paths × 3 cull modes, 12 draws in all. Each draw is checked
// against the same two sample pixels.
TEST_F(PipelineTest, CullModesKeepTheRightWindingInEveryTargetOrientation) {
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    IDirect3DSurface8* rtSurface = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    IDirect3DSurface8 *backBuffer = nullptr, *depth = nullptr;
    device_->GetRenderTarget(&backBuffer);
    device_->GetDepthStencilSurface(&depth);

    // CW drops the clockwise triangle, CCW drops the counter-clockwise one, and NONE keeps both.
    const struct {
        DWORD cull;
        bool clockwiseShown, counterShown;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    for (int target = 0; target < 2; target++)
        for (int transformed = 0; transformed < 2; transformed++)
            for (auto c : cases) {
                // The texture target is used with no depth surface. The back buffer gets its own
                // depth surface back, so each pass restores the fixture's pairing.
                device_->SetRenderTarget(target ? rtSurface : backBuffer, target ? nullptr : depth);
                device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
                // OverlayStates runs before the cull mode is set, so the mode for this case is the
                // one in effect when the pair is drawn.
                OverlayStates();
                device_->SetTexture(0, nullptr);
                device_->SetRenderState(D3DRS_CULLMODE, c.cull);
                DrawWindingPair(device_, transformed);
                // ReadSurface reads the texture target and ReadBack reads the back buffer. At then
                // indexes whichever of the two was read last.
                if (target)
                    ReadSurface(rtSurface, 640, 480);
                else
                    ReadBack();
                SCOPED_TRACE(testing::Message() << "target " << target << " transformed " << transformed << " cull "
                                                << c.cull);
                // (130, 130) lies inside the left triangle because 30 + 30 is below its 150-pixel
                // legs. (430, 130) lies inside the right triangle by the same measure.
                EXPECT_EQ(At(130, 130).r, c.clockwiseShown ? 255 : 0);
                EXPECT_EQ(At(430, 130).r, c.counterShown ? 255 : 0);
                // The right angle is at the top-left of both triangles: not flipped vertically.
                EXPECT_EQ(At(130, 240).r, 0);
            }
    // The original target is put back before anything is released, so the device no longer points
    // at the texture surface.
    device_->SetRenderTarget(backBuffer, depth);
    backBuffer->Release();
    depth->Release();
    rtSurface->Release();
    // The surface reference is released just before this. A count of 0 therefore means nothing
    // else still holds the render-target texture.
    EXPECT_EQ(rt->Release(), 0u);
}

// --- Shading --------------------------------------------------------------------------------------

TEST_F(PipelineTest, FlatShadingTakesTheFirstVertexOfEachTriangleAndGouraudBlends) {
    // Each of the six colours belongs to one vertex index, so any pixel's colour shows which
    // vertex or vertices produced it.
    const D3DCOLOR colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    // Unpacks the red, green and blue bytes and forces alpha to 255. Example: 0xFFFFFF00 becomes
    // (255, 255, 0, 255).
    auto rgb = [](D3DCOLOR c) { return Rgba{int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), 255}; };
    // Each layout: vertices, primitive, triangle count, and which vertex starts triangle i.
    struct Layout {
        // The primitive type passed to DrawPrimitiveUP.
        D3DPRIMITIVETYPE type;
        // Primitive count, not vertex count: two triangles for every layout.
        int count;
        // Only the first six (list) or four (strip, fan) entries are used.
        float pos[6][2];
        // Index of the vertex whose colour flat shading must give triangle t.
        int provoking[2];
        // Vertex indices of each triangle, used both for its centroid and for the Gouraud mean.
        int corners[2][3];
    };
    // For the list, the first vertex of each triangle is expected. For the strip, the second
    // triangle (1, 2, 3) expects vertex 1. For the fan, the expected vertices are 1 and 2, the
    // vertex after the shared centre 0 in each triangle.
    const Layout layouts[] = {
        {D3DPT_TRIANGLELIST, 2, {{50, 50}, {250, 50}, {50, 250}, {350, 50}, {550, 50}, {350, 250}}, {0, 3},
         {{0, 1, 2}, {3, 4, 5}}},
        {D3DPT_TRIANGLESTRIP, 2, {{50, 50}, {250, 50}, {50, 250}, {250, 250}}, {0, 1}, {{0, 1, 2}, {1, 2, 3}}},
        {D3DPT_TRIANGLEFAN, 2, {{50, 50}, {250, 50}, {250, 250}, {50, 250}}, {1, 2}, {{0, 1, 2}, {0, 2, 3}}},
    };
    for (const Layout& l : layouts)
        for (DWORD shade : {DWORD(D3DSHADE_FLAT), DWORD(D3DSHADE_GOURAUD)}) {
            SCOPED_TRACE(testing::Message() << "primitive " << l.type << " shade " << shade);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            OverlayStates();
            device_->SetTexture(0, nullptr);
            device_->SetRenderState(D3DRS_SHADEMODE, shade);
            TlVertex v[6];
            // A list needs three vertices per triangle; a strip or fan shares them, so four are
            // enough for two triangles.
            int n = l.type == D3DPT_TRIANGLELIST ? 6 : 4;
            for (int i = 0; i < n; i++) v[i] = {l.pos[i][0], l.pos[i][1], 0.5f, 1.0f, colours[i], 0, 0};
            device_->SetVertexShader(0x144);
            ASSERT_EQ(device_->DrawPrimitiveUP(l.type, static_cast<UINT>(l.count), v, sizeof(TlVertex)), D3D_OK);
            ReadBack();
            for (int t = 0; t < 2; t++) {
                const int* c = l.corners[t];
                // Centroid of the triangle: Gouraud gives the mean of its three colours there.
                float cx = (l.pos[c[0]][0] + l.pos[c[1]][0] + l.pos[c[2]][0]) / 3.0f;
                float cy = (l.pos[c[0]][1] + l.pos[c[1]][1] + l.pos[c[2]][1]) / 3.0f;
                // The centroid is rounded to the nearest pixel. Example: for the list's first
                // triangle, (50 + 250 + 50) / 3 = 116.67 gives pixel (117, 117).
                Rgba got = At(static_cast<int>(std::lround(cx)), static_cast<int>(std::lround(cy)));
                if (shade == D3DSHADE_FLAT) {
                    Rgba want = rgb(colours[l.provoking[t]]);
                    // Zero tolerance: a flat-shaded triangle must carry its provoking colour
                    // exactly, with no blending from the other vertices.
                    EXPECT_RGB_NEAR(got, want.r, want.g, want.b, 0);
                } else {
                    Rgba a = rgb(colours[c[0]]), b = rgb(colours[c[1]]), d = rgb(colours[c[2]]);
                    // Example: red, green and blue corners give about (85, 85, 85). A tolerance of
                    // 4 absorbs interpolation rounding and the half-pixel shift from rounding the
                    // centroid.
                    EXPECT_RGB_NEAR(got, (a.r + b.r + d.r) / 3.0, (a.g + b.g + d.g) / 3.0, (a.b + b.b + d.b) / 3.0, 4);
                }
            }
        }
}

// --- Depth and blending ------------------------------------------------------------------------

TEST_F(PipelineTest, DepthTestLessEqualAndDepthWrite) {
    // Depth is cleared to 1.0, so the first quad drawn at any depth below 1 passes LESSEQUAL.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    OverlayStates();
    device_->SetTexture(0, nullptr);
    device_->SetRenderState(D3DRS_ZENABLE, TRUE);
    device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // Edges at .5 fall between pixel centres, so this quad covers pixels 100..299 each way with no
    // edge case.
    DrawQuad(99.5f, 99.5f, 299.5f, 299.5f, 0xFF0000FF, 0.5f);  // blue at 0.5
    DrawQuad(199.5f, 199.5f, 399.5f, 399.5f, 0xFFFF0000, 0.7f);  // red behind
    DrawQuad(149.5f, 149.5f, 249.5f, 249.5f, 0xFF00FF00, 0.5f);  // green at equal depth passes
    device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    DrawQuad(349.5f, 349.5f, 449.5f, 449.5f, 0xFFFFFFFF, 0.1f);  // white in front, writes no depth
    device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    DrawQuad(379.5f, 379.5f, 479.5f, 479.5f, 0xFFFFFF00, 0.6f);  // yellow: only the stored depth counts
    ReadBack();
    EXPECT_RGB_NEAR(At(120, 120), 0, 0, 255, 0);
    EXPECT_RGB_NEAR(At(280, 280), 0, 0, 255, 0);  // red is behind blue
    // (350, 250) lies in red only, outside blue's 100..299. Red at 0.7 passes against the cleared
    // 1.0.
    EXPECT_RGB_NEAR(At(350, 250), 255, 0, 0, 0);
    EXPECT_RGB_NEAR(At(200, 200), 0, 255, 0, 0);
    // (360, 360) is inside red and white but left of yellow, which starts at 380. White at 0.1
    // shows there, yet 0.7 stays the stored depth.
    EXPECT_RGB_NEAR(At(360, 360), 255, 255, 255, 0);
    EXPECT_RGB_NEAR(At(390, 390), 255, 255, 0, 0);  // yellow (0.6) beats red (0.7) despite the white
}

TEST_F(PipelineTest, BlendingOneOneAndSourceAlpha) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF643200, 1.0f, 0);  // (100, 50, 0)
    OverlayStates();
    device_->SetTexture(0, nullptr);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // The quad covers pixels 0..99. ONE/ONE ignores the source alpha of 0.
    DrawQuad(-0.5f, -0.5f, 99.5f, 99.5f, 0x00C86464);  // (200, 100, 100) alpha 0
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawQuad(199.5f, -0.5f, 299.5f, 99.5f, 0x40FFFFFF);  // white at alpha 64/255
    ReadBack();
    // ONE/ONE adds source to destination: 100 + 200 = 300 saturates to 255, 50 + 100 = 150 and 0 +
    // 100 = 100.
    EXPECT_RGB_NEAR(At(50, 50), 255, 150, 100, 0);
    float a = 64.0f / 255.0f;
    // Worked values: a = 0.251, red 64 + 74.9 = 138.9, green 64 + 37.5 = 101.5, blue 64. The
    // tolerance of 1 covers rounding.
    EXPECT_RGB_NEAR(At(250, 50), 255 * a + 100 * (1 - a), 255 * a + 50 * (1 - a), 255 * a, 1);
}

// --- Texture stages -----------------------------------------------------------------------------

D3DCOLOR g_texel0 = 0x80C86432;  // A 128, R 200, G 100, B 50
D3DCOLOR g_texel1 = 0xFF408020;  // R 64, G 128, B 32

TEST_F(PipelineTest, StageOperationsAndTheNullTextureRule) {
    // Results are read from an A8R8G8B8 render target so that alpha is seen too.
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    IDirect3DSurface8 *rtSurface = nullptr, *backBuffer = nullptr, *depth = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    device_->GetRenderTarget(&backBuffer);
    device_->GetDepthStencilSurface(&depth);
    // A constant 4×4 texture: every sample returns the same texel whatever the coordinates or
    // filter.
    IDirect3DTexture8* tex0 = MakeTexture(4, 4, 1, [](UINT, UINT, UINT) { return g_texel0; });
    IDirect3DTexture8* tex1 = MakeTexture(4, 4, 1, [](UINT, UINT, UINT) { return g_texel1; });

    // T, U and D are texel0, texel1 and the diffuse colour scaled to 0..1, in red, green, blue,
    // alpha order.
    const float T[4] = {200 / 255.f, 100 / 255.f, 50 / 255.f, 128 / 255.f};
    const float U[4] = {64 / 255.f, 128 / 255.f, 32 / 255.f, 1.0f};
    const float D[4] = {100 / 255.f, 200 / 255.f, 40 / 255.f, 160 / 255.f};
    // A 160, R 100, G 200, B 40, as D above encodes.
    const D3DCOLOR diffuse = 0xA064C828;
    // Clamps to 0..1, matching the saturation of the stage results the cases expect.
    auto sat = [](float x) { return std::min(1.0f, std::max(0.0f, x)); };
    struct Case {
        const char* name;
        DWORD op0, alphaOp0;
        bool texture0;
        DWORD op1;
        float want[4];
    };
    // Cases that select ARG1 for alpha expect the texture's 128; those selecting ARG2 expect the
    // diffuse 160. Example for modulate4x: red 4 × 0.784 × 0.392 = 1.23 clamps to 255, while blue
    // 4 × 0.196 × 0.157 = 0.123 gives about 31.
    const Case cases[] = {
        {"modulate (default stage 0)", D3DTOP_MODULATE, D3DTOP_SELECTARG1, true, D3DTOP_DISABLE,
         {T[0] * D[0], T[1] * D[1], T[2] * D[2], T[3]}},
        {"selectarg1", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, true, D3DTOP_DISABLE, {T[0], T[1], T[2], T[3]}},
        {"selectarg2", D3DTOP_SELECTARG2, D3DTOP_SELECTARG2, true, D3DTOP_DISABLE, {D[0], D[1], D[2], D[3]}},
        {"add", D3DTOP_ADD, D3DTOP_SELECTARG1, true, D3DTOP_DISABLE,
         {sat(T[0] + D[0]), sat(T[1] + D[1]), sat(T[2] + D[2]), T[3]}},
        {"modulate4x", D3DTOP_MODULATE4X, D3DTOP_SELECTARG1, true, D3DTOP_DISABLE,
         {sat(4 * T[0] * D[0]), sat(4 * T[1] * D[1]), sat(4 * T[2] * D[2]), T[3]}},
        {"disable at stage 0", D3DTOP_DISABLE, D3DTOP_DISABLE, true, D3DTOP_DISABLE, {D[0], D[1], D[2], D[3]}},
        {"no texture: diffuse colour and alpha", D3DTOP_MODULATE, D3DTOP_SELECTARG1, false, D3DTOP_MODULATE4X,
         {D[0], D[1], D[2], D[3]}},
        {"stage 1 modulate4x saturates", D3DTOP_MODULATE, D3DTOP_SELECTARG1, true, D3DTOP_MODULATE4X,
         {sat(4 * T[0] * D[0] * U[0]), sat(4 * T[1] * D[1] * U[1]), sat(4 * T[2] * D[2] * U[2]), T[3]}},
        {"stage 1 add", D3DTOP_MODULATE, D3DTOP_SELECTARG1, true, D3DTOP_ADD,
         {sat(T[0] * D[0] + U[0]), sat(T[1] * D[1] + U[1]), sat(T[2] * D[2] + U[2]), T[3]}},
    };
    // The render target gets no depth surface; only colour and alpha are checked.
    device_->SetRenderTarget(rtSurface, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing alpha to 0 as well means a draw that wrote no alpha would read back 0, not a
        // leftover value.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        OverlayStates();
        device_->SetTexture(0, c.texture0 ? tex0 : nullptr);
        // tex1 stays bound in every case, so it only shows where the stage 1 colour operation is
        // not DISABLE. In the no-texture case the expectation is bare diffuse despite MODULATE4X
        // at stage 1.
        device_->SetTexture(1, tex1);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, c.op0);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp0);
        device_->SetTextureStageState(1, D3DTSS_COLOROP, c.op1);
        // The quad has one coordinate set, so stage 1 must read set 0 like stage 0.
        device_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        // Edges at -0.5 and 63.5 cover all 64×64 pixels, so (32, 32) is well inside.
        DrawQuad(-0.5f, -0.5f, 63.5f, 63.5f, diffuse);
        ReadSurface(rtSurface, 64, 64);
        Rgba got = At(32, 32);
        // The tolerance of 1.5 on the 0..255 scale allows for rounding of the stage products.
        EXPECT_NEAR(got.r, c.want[0] * 255, 1.5) << "red";
        EXPECT_NEAR(got.g, c.want[1] * 255, 1.5) << "green";
        EXPECT_NEAR(got.b, c.want[2] * 255, 1.5) << "blue";
        EXPECT_NEAR(got.a, c.want[3] * 255, 1.5) << "alpha";
    }
    // Both stages are unbound first, so the texture counts below can reach 0.
    device_->SetTexture(0, nullptr);
    device_->SetTexture(1, nullptr);
    device_->SetRenderTarget(backBuffer, depth);
    backBuffer->Release();
    depth->Release();
    rtSurface->Release();
    EXPECT_EQ(rt->Release(), 0u);
    EXPECT_EQ(tex0->Release(), 0u);
    EXPECT_EQ(tex1->Release(), 0u);
}

TEST_F(PipelineTest, SpecularIsAddedAfterTheStagesWhenEnabled) {
    // Matches FVF 0x1C2 in the format table: stride 28, diffuse at 12, specular at 16.
    struct Vertex {
        float x, y, z;
        D3DCOLOR diffuse, specular;
        float u, v;
    };
    D3DMATRIX id = MatIdentity();
    device_->SetTransform(D3DTS_WORLD, &id);
    device_->SetTransform(D3DTS_VIEW, &id);
    device_->SetTransform(D3DTS_PROJECTION, &id);
    for (BOOL enable : {FALSE, TRUE}) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        OverlayStates();
        device_->SetTexture(0, nullptr);
        device_->SetRenderState(D3DRS_SPECULARENABLE, enable);
        Vertex v[4];
        for (int k = 0; k < 4; k++)
            v[k] = {(k & 1) ? 1.0f : -1.0f, (k & 2) ? -1.0f : 1.0f, 0.5f, 0xFF646464, 0x0032C800, 0, 0};
        device_->SetVertexShader(0x1C2);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
        ReadBack();
        // Enabled: diffuse (100, 100, 100) plus specular (50, 200, 0) gives (150, 300 → 255, 100).
        // Disabled: the diffuse alone.
        if (enable)
            EXPECT_RGB_NEAR(At(320, 240), 150, 255, 100, 0);
        else
            EXPECT_RGB_NEAR(At(320, 240), 100, 100, 100, 0);
    }
}

// --- Lines and points ------------------------------------------------------------------------------

TEST_F(PipelineTest, LineStripsDrawOnePixelWideAlongTheirPath) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    OverlayStates();
    device_->SetTexture(0, nullptr);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);  // lines are never culled
    // The strip runs right along row 50 from x 20 to 200, then down column 200 to row 150.
    TlVertex v[3] = {{20, 50, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                     {200, 50, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                     {200, 150, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    device_->SetVertexShader(0x144);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
    ReadBack();
    int lit = 0;
    // Every lit pixel on row 50 is counted. The span 20..200 is 180 pixels, and the range 180..182
    // accepts either treatment of the endpoints and the corner shared with the vertical segment.
    for (int x = 0; x < 640; x++) lit += At(x, 50).r > 0;
    EXPECT_GE(lit, 180);
    EXPECT_LE(lit, 182);
    // Samples at 30, 70, 110 and 150 check that the lit pixel has unlit rows directly above and
    // below it.
    for (int x = 30; x < 190; x += 40) {
        EXPECT_EQ(At(x, 50).r, 255) << x;
        EXPECT_EQ(At(x, 49).r, 0) << x;
        EXPECT_EQ(At(x, 51).r, 0) << x;
    }
    // Samples at rows 60, 80, 100 and 120 check that column 200 alone is lit.
    for (int y = 60; y < 140; y += 20) {
        EXPECT_EQ(At(200, y).r, 255) << y;
        EXPECT_EQ(At(199, y).r, 0) << y;
        EXPECT_EQ(At(201, y).r, 0) << y;
    }
}

// Extent of the lit pixels on one row and one column through (cx, cy).
void MeasureSquare(const GlTest& t, int cx, int cy, int* width, int* height, int* left, int* top) {
    *width = *height = 0;
    *left = *top = -1;
    // Scans all 640 columns of row cy: left records the first lit one and width counts every lit
    // pixel, so a gap in the square would shorten width.
    for (int x = 0; x < 640; x++)
        if (t.At(x, cy).r + t.At(x, cy).g + t.At(x, cy).b > 0) {
            if (*left < 0) *left = x;
            ++*width;
        }
    // The same scan down column cx over all 480 rows. top stays -1 when nothing is lit.
    for (int y = 0; y < 480; y++)
        if (t.At(cx, y).r + t.At(cx, y).g + t.At(cx, y).b > 0) {
            if (*top < 0) *top = y;
            ++*height;
        }
}

using PointTest = GlTest;

TEST_F(PointTest, PointSpriteSizesFollowTheFormulaAndItsClamps) {
    struct Vertex {
        float x, y, z;
        D3DCOLOR diffuse;
    };
    const float fov = 1.0f;
    // A perspective projection so point scaling has a real eye distance. With identity world and
    // view, that distance is the vertex z.
    D3DMATRIX proj = MatPerspectiveLH(fov, 640.0f / 480.0f, 1.0f, 1000.0f);
    D3DMATRIX id = MatIdentity();
    struct Case {
        float size, minimum, maximum;
        BOOL scale;
        float a, b, c;
        float distance;
        float want;
    };
    // 480 is the viewport height. Example: size 16 at d = 240 with C = 1 gives 480 × 16 / 240 =
    // 32, and size 0.1 with A = 1, B = 0.02 at d = 100 gives 48 / √3 = 27.7.
    auto scaled = [](float size, float a, float b, float c, float d) {
        return 480.0f * size * std::sqrt(1.0f / (a + b * d + c * d * d));
    };
    const Case cases[] = {
        {16, 0, 64, FALSE, 0, 0, 1, 100, 16},                                 // pixels as given
        {16, 0, 64, TRUE, 0, 0, 1, 240, scaled(16, 0, 0, 1, 240)},             // 32: Vh * Si / De
        {0.1f, 0, 64, TRUE, 1, 0.02f, 0, 100, scaled(0.1f, 1, 0.02f, 0, 100)},  // linear term: 27.7
        {16, 0, 20, TRUE, 0, 0, 1, 120, 20},                                  // clamped to the maximum
        {4, 12, 64, FALSE, 0, 0, 1, 100, 12},                                 // raised to the minimum
        {16, 0, 64, TRUE, 0, 0, 1, 960, 8},                                   // far away: smaller
    };
    // With scaling off, the size is used as pixels. Size 4 is raised to the minimum 12. With
    // scaling on, 480 × 16 / 120 = 64 is cut to the maximum 20, and d = 960 gives 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " scale " << c.scale << " distance " << c.distance);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        OverlayStates();
        device_->SetTexture(0, nullptr);
        device_->SetTransform(D3DTS_WORLD, &id);
        device_->SetTransform(D3DTS_VIEW, &id);
        device_->SetTransform(D3DTS_PROJECTION, &proj);
        device_->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
        device_->SetRenderState(D3DRS_POINTSCALEENABLE, c.scale);
        device_->SetRenderState(D3DRS_POINTSIZE, F2D(c.size));
        device_->SetRenderState(D3DRS_POINTSIZE_MIN, F2D(c.minimum));
        device_->SetRenderState(D3DRS_POINTSIZE_MAX, F2D(c.maximum));
        device_->SetRenderState(D3DRS_POINTSCALE_A, F2D(c.a));
        device_->SetRenderState(D3DRS_POINTSCALE_B, F2D(c.b));
        device_->SetRenderState(D3DRS_POINTSCALE_C, F2D(c.c));
        // On the axis, so the square is centred on the pixel-centre grid point (320, 240).
        Vertex v = {0.0f, 0.0f, c.distance, 0xFFFFFFFF};
        // Position and diffuse only: 0x42 is stride 16 with diffuse at 12 in the format table.
        device_->SetVertexShader(0x42);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof v), D3D_OK);
        ReadBack();
        int w, h, left, top;
        MeasureSquare(*this, 320, 240, &w, &h, &left, &top);
        // A tolerance of 1.01 pixels allows for rounding of sizes such as 27.7.
        EXPECT_NEAR(w, c.want, 1.01);
        EXPECT_NEAR(h, c.want, 1.01);
        // The square is centred on (320, 240): a size of 32 starts at column 304 and row 224.
        EXPECT_NEAR(left, 320 - c.want / 2, 1.01);
        EXPECT_NEAR(top, 240 - c.want / 2, 1.01);
    }
}

TEST_F(PointTest, PointSpriteTextureRunsFromTopLeftToBottomRight) {
    IDirect3DTexture8* tex = BeginQuadrantSprites(32.0f);
    // Pre-transformed points too: the size is in pixels.
    TlVertex points[2] = {{100, 100, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {400, 300, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    device_->SetVertexShader(0x144);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(TlVertex)), D3D_OK);
    ReadBack();
    SavePng("point_sprites");
    for (auto& p : points) {
        // The points sit on whole pixels, so each 32-pixel square covers x − 16 .. x + 15. The
        // samples at ±8 fall in the middle of its four quadrants.
        int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
        EXPECT_RGB_NEAR(At(x - 8, y - 8), 255, 0, 0, 0);
        EXPECT_RGB_NEAR(At(x + 8, y - 8), 0, 255, 0, 0);
        EXPECT_RGB_NEAR(At(x - 8, y + 8), 0, 0, 255, 0);
        EXPECT_RGB_NEAR(At(x + 8, y + 8), 255, 255, 255, 0);
        EXPECT_RGB_NEAR(At(x - 16, y - 16), 255, 0, 0, 0);  // the square spans x - 16 .. x + 15
        EXPECT_RGB_NEAR(At(x + 15, y + 15), 255, 255, 255, 0);
        // The pixels just past each edge must stay black.
        EXPECT_RGB_NEAR(At(x - 17, y), 0, 0, 0, 0);
        EXPECT_RGB_NEAR(At(x + 16, y), 0, 0, 0, 0);
    }
    // The texture is unbound before Release so the count can reach 0.
    device_->SetTexture(0, nullptr);
    EXPECT_EQ(tex->Release(), 0u);
}

// --- Viewport and clear ------------------------------------------------------------------------

TEST_F(PipelineTest, ClearFillsOnlyTheViewportAndClipsRectangles) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Covers pixels 100..299 across and 50..149 down.
    D3DVIEWPORT8 vp = {100, 50, 200, 100, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    D3DRECT rect = {250, 120, 400, 300};  // reaches past the viewport's right and bottom edges
    // Clipped to the viewport, this fills 250..299 × 120..149.
    device_->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    ReadBack();
    EXPECT_RGB_NEAR(At(100, 50), 255, 0, 0, 0);
    // The bottom-right pixel of both the viewport and the clipped rectangle.
    EXPECT_RGB_NEAR(At(299, 149), 0, 255, 0, 0);
    EXPECT_RGB_NEAR(At(249, 149), 255, 0, 0, 0);
    EXPECT_RGB_NEAR(At(250, 119), 255, 0, 0, 0);
    EXPECT_RGB_NEAR(At(250, 120), 0, 255, 0, 0);
    EXPECT_RGB_NEAR(At(99, 50), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(At(100, 49), 0, 0, 0, 0);
    // (300, 100) is one column right of the viewport: the rectangle's part beyond the viewport is
    // not cleared.
    EXPECT_RGB_NEAR(At(300, 100), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(At(260, 150), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(At(350, 200), 0, 0, 0, 0);
    // Drawing is limited to the viewport too; pre-transformed positions stay in target pixels.
    OverlayStates();
    device_->SetTexture(0, nullptr);
    // Pixel coordinates 0..149 across every row, but only the part inside the viewport, 100..149 ×
    // 50..149, turns blue.
    DrawQuad(-0.5f, -0.5f, 149.5f, 479.5f, 0xFF0000FF);
    ReadBack();
    EXPECT_RGB_NEAR(At(120, 60), 0, 0, 255, 0);
    EXPECT_RGB_NEAR(At(149, 60), 0, 0, 255, 0);
    EXPECT_RGB_NEAR(At(150, 60), 255, 0, 0, 0);
    EXPECT_RGB_NEAR(At(120, 160), 0, 0, 0, 0);
    // A viewport that does not fit the target is refused and the old one stays.
    D3DVIEWPORT8 tooBig = {600, 0, 100, 100, 0.0f, 1.0f};
    // 600 + 100 exceeds the target's width of 640.
    EXPECT_EQ(device_->SetViewport(&tooBig), D3DERR_INVALIDCALL);
    D3DVIEWPORT8 now;
    device_->GetViewport(&now);
    EXPECT_EQ(now.X, 100u);
    EXPECT_EQ(now.Width, 200u);
}

}  // namespace

namespace {

// --- Vertex formats ------------------------------------------------------------------------------

// Every vertex format the show draws with: the attributes are read from the documented offsets.
// Each quad's colour is texel(uv) * diffuse (+ specular where the format has it), with the texture a
// grid, so a wrong offset shows as a wrong colour.
TEST_F(PipelineTest, EveryVertexFormatOfTheShowReadsItsAttributesAtTheDocumentedOffsets) {
    // The texel at (x, y) has red x × 32 + 16, green y × 32 + 16 and blue 0x80. Example: texel (2,
    // 4) gives (80, 144, 128).
    IDirect3DTexture8* grid = MakeTexture(8, 8, 1, [](UINT, UINT x, UINT y) -> D3DCOLOR {
        return 0xFF000000u | (x * 32 + 16) << 16 | (y * 32 + 16) << 8 | 0x80;
    });
    struct Format {
        DWORD fvf;
        UINT stride;
        int normal, diffuse, specular, tex0, tex1;  // byte offsets, -1 when absent
    };
    // The strides and offsets here are the expectations; the code below builds each vertex from
    // them, not from the FVF bits.
    const Format formats[] = {
        {0x144, 28, -1, 16, -1, 20, -1}, {0x152, 36, 12, 24, -1, 28, -1}, {0x252, 44, 12, 24, -1, 28, 36},
        {0x1D2, 40, 12, 24, 28, 32, -1}, {0x042, 16, -1, 12, -1, -1, -1}, {0x142, 24, -1, 12, -1, 16, -1},
        {0x1C2, 28, -1, 12, 16, 20, -1}, {0x242, 32, -1, 12, -1, 16, 24},
    };
    D3DMATRIX id = MatIdentity();
    // Diffuse (192, 160, 128). The specular alpha is 0, and only its colour is added.
    const D3DCOLOR diffuse = 0xFFC0A080, specular = 0x00102030;
    const float uv0[2] = {0.3f, 0.6f}, uv1[2] = {0.8f, 0.1f};  // texels (2, 4) and (6, 0)
    for (const Format& f : formats) {
        SCOPED_TRACE(testing::Message() << "FVF 0x" << std::hex << f.fvf);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        OverlayStates();
        device_->SetTransform(D3DTS_WORLD, &id);
        device_->SetTransform(D3DTS_VIEW, &id);
        device_->SetTransform(D3DTS_PROJECTION, &id);
        device_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        device_->SetTexture(0, grid);
        // The second set, where there is one, feeds stage 0.
        device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, f.tex1 >= 0 ? 1 : 0);
        // Each vertex row is 44 bytes, the largest stride in the table, so every format fits.
        uint8_t bytes[4][44] = {};
        // The XYZRHW bit picks pixel positions with rhw, or positions that go through the identity
        // transforms.
        bool rhw = (f.fvf & D3DFVF_XYZRHW) != 0;
        for (int k = 0; k < 4; k++) {
            float fx = (k & 1) ? 1.0f : 0.0f, fy = (k & 2) ? 1.0f : 0.0f;
            float pos[4];
            if (rhw) {
                // The −0.5 shift puts the edges between pixel centres, covering pixels 100..299.
                pos[0] = 100 + 200 * fx - 0.5f;
                pos[1] = 100 + 200 * fy - 0.5f;
                pos[2] = 0.5f;
                pos[3] = 1.0f;
            } else {
                // No half-pixel shift here: (1 + x) × 320 maps 100 to window x 100 exactly, so the
                // quad covers the same pixels 100..299 as the pre-transformed one.
                pos[0] = (100 + 200 * fx) / 320.0f - 1.0f;
                pos[1] = 1.0f - (100 + 200 * fy) / 240.0f;
                pos[2] = 0.5f;
            }
            // 16 bytes with rhw or 12 without, the space that comes before the other attributes.
            std::memcpy(bytes[k], pos, rhw ? 16 : 12);
            const float normal[3] = {0, 0, -1};
            // Formats with a normal get one at their offset.
            if (f.normal >= 0) std::memcpy(bytes[k] + f.normal, normal, 12);
            std::memcpy(bytes[k] + f.diffuse, &diffuse, 4);
            if (f.specular >= 0) std::memcpy(bytes[k] + f.specular, &specular, 4);
            if (f.tex0 >= 0) std::memcpy(bytes[k] + f.tex0, uv0, 8);
            if (f.tex1 >= 0) std::memcpy(bytes[k] + f.tex1, uv1, 8);
        }
        // The quad is drawn from a strided copy, as a program would lay it out.
        uint8_t packed[4 * 44];
        // Only stride bytes of each row are copied, so vertex k starts at k × stride, as
        // DrawPrimitiveUP reads it.
        for (int k = 0; k < 4; k++) std::memcpy(packed + k * f.stride, bytes[k], f.stride);
        device_->SetVertexShader(f.fvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, packed, f.stride), D3D_OK);
        ReadBack();
        float want[3] = {0xC0, 0xA0, 0x80};  // no coordinates: the diffuse colour alone
        if (f.tex0 >= 0) {
            const float* uv = f.tex1 >= 0 ? uv1 : uv0;
            // Truncation picks the texel: 0.3 × 8 = 2.4 → 2 and 0.6 × 8 = 4.8 → 4. For the second
            // set, 6.4 → 6 and 0.8 → 0.
            int tx = static_cast<int>(uv[0] * 8), ty = static_cast<int>(uv[1] * 8);
            const float texel[3] = {float(tx * 32 + 16), float(ty * 32 + 16), 128.0f};
            // Example for 0x144: texel (80, 144, 128) times diffuse / 255 gives about (60.2, 90.4,
            // 64.3).
            for (int i = 0; i < 3; i++) want[i] = texel[i] * want[i] / 255.0f;
        } else {
            // A format without coordinates samples (0, 0): texel (0, 0).
            const float texel[3] = {16.0f, 16.0f, 128.0f};
            for (int i = 0; i < 3; i++) want[i] = texel[i] * want[i] / 255.0f;
        }
        if (f.specular >= 0) {
            // Specular is added after the texture-times-diffuse product: +16, +32 and +48.
            want[0] += 0x10;
            want[1] += 0x20;
            want[2] += 0x30;
        }
        // (200, 200) is the centre of the quad covering 100..299.
        EXPECT_RGB_NEAR(At(200, 200), want[0], want[1], want[2], 1.5);
    }
    // Stage 0 is put back on coordinate set 0 and unbound, so the grid's count can reach 0.
    device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device_->SetTexture(0, nullptr);
    EXPECT_EQ(grid->Release(), 0u);
}

}  // namespace
