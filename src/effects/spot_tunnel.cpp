// The spot-lit tunnel: a flight through a round tunnel whose wall is pushed in and out by a noise
// relief, fading to black at both ends. A textured sphere tumbles on the axis ahead; three beams
// fixed to it throw light spots that sweep over the wall as it turns. The spots are drawn each
// frame into a map of the unrolled wall, which the wall adds to its base texture.
#include "effects/spot_tunnel.h"

#include <cmath>

#include "data/plugins.h"
#include "data/texture_scripts.h"
#include "shell/display.h"
#include "shell/memory.h"
#include "shell/numeric.h"
#include "shell/timer.h"
#include "texgen/bank.h"
#include "texgen/layers.h"

namespace {

// 24-byte sphere vertex, FVF 0x142.
struct SphereVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(SphereVertex) == 24, "sphere vertices are 24 bytes");

constexpr DWORD kTunnelFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;  // 0x242
constexpr DWORD kSphereFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x142
// Each strip joins two neighbouring rings: 2 x 65 = 130 indices, 128 triangles.
constexpr int kTunnelStrips = kTunnelRings - 1;                          // 128 strips of 130 indices
constexpr int kSphereRings = 32;       // ring 0 the +Z pole, ring 31 the -Z pole
constexpr int kSphereVertices = kSphereRings * 65;      // 2080
constexpr int kSphereTriangles = (kSphereRings - 1) * 64 * 2;  // 3968
// 128 spacings of 78.125 make 10000, the visible stretch from y = -5000 to 5000 that
// FillTunnelRings, the rings' spot v and SpotMapPoint all assume.
constexpr float kRingSpacing = 78.125f;
constexpr float kWallRadius = 500.0f;

// The beams in the sphere's frame: azimuth, polar angle, spread (radians).
struct SpotBeam {
    float azimuth, polar, spread;
};
// The spots are drawn in this order with additive blending, so where they overlap the map
// brightens.
const SpotBeam kSpotBeams[3] = {
    {-3.141592f, 1.570796f, 0.25132737f},
    {-4.712388f, 1.249262f, 0.50265473f},
    {-1.570796f, 1.570796f, 0.06283184f},
};
// (azimuth factor, polar factor) of the four corners, in strip order.
const float kCornerFactors[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};

const RenderStatePair kTunnelStates[] = {
    {D3DRS_ZENABLE, TRUE},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_CCW},
};
const RenderStatePair kSphereStates[] = {
    {D3DRS_ZENABLE, TRUE},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_CW},
};
// These states blend additively with no depth test and no culling, so a spot's quad is drawn
// whichever winding its projected corners end up with.
const RenderStatePair kSpotMapStates[] = {
    {D3DRS_LIGHTING, FALSE},          {D3DRS_SPECULARENABLE, FALSE}, {D3DRS_ZENABLE, FALSE},
    {D3DRS_ZWRITEENABLE, FALSE},      {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ONE},  {D3DRS_CULLMODE, D3DCULL_NONE},
};

// Module state.
IDirect3DTexture8* g_spotMap = nullptr;              // 512 x 512 render target: the unrolled wall
// 256 x 64 = 16384 floats, row by column, filled once in TunnelInit.
float* g_heights = nullptr;                          // 256 x 64 wall radii
// 65 entries, so n = 64 repeats angle 0 with its own u. TunnelInit must fill them before the first
// UpdateTunnelRings.
float g_ringCos[kRingVertices] = {};                 // cos and sin of 2 pi n / 64, n = 0..64
float g_ringSin[kRingVertices] = {};
IDirect3DIndexBuffer8* g_tunnelIndices = nullptr;    // 128 strips between neighbouring rings
IDirect3DVertexBuffer8* g_tunnelVertices = nullptr;  // 129 rings x 65, rewritten every frame
IDirect3DIndexBuffer8* g_sphereIndices = nullptr;    // triangle list
IDirect3DVertexBuffer8* g_sphereVertices = nullptr;  // 32 rings x 65
float g_tunnelTravel = 0.0f;                         // flight distance, only grows

// The sphere's height on the axis and its rotation at time t (the beams turn with it).
float SphereHeight(float t) { return 1000.0f + 750.0f * CosF(0.3f * t); }
Matrix4 SphereTurn(float t) {
    Matrix4 m;
    m.SetIdentity();
    m.SetRotationXYZ(1.1f * t, 0.7f * t, 1.3f * t);
    return m;
}

int CreateTunnelBuffers() {
    if (CreateGridStripIndices(kTunnelStrips, kRingVertices, &g_tunnelIndices) != 0) return -1;

    if (Device->CreateVertexBuffer(kTunnelRings * kRingVertices * sizeof(TunnelVertex),
                                   D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kTunnelFvf, D3DPOOL_DEFAULT,
                                   &g_tunnelVertices) != D3D_OK)
        return -1;
    TunnelVertex* vertex = LockArray<TunnelVertex>(g_tunnelVertices, D3DLOCK_DISCARD);
    if (!vertex) return -1;
    for (int r = 0; r < kTunnelRings; r++) {
        for (int j = 0; j < kRingVertices; j++, vertex++) {
            vertex->diffuse = 0xFFFFFFFF;
            // u0 = 3j/64 repeats the base texture three times round the wall, while u1 = j/64 goes
            // once round, matching the spot map's 512-pixel x. FillTunnelRings never writes u, so
            // these stay.
            vertex->u0 = static_cast<float>(3 * j) / 64.0f;
            vertex->u1 = static_cast<float>(j) / 64.0f;
        }
    }
    g_tunnelVertices->Unlock();
    return 0;
}

int CreateSphereBuffers() {
    if (Device->CreateIndexBuffer(kSphereTriangles * 3 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                  &g_sphereIndices) != D3D_OK)
        return -1;
    uint16_t* index = LockArray<uint16_t>(g_sphereIndices);
    if (!index) return -1;
    for (int i = 0; i < kSphereRings - 1; i++) {
        for (int j = 0; j < 64; j++) {
            // e0 is ring i, column j; e1 is the next column, e2 the next ring and e3 both. The
            // last quad's e3 is 65 x 30 + 63 + 66 = 2079, the final vertex.
            const int e0 = 65 * i + j, e1 = e0 + 1, e2 = e0 + 65, e3 = e0 + 66;
            const int triangles[6] = {e0, e2, e3, e0, e3, e1};
            for (int e : triangles) *index++ = static_cast<uint16_t>(e);
        }
    }
    g_sphereIndices->Unlock();

    if (Device->CreateVertexBuffer(kSphereVertices * sizeof(SphereVertex), D3DUSAGE_WRITEONLY, kSphereFvf,
                                   D3DPOOL_DEFAULT, &g_sphereVertices) != D3D_OK)
        return -1;
    SphereVertex* vertex = LockArray<SphereVertex>(g_sphereVertices);
    if (!vertex) return -1;
    for (int i = 0; i < kSphereRings; i++) {
        for (int j = 0; j < 65; j++, vertex++) {
            const float t = static_cast<float>(i) * 0.10134168f;
            const float p = static_cast<float>(j) * 0.09817475f;
            vertex->x = 50.0f * (CosF(p) * SinF(t));
            vertex->y = 50.0f * (SinF(p) * SinF(t));
            vertex->z = 50.0f * CosF(t);
            vertex->diffuse = 0xFFFFFFFF;
            vertex->u = static_cast<float>(j) / 64.0f;
            // v runs 0 to 0.5 from pole to pole, so the sphere shows only half the texture's
            // height.
            vertex->v = static_cast<float>(i) * 0.5f / 31.0f;
        }
    }
    g_sphereVertices->Unlock();
    return 0;
}

}  // namespace

void BuildReliefHeights(const uint8_t* layer, float* heights) {
    for (int row = 0; row < kReliefRows; row++) {
        // Pixels are 4 bytes; a column steps 16 bytes, four pixels, so 64 columns span 256 pixels
        // of the row.
        const uint8_t* pixel = layer + row * kTexSize * 4;
        for (int col = 0; col < kReliefColumns; col++, pixel += 16) {
            const int m = (pixel[0] + pixel[4] + pixel[8] + pixel[12]) / 4;  // blue bytes
            // The arithmetic is integer: m = 100 gives 500 - 37500 / 255 = 500 - 147 = 353.
            heights[row * kReliefColumns + col] = static_cast<float>(500 - m * 375 / 255);  // whole units
        }
    }
}

D3DCOLOR TunnelRingColour(float y) {
    float g;
    // The fades start at -3750 and 3671.875; y = -4062.5 gives g = 1 - 312.5 / 1250 = 0.75, grey
    // 191.
    if (y < -3750.0f)
        g = 1.0f - (-3750.0f - y) / 1250.0f;
    else if (y > 3671.875f)
        g = 1.0f - (y - 3671.875f) / 1250.0f;
    else
        return 0xFFFFFFFF;
    // The first ring can sit almost at -5078.125, past full black, so g is clamped at 0.
    if (g < 0.0f) g = 0.0f;
    const DWORD b = static_cast<DWORD>(Nearest(g * 255.0f));
    return 0xFF000000 | b << 16 | b << 8 | b;
}

void FillTunnelRings(TunnelVertex* rings, const float* heights, float travel) {
    // k counts whole ring spacings flown and f is the rest. For example, travel 1000 gives k = 12
    // and f = 62.5; the first ring then sits at y = -5062.5, with relief row 12 and base v 0.375.
    const int k = Nearest(static_cast<float>(FloorValue(travel / kRingSpacing)));
    const float f = travel - kRingSpacing * static_cast<float>(k);
    float baseV = static_cast<float>(k) / 32.0f;
    // spotV starts at -f/10000 and gains 1/128 a ring, so each ring's spot v is (y + 5000) /
    // 10000. It follows the ring's place in the camera's stretch, not in the world.
    float spotV = -f / 10000.0f;
    float y = -5000.0f - f;
    // travel never drops below 0, so k is not negative and & 255 wraps the 256 relief rows.
    int row = k & 255;
    TunnelVertex* v = rings;
    for (int r = 0; r < kTunnelRings; r++) {
        const D3DCOLOR colour = TunnelRingColour(y);
        const float* radii = heights + row * kReliefColumns;
        for (int n = 0; n < kRingVertices; n++, v++) {
            const float radius = radii[n & 63];
            v->x = radius * g_ringCos[n];
            v->y = y;
            v->z = radius * g_ringSin[n];
            v->diffuse = colour;
            v->v0 = baseV;
            v->v1 = spotV;
        }
        baseV += 1.0f / 32.0f;
        spotV += 0.0078125f;
        y += kRingSpacing;
        row = (row + 1) & 255;
    }
}

bool SpotMapPoint(const Vector3& d, float h, float& x, float& y) {
    const float q = d.x * d.x + d.z * d.z;
    if (q == 0.0f) return false;  // along the axis: the beam never meets the wall
    // s = 1000 sqrt(q) / (2q) = 500 / sqrt(q), which scales d until its distance from the axis is
    // 500.
    const float s = static_cast<float>(SquareRoot(1000000.0f * q)) / (2.0f * q);
    const Vector3 p = {s * d.x, s * d.y + h, s * d.z};
    // The angle's range -256..256 shifts to 256..768, and the part from 512 up wraps to 0, so x
    // lies in 0..512. For example, d = (1, 0, 0) gives 0 + 512, wrapped to 0.
    float angle = static_cast<float>(ArcTangent2(p.z, p.x)) * 256.0f / 3.141592f + 512.0f;
    if (angle >= 512.0f) angle -= 512.0f;
    x = angle;
    // y / 512 equals (p.y + 5000) / 10000, the measure the rings' spot v uses; h = 1000 and d =
    // (1, 0, 0) give y = 1.2 x 256 = 307.2. Hits beyond ±5000 fall off the map.
    y = (2.0f * p.y / 10000.0f + 1.0f) * 256.0f;
    return true;
}

int SpotQuad(float azimuth, float polar, float spread, const Matrix4& rotation, float h, ScreenVertex quad[4]) {
    float x[4], y[4];
    for (int k = 0; k < 4; k++) {
        const float p = polar + kCornerFactors[k][1] * spread;
        const float a = azimuth + kCornerFactors[k][0] * spread;
        // Each corner is the beam direction moved by ±spread in both angles, the polar angle
        // measured from the sphere's z axis.
        Vector3 d = {CosF(a) * SinF(p), SinF(a) * SinF(p), CosF(p)};
        TransformPoint(d, d, rotation);
        if (!SpotMapPoint(d, h, x[k], y[k])) return 0;
    }
    float gap = 0.0f;
    for (int k = 0; k < 4; k++) {
        // A jump of more than half the map between corners means the spot wraps round x = 0; for
        // example, corners at 500 and 10 give a gap of 490.
        const float g = std::fabs(x[k] - x[(k + 1) & 3]);
        if (g > gap) gap = g;
    }
    const bool straddles = gap > 256.0f;
    for (int k = 0; k < 4; k++) {
        // The low corners move right of the edge, 10 becoming 522, so the first draw spans
        // 500..522 and the shifted second -12..10.
        quad[k].x = straddles && x[k] < 256.0f ? x[k] + 512.0f : x[k];
        quad[k].y = y[k];
    }
    return straddles ? 2 : 1;
}

int TunnelInit() {
    // A 16-bit render target is the fallback if the device refuses 32-bit ARGB.
    if (Device->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &g_spotMap) !=
            D3D_OK &&
        Device->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &g_spotMap) !=
            D3D_OK)
        return -1;

    g_heights = static_cast<float*>(MemAlloc(kReliefRows * kReliefColumns * sizeof(float)));
    if (!g_heights) return -1;
    AllocTexLayers();
    RunTextureScript(TunnelReliefScript);
    BuildReliefHeights(TexLayers[0], g_heights);

    for (int n = 0; n < kRingVertices; n++) {
        const float a = 6.283184f * static_cast<float>(n) / 64.0f;
        g_ringCos[n] = CosF(a);
        g_ringSin[n] = SinF(a);
    }
    if (CreateTunnelBuffers() != 0) return -1;
    return CreateSphereBuffers();
}

void TunnelDeinit() {
    ReleaseIfSet(g_tunnelVertices);
    ReleaseIfSet(g_tunnelIndices);
    MemFree(g_heights);
    g_heights = nullptr;
    ReleaseIfSet(g_spotMap);
    ReleaseIfSet(g_sphereVertices);
    ReleaseIfSet(g_sphereIndices);
}

void TunnelRender() {
    const float t = DemoTime;
    // The spot map goes first, since it switches render targets and the wall samples it below.
    DrawSpotMap();
    UpdateTunnelRings();

    ApplyStateList(kTunnelStates);
    Device->SetTexture(0, TextureBank[3]);
    Device->SetTexture(1, g_spotMap);
    Device->SetVertexShader(kTunnelFvf);
    Device->SetIndices(g_tunnelIndices, 0);
    // Stage 1 reads the spot map through the second coordinate set, u1 and v1.
    Device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);  // the spots add to the base texture

    Camera& camera = SharedCamera;
    // The eye wanders within 100 units of the axis in x and z at y = 0, and the target swings up
    // to π/5 either side of +y, where the sphere floats.
    camera.Eye = {100.0f * CosF(0.1f * t) * SinF(-0.2f * t), 0.0f,
                  100.0f * SinF(-0.19f * t) * SinF(0.17f * t)};
    const float e = CosF(0.5f * t) * 3.141592f / 5.0f;
    camera.Target = {500.0f * SinF(e), 500.0f * CosF(e), 0.0f};
    // 5000 + 78.125, far enough for the last ring, which sits at up to y = 5000.
    camera.FarZ = 5078.125f;
    camera.Fov = 1.0471973f;
    CameraLookAt(&camera);
    CameraApplyView(&camera);
    CameraApplyProjection(&camera);

    Device->SetStreamSource(0, g_tunnelVertices, sizeof(TunnelVertex));
    Matrix4 world;
    world.SetIdentity();
    Device->SetTransform(D3DTS_WORLD, world.AsD3D());
    DrawIndexedStrips(kTunnelStrips, kRingVertices, 2 * kRingVertices, 2 * kRingVertices, 2 * (kRingVertices - 1));
    DisableEnvironmentStage();

    Device->SetVertexShader(kSphereFvf);
    Device->SetIndices(g_sphereIndices, 0);
    ApplyStateList(kSphereStates);
    Device->SetTexture(0, TextureBank[4]);
    Device->SetStreamSource(0, g_sphereVertices, sizeof(SphereVertex));
    // The same rotation and height as the beams in DrawSpotMap, so the spots sweep round with the
    // sphere.
    world = SphereTurn(t);
    world.m[3][1] = SphereHeight(t);
    Device->SetTransform(D3DTS_WORLD, world.AsD3D());
    Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kSphereVertices, 0, kSphereTriangles);

    // Grows by 300 units a second after drawing, so the next frame's rings show it.
    g_tunnelTravel += FrameDelta * 300.0f;
}

void DrawSpotMap() {
    IDirect3DSurface8* level = nullptr;
    // Without the map or its surface nothing is drawn and the current render target stays.
    if (!g_spotMap || g_spotMap->GetSurfaceLevel(0, &level) != D3D_OK || !level) return;
    SavedRenderTarget saved;
    SaveRenderTarget(saved);
    Device->SetRenderTarget(level, nullptr);  // the viewport is now the whole 512 x 512 map
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);

    Device->SetVertexShader(kScreenVertexFvf);
    ApplyStateList(kSpotMapStates);
    Device->SetTexture(0, TextureBank[0]);
    ScreenVertex quad[4];
    // u, v, z, rhw and colour are set once here. SpotQuad rewrites only x and y, so the texture
    // corners (0,0), (1,0), (0,1) and (1,1) hold for every beam.
    for (int k = 0; k < 4; k++) {
        quad[k] = {0.0f, 0.0f, 0.25f, 1.0f, 0xFFFFFFFF, static_cast<float>(k & 1), static_cast<float>(k >> 1)};
    }

    const float t = DemoTime;
    const float h = SphereHeight(t);
    const Matrix4 rotation = SphereTurn(t);
    for (const SpotBeam& beam : kSpotBeams) {
        const int draws = SpotQuad(beam.azimuth, beam.polar, beam.spread, rotation, h, quad);
        if (draws == 0) continue;  // a beam along the axis: no spot this frame
        DrawScreenStrip(quad, 2);
        if (draws == 2) {  // across the map's left/right edge: once more on the other side
            // Corners moved right now return to their own x, and the rest go below 0, past the
            // left edge.
            for (ScreenVertex& v : quad) v.x -= 512.0f;
            DrawScreenStrip(quad, 2);
        }
    }

    level->Release();
    RestoreRenderTarget(saved);
}

void UpdateTunnelRings() {
    // Locked without discard, so the u values from CreateTunnelBuffers, which FillTunnelRings
    // leaves alone, survive.
    TunnelVertex* rings = LockArray<TunnelVertex>(g_tunnelVertices);
    if (!rings) return;
    FillTunnelRings(rings, g_heights, g_tunnelTravel);
    g_tunnelVertices->Unlock();
}
