// The scroller screen: the opening and closing picture. Two white rules, a square frame drawn edge
// by edge, a rotating zooming texture inside it, a vertical text scroller, sixteen spinning purple
// stars, a faceted sphere sliding in from the right and, in the closing run, a jittering caption.
// Each layer appears when the music position reaches its threshold.
#include <cmath>

#include "data/plugins.h"
#include "effects/toolkit.h"
#include "shell/display.h"
#include "shell/frame.h"
#include "shell/numeric.h"
#include "shell/timer.h"
#include "texgen/generators.h"
#include "texgen/bank.h"

namespace {

// 36-byte sphere vertex, FVF 0x152.
struct SphereVertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse;
    float u, v;  // not written
};
static_assert(sizeof(SphereVertex) == 36, "sphere vertices are 36 bytes");
constexpr DWORD kSphereFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr int kSphereVertices = 512;  // 16 rings of 32 segments
// Each band's 32 quads are two triangles, so 15 * 32 * 2 = 960, drawn from 2880 16-bit indices.
constexpr int kSphereTriangles = 960;  // 15 bands of 32 quads

IDirect3DVertexBuffer8* g_sphereVertices = nullptr;
IDirect3DIndexBuffer8* g_sphereIndices = nullptr;

// A grey directional light; ScrollerScreenInit sets its direction to the normalised (0.25, 1,
// -0.1).
D3DLIGHT8 g_sphereLight = {
    D3DLIGHT_DIRECTIONAL, {0.7f, 0.7f, 0.7f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.0f},   {0.0f, 0.0f, 0.0f},       0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

const D3DMATERIAL8 kSphereMaterial = {
    {189.0f / 255.0f, 146.0f / 255.0f, 225.0f / 255.0f, 1.0f},
    {98.0f / 255.0f, 48.0f / 255.0f, 140.0f / 255.0f, 1.0f},
    {223.0f / 255.0f, 185.0f / 255.0f, 255.0f / 255.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
    10.0f,
};

// Animation state: seconds counting down to 0, never reset.
float g_squareFade = 1.0f;
// Star alpha rises from 0 to 128 as this falls; the count starts on the first frame the stars are
// drawn.
float g_starFade = 1.0f;
// Cubed into the sphere's extra x offset: 1 gives 300 units, 0.5 gives 37.5.
float g_sphereSlide = 1.0f;
float g_scrollOffset = 0.5f;  // vertical texture offset of the scroller
float g_jitterTimer = 0.01f;  // seconds until the caption picks a new jitter direction
float g_jitterAngle = 0.0f;   // radians

// Flat 2D drawing with no lighting, depth test or culling, so each layer covers the ones drawn
// before it.
const RenderStatePair kOverlay[] = {
    {D3DRS_LIGHTING, FALSE},         {D3DRS_ZENABLE, FALSE},
    {D3DRS_ZWRITEENABLE, FALSE},     {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_NONE},  {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_SPECULARENABLE, FALSE},
};
const RenderStatePair kAlphaBlend[] = {
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
};
// Additive blending: black texels and black vertex colours add nothing, which is how the
// scroller's black rows vanish.
const RenderStatePair kAdditive[] = {
    {D3DRS_LIGHTING, FALSE},         {D3DRS_ZENABLE, FALSE},          {D3DRS_ZWRITEENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_NONE},  {D3DRS_ALPHABLENDENABLE, TRUE},  {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ONE}, {D3DRS_SPECULARENABLE, FALSE},   {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
};
const RenderStatePair kLitSolid[] = {
    {D3DRS_LIGHTING, TRUE},          {D3DRS_ZENABLE, TRUE},           {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_CULLMODE, D3DCULL_CW},    {D3DRS_SHADEMODE, D3DSHADE_FLAT},
    {D3DRS_SPECULARENABLE, TRUE},
};

// Point (i, r) of the sphere: radius 75, 32 segments around z, 15 bands from pole to pole.
Vector3 SpherePoint(int i, int r) {
    // 0.1963495 is 2 pi / 32 and 0.20943947 is pi / 15, so r = 0 is the +z pole and r = 15 the -z
    // pole.
    float a = static_cast<float>(i) * 0.1963495f;
    float b = static_cast<float>(r) * 0.20943947f;
    return {75.0f * CosF(a) * SinF(b), 75.0f * SinF(a) * SinF(b), 75.0f * CosF(b)};
}

}  // namespace

// Fills the index buffer, then the vertex buffer; a failed create or lock returns -1 at once,
// leaving anything already created for ScrollerScreenDeinit.
int ScrollerScreenInit() {
    Vector3 direction = {0.25f, 1.0f, -0.1f};
    Vector3Normalize(direction);
    g_sphereLight.Direction = {direction.x, direction.y, direction.z};

    if (Device->CreateIndexBuffer(kSphereTriangles * 3 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                  &g_sphereIndices) != D3D_OK)
        return -1;
    uint16_t* index = LockArray<uint16_t>(g_sphereIndices);
    if (!index) return -1;
    for (int a = 0; a < 15; a++) {
        for (int i = 0; i < 32; i++) {
            int j = (i + 1) & 31;
            // Two triangles per quad between rows a and a + 1; (i + 1) & 31 joins segment 31 back
            // to segment 0, closing the ring.
            const int quad[6] = {a * 32 + i, (a + 1) * 32 + i, (a + 1) * 32 + j, a * 32 + i, (a + 1) * 32 + j, a * 32 + j};
            for (int q : quad) *index++ = static_cast<uint16_t>(q);
        }
    }
    g_sphereIndices->Unlock();

    if (Device->CreateVertexBuffer(kSphereVertices * sizeof(SphereVertex), D3DUSAGE_WRITEONLY, kSphereFvf,
                                   D3DPOOL_MANAGED, &g_sphereVertices) != D3D_OK)
        return -1;
    SphereVertex* vertex = LockArray<SphereVertex>(g_sphereVertices);
    if (!vertex) return -1;
    // Each vertex takes the normal of its quad towards the next segment and row, which the flat
    // shading of kLitSolid shows as facets; for row 15 the points at r = 16 lie past the pole.
    for (int r = 0; r < 16; r++) {
        for (int i = 0; i < 32; i++, vertex++) {
            Vector3 p = SpherePoint(i, r);
            Vector3 normal;
            QuadNormal(normal, SpherePoint(i + 1, r), SpherePoint(i + 1, r + 1), p, SpherePoint(i, r + 1));
            vertex->x = p.x;
            vertex->y = p.y;
            vertex->z = p.z;
            vertex->nx = normal.x;
            vertex->ny = normal.y;
            vertex->nz = normal.z;
            vertex->diffuse = 0xFFFFFFFF;
        }
    }
    g_sphereVertices->Unlock();
    return 0;
}

void ScrollerScreenDeinit() {
    ReleaseIfSet(g_sphereVertices);
    ReleaseIfSet(g_sphereIndices);
}

// Draws the layers in a fixed order, each gated by a music position; each fade counts down only on
// frames its layer is drawn, so it begins when its threshold is first reached.
void ScrollerScreenRender() {
    const float t = DemoTime;
    const MusicPosition pos = CurrentPosition;
    ScreenVertex v[12] = {};

    ApplyStateList(kOverlay);
    Device->SetTexture(0, nullptr);
    Device->SetVertexShader(kScreenVertexFvf);

    // The rules and the frame, white.
    SetScreenQuad(v, 0.0f, 60.0f, 640.0f, 2.0f, 0xFFFFFFFF);
    DrawScreenStrip(v, 2);
    if (pos >= 0x100) {
        // A negative height extends the quad upwards from its y, as the bottom and right edges
        // below do.
        SetScreenQuad(v, 0.0f, 420.0f, 640.0f, -2.0f, 0xFFFFFFFF);
        DrawScreenStrip(v, 2);
    }
    if (pos >= 0x200) {
        // The edges cover x 64..324 and y 110..370, two units thick, leaving the 256 square at
        // (66, 112) that the textured square fills.
        SetScreenQuad(v, 64.0f, 110.0f, 260.0f, 2.0f, 0xFFFFFFFF);  // top edge
        DrawScreenStrip(v, 2);
        SetScreenQuad(v, 64.0f, 110.0f, 2.0f, 260.0f, 0xFFFFFFFF);  // left edge
        DrawScreenStrip(v, 2);
    }
    if (pos >= 0x300) {
        SetScreenQuad(v, 64.0f, 370.0f, 260.0f, -2.0f, 0xFFFFFFFF);   // bottom edge
        DrawScreenStrip(v, 2);
        SetScreenQuad(v, 324.0f, 370.0f, -2.0f, -260.0f, 0xFFFFFFFF);  // right edge
        DrawScreenStrip(v, 2);
    }

    // The rotating, zooming square inside the frame, fading in.
    if (pos >= 0x400) {
        ApplyStateList(kAlphaBlend);
        Device->SetTexture(0, TextureBank[17]);
        // Alpha comes from the stage's second argument for this quad only; the line after the draw
        // switches back.
        Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        // Alpha is 255 * (1 - fade): a fade of 0.75 gives 63.75, rounded to 64.
        D3DCOLOR colour = (static_cast<DWORD>(Nearest(255.0f * (1.0f - g_squareFade))) << 24) | 0xFFFFFF;
        // Counted down after the colour is taken, so the first frame draws the square fully
        // transparent.
        CountDown(g_squareFade);
        // (cos + 0.2) * 0.5 + 1 keeps the zoom between 0.6 and 1.6 texture repeats across the
        // square.
        float zoom = (CosF(1.3f * t) + 0.2f) * 0.5f + 1.0f;
        float c = CosF(t), s = SinF(t);
        SetScreenQuad(v, 66.0f, 112.0f, 256.0f, 256.0f, colour);
        for (int k = 0; k < 4; k++) {
            // Corner k has fx = k & 1 and fy = k >> 1; (u, v) is (fx, fy) rotated by t and scaled,
            // so corner 0 always maps to (0, 0) and the texture turns about that corner.
            float fx = static_cast<float>(k & 1), fy = static_cast<float>(k >> 1);
            v[k].u = (c * fx + s * fy) * zoom;
            v[k].v = (c * fy - s * fx) * zoom;
        }
        DrawScreenStrip(v, 2);
        Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    }

    if (pos >= 0x60F) {
        // Sixteen five-pointed stars circling (600, 240), each turning about its own centre.
        Device->SetTexture(0, nullptr);
        // Blending comes from kAlphaBlend, still set by the square's branch, which always runs
        // first here since 0x60F is past 0x400.
        D3DCOLOR colour = (static_cast<DWORD>(Nearest(128.0f * (1.0f - g_starFade))) << 24) | 0x9E2DFE;
        CountDown(g_starFade);
        for (int star = 0; star < 16; star++) {
            float phase = static_cast<float>(star) * 6.283184f / 16.0f;
            float cx = 600.0f + 200.0f * CosF(phase + t);
            float cy = 240.0f + 200.0f * SinF(phase + t);
            // Inner points at radius 20, outer ones at 30 and pi / 5 further on; alpha runs 0 to 2
            // pi, so the sixth pair repeats the first and closes the outline.
            for (int k = 0; k < 12; k += 2) {
                float alpha = static_cast<float>(k) * 3.141593f / 5.0f;
                float inner = alpha - 0.57f * t;
                float outer = alpha + 0.6283186f - 0.57f * t;
                v[k] = {cx + 20.0f * SinF(inner), cy + 20.0f * CosF(inner), 0.5f, 1.0f, colour, 0.0f, 0.0f};
                v[k + 1] = {cx + 30.0f * SinF(outer), cy + 30.0f * CosF(outer), 0.5f, 1.0f, colour, 0.0f, 0.0f};
            }
            // The fan hubs on v[0], an inner point; its 12 vertices make 10 triangles.
            Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 10, v, sizeof(ScreenVertex));
        }

        // The faceted sphere, sliding in from the right.
        ApplyStateList(kLitSolid);
        Device->SetLight(0, &g_sphereLight);
        Device->LightEnable(0, TRUE);
        Device->SetMaterial(&kSphereMaterial);
        Device->SetVertexShader(kSphereFvf);
        Device->SetIndices(g_sphereIndices, 0);
        SharedCamera.Fov = 0.785398f;
        CameraAim({0.0f, -500.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
        Device->SetStreamSource(0, g_sphereVertices, sizeof(SphereVertex));
        Matrix4 world;
        world.SetIdentity();
        world.RotateY(0.3f);
        world.RotateZ(t);
        // Slide 1 puts the sphere at x 485, 0.5 at 222.5 and 0 at 185, where it rests; the cube
        // slows the end of the slide.
        world.m[3][0] = 185.0f + 300.0f * g_sphereSlide * g_sphereSlide * g_sphereSlide;
        Device->SetTransform(D3DTS_WORLD, world.AsD3D());
        Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kSphereVertices, 0, kSphereTriangles);
        CountDown(g_sphereSlide);
    }

    // The scroller stops at 0x1000, the position at which the caption starts.
    if (pos >= 0x60F && pos < 0x1000) {
        // The text scroller across the middle of the frame, fading towards its top and bottom.
        Device->SetTexture(0, nullptr);
        Device->SetVertexShader(kScreenVertexFvf);
        ApplyStateList(kAdditive);
        Device->SetTexture(0, TextureBank[16]);
        // Four rows of two vertices at y 176, 218.7, 261.3 and 304; only the middle rows (k =
        // 2..5) are white, so the outer bands ramp from black at their outer edges.
        for (int k = 0; k < 8; k++) {
            float fx = static_cast<float>(k & 1), fy = static_cast<float>(k >> 1);
            D3DCOLOR colour = (k >= 2 && k <= 5) ? 0xFFFFFFFF : 0x00000000;
            // v spans g_scrollOffset to g_scrollOffset + 0.5, so the strip shows half the
            // texture's height.
            v[k] = {66.0f + 256.0f * fx, 176.0f + fy * 128.0f / 3.0f, 0.5f, 1.0f, colour, fx,
                    g_scrollOffset + fy * 0.5f / 3.0f};
        }
        DrawScreenStrip(v, 6);
        g_scrollOffset += 0.09f * FrameDelta;
    }

    if (pos >= 0x1000) {
        // The closing caption, jittering two pixels in a random direction.
        Device->SetTexture(0, nullptr);
        Device->SetVertexShader(kScreenVertexFvf);
        ApplyStateList(kAdditive);
        Device->SetTexture(0, TextureBank[15]);
        // Adds 0.01 instead of resetting, carrying the overshoot; when a frame is longer than 0.01
        // s the timer stays negative and a new angle is picked every frame.
        if (g_jitterTimer < 0.0f) {
            g_jitterAngle = static_cast<float>(Random()) * 6.283184f / 32767.0f;
            g_jitterTimer += 0.01f;
        }
        float jx = 2.0f * CosF(g_jitterAngle), jy = 2.0f * SinF(g_jitterAngle);
        for (int k = 0; k < 4; k++) {
            float fx = static_cast<float>(k & 1), fy = static_cast<float>(k >> 1);
            v[k] = {140.0f + 256.0f * fx + jx, 224.0f + 256.0f * fy + jy, 0.5f, 1.0f, 0xFFFFFFFF, 0.99f * fx, fy};
        }
        DrawScreenStrip(v, 2);
        g_jitterTimer -= FrameDelta;
    }
}
