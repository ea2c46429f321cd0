// The ring tunnel ride: the camera sways along the inside of a huge torus lit by a head-light. Four
// thin cables run along the whole ring, spreading apart and pinching together sixteen times per
// lap, and 256 glowing sparks with fading trails stream past the camera between them.
#include "effects/ring_tunnel.h"

#include "data/plugins.h"
#include "shell/display.h"
#include "shell/frame.h"
#include "shell/numeric.h"
#include "shell/timer.h"
#include "texgen/bank.h"
#include "texgen/generators.h"

namespace {

// 40-byte tunnel vertex, FVF 0x1D2: lit, textured, with a (black) specular colour.
struct TunnelVertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse;
    D3DCOLOR specular;
    float u, v;
};
static_assert(sizeof(TunnelVertex) == 40, "tunnel vertices are 40 bytes");
constexpr DWORD kTunnelFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// 16-byte spark vertex, FVF 0x42: trail points and heads.
struct SparkVertex {
    float x, y, z;
    D3DCOLOR diffuse;
};
static_assert(sizeof(SparkVertex) == 16, "spark vertices are 16 bytes");
constexpr DWORD kSparkFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// The wall: 16 strips around the tube, each 65 vertex pairs along the ring.
constexpr int kWallStrips = 16;
constexpr int kWallStripVertices = 130;
// The cables: 4 strands of 16 strips around each, each 257 vertex pairs along the ring.
constexpr int kCableStrips = 64;
constexpr int kCableStripVertices = 514;
constexpr int kWallVertices = kWallStrips * kWallStripVertices;                      // 2080
constexpr int kTunnelVertices = kWallVertices + kCableStrips * kCableStripVertices;  // 34976
constexpr int kSparkHeads = kRingSparks * kRingTrailLength;                          // 4096, the first head
constexpr int kSparkVertices = kSparkHeads + kRingSparks;                            // 4352

const D3DMATERIAL8 kTunnelMaterial = {
    {1.0f, 1.0f, 225.0f / 255.0f, 1.0f},
    {32.0f / 255.0f, 32.0f / 255.0f, 32.0f / 255.0f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
    10.0f,
};

const RenderStatePair kWallStates[] = {
    {D3DRS_LIGHTING, TRUE},          {D3DRS_ZENABLE, TRUE},        {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_SHADEMODE, D3DSHADE_FLAT},
    {D3DRS_SPECULARENABLE, TRUE},
};
const RenderStatePair kCableStates[] = {
    {D3DRS_LIGHTING, FALSE},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
};
const RenderStatePair kTrailStates[] = {
    {D3DRS_ZWRITEENABLE, FALSE},     {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},  {D3DRS_DESTBLEND, D3DBLEND_ONE},
};
const RenderStatePair kSpriteStates[] = {
    {D3DRS_POINTSPRITEENABLE, TRUE},
    {D3DRS_POINTSCALEENABLE, TRUE},
};
// Sprite size 16 scaled by distance only: viewport height * 16 / distance pixels.
const RenderStatePair kSpriteSize[] = {
    {D3DRS_POINTSIZE_MIN, FloatBits(0.0f)}, {D3DRS_POINTSCALE_A, FloatBits(0.0f)},
    {D3DRS_POINTSCALE_B, FloatBits(0.0f)},  {D3DRS_POINTSCALE_C, FloatBits(1.0f)},
};

IDirect3DVertexBuffer8* g_tunnelVertices = nullptr;  // wall, then cables; built once
IDirect3DVertexBuffer8* g_sparkVertices = nullptr;   // trails, then heads; positions every frame
RingSpark g_sparks[kRingSparks] = {};                // drawn at init, moving while drawn
D3DLIGHT8 g_headLight = {                            // white, aimed along the view every frame
    D3DLIGHT_DIRECTIONAL, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.0f},   {0.0f, 0.0f, 0.0f},       0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// Point (r, g) of the wall: r of 16 steps around the tube, g of 64 steps along the ring.
Vector3 WallPoint(int r, int g) {
    float a = static_cast<float>(r) * 6.283184f / 16.0f;
    float b = static_cast<float>(g) * 6.283184f / 64.0f;
    float ring = 1000.0f + 100.0f * CosF(a);
    return {ring * CosF(b), ring * SinF(b), 100.0f * SinF(a)};
}

// Point (r, j) of cable strand e: r of 16 steps around the cable, j of 256 steps along the ring;
// the strand lies in the diagonal quadrant (sx, sy), d from the centre line.
Vector3 CablePoint(int e, int r, int j) {
    float sx = static_cast<float>(2 * (e & 1) - 1);
    float sy = static_cast<float>((e & 2) - 1);
    float a = static_cast<float>(r) * 6.283184f / 16.0f;
    float b = static_cast<float>(j) * 6.283184f / 256.0f;
    float d = (CosF(16.0f * b) + 1.0f) * 15.0f + 4.0f;
    float ring = 1000.0f + 3.0f * CosF(a) + d * sx;
    return {ring * CosF(b), ring * SinF(b), 3.0f * SinF(a) + d * sy};
}

void SetTunnelVertex(TunnelVertex& v, const Vector3& p, const Vector3& normal, float u, float tv) {
    v = {p.x, p.y, p.z, normal.x, normal.y, normal.z, 0xFFFFFFFF, 0x00000000, u, tv};
}

// Writes the quad strips of a surface sampled by point(r, j), r = 0..rows, j = 0..columns, one strip
// per r: the vertex pairs (r, j), (r + 1, j) with the normal of the cell (r, j).
template <class Point>
TunnelVertex* WriteQuadStrips(TunnelVertex* v, int rows, int columns, float uScale, Point point) {
    for (int r = 0; r < rows; r++) {
        for (int j = 0; j <= columns; j++) {
            Vector3 p = point(r, j), below = point(r + 1, j), normal;
            QuadNormal(normal, p, point(r, j + 1), below, point(r + 1, j + 1));
            float u = static_cast<float>(j) * 4.0f / uScale;
            SetTunnelVertex(*v++, p, normal, u, static_cast<float>(r) / 16.0f);
            SetTunnelVertex(*v++, below, normal, u, static_cast<float>(r + 1) / 16.0f);
        }
    }
    return v;
}

}  // namespace

RingSpark MakeRingSpark(const int draws[6]) {
    RingSpark s;
    s.a = static_cast<float>(draws[0]) * 10.0f / 32767.0f + 40.0f;
    s.b = static_cast<float>(draws[1]) * 15.0f / 32767.0f + 10.0f;
    s.alpha = static_cast<float>(draws[2]) * 1.178097f / 32767.0f +
              static_cast<float>(draws[3] & 3) * 3.141592f / 2.0f + 0.9817475f;
    s.omega = (static_cast<float>(draws[4]) * 0.075f / 32767.0f + 0.025f) * 2.0f;
    s.phi = static_cast<float>(draws[5]) * 6.283184f / 32767.0f;
    return s;
}

Vector3 RingSparkTrailPoint(const RingSpark& spark, int k) {
    float psi = spark.phi + static_cast<float>(k) * 3.141592f / 256.0f;
    float rho = spark.a + spark.b * (CosF(16.0f * psi) + 1.0f) * 0.5f;
    float ring = 1000.0f + rho * CosF(spark.alpha);
    return {ring * CosF(psi + 0.09817475f), ring * SinF(psi + 0.09817475f), rho * SinF(spark.alpha)};
}

void AdvanceRingSpark(RingSpark& spark, float delta) {
    spark.phi -= spark.omega * delta;
    if (spark.phi < 0.0f) spark.phi += 6.283184f;
}

D3DCOLOR RingTrailColour(int n) {
    int k = kRingTrailLength - n;  // 16 at the head end, 1 at the tail end
    DWORD grey = static_cast<DWORD>(Nearest(static_cast<float>(k) / 16.0f * 255.0f));
    return 0xFF000000 | grey << 16 | grey << 8 | grey;
}

int RingTunnelInit() {
    if (Device->CreateVertexBuffer(kTunnelVertices * sizeof(TunnelVertex), D3DUSAGE_WRITEONLY, kTunnelFvf,
                                   D3DPOOL_DEFAULT, &g_tunnelVertices) != D3D_OK)
        return -1;
    TunnelVertex* v = LockArray<TunnelVertex>(g_tunnelVertices);
    if (!v) return -1;
    v = WriteQuadStrips(v, 16, 64, 64.0f, WallPoint);
    for (int e = 0; e < 4; e++)
        v = WriteQuadStrips(v, 16, 256, 256.0f, [e](int r, int j) { return CablePoint(e, r, j); });
    g_tunnelVertices->Unlock();

    if (Device->CreateVertexBuffer(kSparkVertices * sizeof(SparkVertex),
                                   D3DUSAGE_WRITEONLY | D3DUSAGE_POINTS | D3DUSAGE_DYNAMIC, kSparkFvf, D3DPOOL_DEFAULT,
                                   &g_sparkVertices) != D3D_OK)
        return -1;
    SparkVertex* spark = LockArray<SparkVertex>(g_sparkVertices, D3DLOCK_DISCARD);
    if (!spark) return -1;
    for (int i = 0; i < kRingSparks; i++)
        for (int n = 0; n < kRingTrailLength; n++) spark[kRingTrailLength * i + n].diffuse = RingTrailColour(n);
    for (int i = 0; i < kRingSparks; i++) spark[kSparkHeads + i].diffuse = 0xFFFFFFFF;
    g_sparkVertices->Unlock();

    for (RingSpark& s : g_sparks) {
        int draws[6];
        for (int& d : draws) d = Random();
        s = MakeRingSpark(draws);
    }
    return 0;
}

void RingTunnelDeinit() {
    ReleaseIfSet(g_tunnelVertices);
    ReleaseIfSet(g_sparkVertices);
}

void RingTunnelRender() {
    const float t = DemoTime;
    ApplyStateList(kWallStates);
    Device->SetMaterial(&kTunnelMaterial);
    Device->SetTexture(0, TextureBank[7]);
    Device->SetVertexShader(kTunnelFvf);

    // Ride along the ring, swaying off the centre line, looking where the ride is 3.5 s later.
    float sway = 85.0f * SinF(0.45f * t) * CosF(0.3f * t);
    float theta = 0.1f * t + 0.392699f;
    SharedCamera.Eye = {(1000.0f + sway) * CosF(theta), (1000.0f + sway) * SinF(theta),
                        85.0f * CosF(0.45f * t) * SinF(0.3f * t)};
    float ahead = t + 3.5f;
    float m = 1000.0f + 50.0f * CosF(0.7f * ahead);
    float thetaAhead = 0.1f * ahead + 0.392699f;
    SharedCamera.Target = {m * CosF(thetaAhead), m * SinF(thetaAhead), 50.0f * SinF(0.7f * ahead)};
    CameraLookAt(&SharedCamera);

    const float* back = SharedCamera.Basis.m[2];
    g_headLight.Direction = {-back[0], -back[1], -back[2]};
    Device->SetLight(0, &g_headLight);
    Device->LightEnable(0, TRUE);
    CameraApplyView(&SharedCamera);
    CameraApplyProjection(&SharedCamera);

    Device->SetStreamSource(0, g_tunnelVertices, sizeof(TunnelVertex));
    Matrix4 world;
    world.SetIdentity();
    Device->SetTransform(D3DTS_WORLD, world.AsD3D());
    for (int r = 0; r < kWallStrips; r++)
        Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, kWallStripVertices * r, kWallStripVertices - 2);

    ApplyStateList(kCableStates);
    Device->SetTexture(0, TextureBank[8]);
    for (int c = 0; c < kCableStrips; c++)
        Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, kWallVertices + kCableStripVertices * c, kCableStripVertices - 2);

    RingTunnelSparks();
}

void RingTunnelSparks() {
    SparkVertex* v = LockArray<SparkVertex>(g_sparkVertices);
    for (int i = 0; i < kRingSparks; i++) {
        RingSpark& s = g_sparks[i];
        if (v) {
            for (int k = 0; k < kRingTrailLength; k++) {
                Vector3 p = RingSparkTrailPoint(s, k);
                SparkVertex& trail = v[kRingTrailLength * i + k];
                trail.x = p.x;
                trail.y = p.y;
                trail.z = p.z;
                if (k == 0) {
                    SparkVertex& head = v[kSparkHeads + i];
                    head.x = p.x;
                    head.y = p.y;
                    head.z = p.z;
                }
            }
        }
        AdvanceRingSpark(s, FrameDelta);
    }
    if (v) g_sparkVertices->Unlock();
    Device->SetVertexShader(kSparkFvf);
    Device->SetStreamSource(0, g_sparkVertices, sizeof(SparkVertex));

    // Trails: additive grey lines, brightest at the head.
    ApplyStateList(kTrailStates);
    Device->SetTexture(0, nullptr);
    for (int i = 0; i < kRingSparks; i++)
        Device->DrawPrimitive(D3DPT_LINESTRIP, kRingTrailLength * i, kRingTrailLength - 1);

    // Heads: textured point sprites, smaller with distance.
    const bool mixed = DeviceBehaviorFlags == D3DCREATE_MIXED_VERTEXPROCESSING;
    if (mixed) Device->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE);
    ApplyStateList(kSpriteStates);
    ApplyStateList(kSpriteSize);
    Device->SetTexture(0, TextureBank[0]);
    Device->SetRenderState(D3DRS_POINTSIZE, FloatBits(16.0f));
    Device->DrawPrimitive(D3DPT_POINTLIST, kSparkHeads, kRingSparks);
    if (mixed) Device->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
}
