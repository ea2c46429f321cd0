// The winding tunnel: a flight at 1000 units per second through a textured tube of radius 100 that
// winds along a smooth path. Every eighth ring carries a lamp ring set into the wall, 32 sunken
// white lamps framed in black; the far end of the tube fades to black.
#include "effects/winding_tunnel.h"

#include <initializer_list>

#include "data/plugins.h"
#include "shell/display.h"
#include "shell/numeric.h"
#include "shell/timer.h"
#include "texgen/bank.h"

namespace {

// 24-byte tube vertex, FVF 0x142.
struct TubeVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(TubeVertex) == 24, "tube vertices are 24 bytes");
constexpr DWORD kTubeFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// 28-byte lamp-ring vertex, FVF 0x1C2.
struct LampVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    D3DCOLOR specular;
    float u, v;
};
static_assert(sizeof(LampVertex) == 28, "lamp-ring vertices are 28 bytes");
constexpr DWORD kLampFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

constexpr int kRings = 65;              // visible rings of the tube
constexpr int kProfilePoints = 33;      // points around a ring; the last repeats the first
constexpr int kTubeVertices = kRings * kProfilePoints;
constexpr int kTubeIndices = (kRings - 1) * 2 * kProfilePoints;
constexpr int kLampVertices = 3840;     // 512 cells of 6 vertices and 32 lamps of 24 more
constexpr int kLampTriangles = kLampVertices / 3;
constexpr float kRingSpacing = 78.125f;  // units between rings along the tunnel

const RenderStatePair kLampRingStates[] = {
    {D3DRS_ZENABLE, TRUE},        {D3DRS_ZWRITEENABLE, TRUE},     {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_SPECULARENABLE, TRUE},
};
const RenderStatePair kTubeStates[] = {
    {D3DRS_SPECULARENABLE, FALSE},
};

IDirect3DVertexBuffer8* g_tubeVertices = nullptr;  // rings rewritten every frame
IDirect3DIndexBuffer8* g_tubeIndices = nullptr;    // 64 strips between neighbouring rings
IDirect3DVertexBuffer8* g_lampVertices = nullptr;  // the lamp ring, a triangle list built once
Vector3 g_profile[kProfilePoints] = {};            // the cross-section, radius 100 in the xz plane
float g_travel = 1000.0f;                          // units flown; grows only while drawn

// Writes one lamp-ring vertex from the torus point (a, b) at tube radius r.
LampVertex* PutLampVertex(LampVertex* out, int a, int b, float r, D3DCOLOR diffuse, D3DCOLOR specular) {
    Vector3 p = LampRingPoint(a, b, r);
    *out = {p.x, p.y, p.z, diffuse, specular, static_cast<float>(b) / 6.0f, static_cast<float>(a) / 4.0f};
    return out + 1;
}

// A corner of a lamp-ring quad: the torus point (a, b) at tube radius r.
struct Corner {
    int a, b;
    float r;
};
// Two triangles over four corners, written in the order c0 c1 c2, c2 c1 c3.
LampVertex* PutQuad(LampVertex* out, Corner c0, Corner c1, Corner c2, Corner c3, D3DCOLOR diffuse,
                    D3DCOLOR specular = 0x00000000) {
    for (const Corner& c : {c0, c1, c2, c2, c1, c3}) out = PutLampVertex(out, c.a, c.b, c.r, diffuse, specular);
    return out;
}

// The frame of the ring with texture coordinate v, y units ahead: row 1 along the tunnel, rows 0
// and 2 across it, row 3 the ring's centre, all relative to the camera's point k.
void RingFrame(Matrix4& m, float v, float y, const Vector3& k) {
    Vector3 q = WindingTunnelPath(v * 3.141592f / 4.0f, y);
    Vector3 q2 = WindingTunnelPath((v + 0.001f) * 3.141592f / 4.0f, y + 1.25f);
    q = {q.x - k.x, q.y - k.y, q.z - k.z};
    q2 = {q2.x - k.x, q2.y - k.y, q2.z - k.z};
    Vector3 along = {q2.x - q.x, q2.y - q.y, q2.z - q.z};
    Vector3Normalize(along);
    Vector3 across;
    Vector3Cross({0.0f, 0.0f, 1.0f}, along, across);
    Vector3Normalize(across);
    Vector3 third;
    Vector3Cross(across, along, third);
    const Vector3 rows[4] = {across, along, third, q};
    for (int r = 0; r < 4; r++) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
    }
}

}  // namespace

Vector3 WindingTunnelPath(float s, float y) {
    return {1600.0f * CosF(s) * CosF(0.5f * s) * SinF(0.3f * s), y,
            1600.0f * SinF(s) * CosF(0.7f * s) * SinF(0.2f * s)};
}

WindingTunnelStart WindingTunnelStartAt(float travel) {
    WindingTunnelStart start;
    start.n0 = Nearest(static_cast<float>(FloorValue(travel / kRingSpacing)));
    start.v0 = static_cast<float>(start.n0 * 4) / 64.0f;
    start.y0 = static_cast<float>(start.n0 * 5000) / 64.0f - travel;
    start.s = travel / kRingSpacing * 0.049087375f;
    return start;
}

D3DCOLOR WindingTunnelRingColour(float y) {
    if (!(y > 3671.875f)) return 0xFFFFFFFF;
    float f = 1.0f - (y - 3671.875f) / 1250.0f;
    if (f < 0.0f) f = 0.0f;
    DWORD c = static_cast<DWORD>(Nearest(255.0f * f));
    return 0xFF000000 | (c << 16) | (c << 8) | c;
}

Vector3 LampRingPoint(int a, int b, float r) {
    float phi = -static_cast<float>(a) * 3.141592f / 32.0f;
    float theta = static_cast<float>(b) * 6.283184f / 8.0f + 3.0434172f;
    float reach = 90.0f + r * CosF(theta);
    return {CosF(phi) * reach, r * SinF(theta), SinF(phi) * reach};
}

int WindingTunnelInit() {
    for (int k = 0; k < kProfilePoints; k++) {
        float angle = static_cast<float>(k) * 6.283184f / 32.0f;
        g_profile[k] = {100.0f * CosF(angle), 0.0f, 100.0f * SinF(angle)};
    }

    if (Device->CreateIndexBuffer(kTubeIndices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                  &g_tubeIndices) != D3D_OK)
        return -1;
    uint16_t* index = LockArray<uint16_t>(g_tubeIndices);
    if (!index) return -1;
    for (int i = 0; i < kRings - 1; i++) {
        for (int k = 0; k < kProfilePoints; k++) {
            *index++ = static_cast<uint16_t>(kProfilePoints * i + k);
            *index++ = static_cast<uint16_t>(kProfilePoints * (i + 1) + k);
        }
    }
    g_tubeIndices->Unlock();

    if (Device->CreateVertexBuffer(kTubeVertices * sizeof(TubeVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                   kTubeFvf, D3DPOOL_DEFAULT, &g_tubeVertices) != D3D_OK)
        return -1;
    TubeVertex* vertex = LockArray<TubeVertex>(g_tubeVertices, D3DLOCK_DISCARD);
    if (!vertex) return -1;
    for (int n = 0; n < kRings; n++) {
        for (int k = 0; k < kProfilePoints; k++, vertex++) {
            vertex->diffuse = 0xFFFFFFFF;
            vertex->u = static_cast<float>(k) / 32.0f;
        }
    }
    g_tubeVertices->Unlock();

    return LampRingBuild();
}

void WindingTunnelDeinit() {
    ReleaseIfSet(g_tubeVertices);
    ReleaseIfSet(g_tubeIndices);
    ReleaseIfSet(g_lampVertices);
}

void WindingTunnelRender() {
    ApplyStateList(kLampRingStates);
    Device->SetStreamSource(0, g_lampVertices, sizeof(LampVertex));
    Device->SetVertexShader(kLampFvf);
    Device->SetTexture(0, TextureBank[10]);

    WindingTunnelBuild();

    ApplyStateList(kTubeStates);
    Device->SetTexture(0, TextureBank[9]);
    Device->SetVertexShader(kTubeFvf);
    Device->SetIndices(g_tubeIndices, 0);
    Device->SetStreamSource(0, g_tubeVertices, sizeof(TubeVertex));
    Matrix4 world;
    world.SetIdentity();
    Device->SetTransform(D3DTS_WORLD, world.AsD3D());
    DrawIndexedStrips(kRings - 1, kProfilePoints, 2 * kProfilePoints, 2 * kProfilePoints, 2 * (kProfilePoints - 1));

    g_travel += 1000.0f * FrameDelta;
}

void WindingTunnelBuild() {
    // A failed lock leaves the tube as it was; the camera and the lamp rings are still done.
    TubeVertex* vertex = LockArray<TubeVertex>(g_tubeVertices);
    const WindingTunnelStart start = WindingTunnelStartAt(g_travel);
    const Vector3 k = WindingTunnelPath(start.s, 0.0f);

    const Vector3 ahead = WindingTunnelPath(start.s + 0.1963495f, 312.5f);  // four rings ahead
    SharedCamera.Target = {ahead.x - k.x, ahead.y - k.y, ahead.z - k.z};
    SharedCamera.Eye = {0.0f, 0.0f, 0.0f};
    SharedCamera.NearZ = 10.0f;
    SharedCamera.FarZ = 5078.125f;
    SharedCamera.Fov = 1.0471973f;
    CameraLookAt(&SharedCamera);
    CameraApplyView(&SharedCamera);
    CameraApplyProjection(&SharedCamera);

    Matrix4 frame;
    frame.SetIdentity();
    int n = start.n0;
    float v = start.v0, y = start.y0;
    for (int r = 0; r < kRings; r++) {
        const D3DCOLOR colour = WindingTunnelRingColour(y);
        RingFrame(frame, v, y, k);
        if ((n & 7) == 0) {
            Device->SetTransform(D3DTS_WORLD, frame.AsD3D());
            Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kLampTriangles);
        }
        if (vertex) {
            for (int p = 0; p < kProfilePoints; p++, vertex++) {
                Vector3 placed;
                TransformPoint(g_profile[p], placed, frame);
                vertex->x = placed.x;
                vertex->y = placed.y;
                vertex->z = placed.z;
                vertex->diffuse = colour;
                vertex->v = v;
            }
        }
        n += 1;
        v += 0.0625f;
        y += kRingSpacing;
    }
    if (vertex) g_tubeVertices->Unlock();
}

int LampRingBuild() {
    if (Device->CreateVertexBuffer(kLampVertices * sizeof(LampVertex), D3DUSAGE_WRITEONLY, kLampFvf, D3DPOOL_DEFAULT,
                                   &g_lampVertices) != D3D_OK)
        return -1;
    LampVertex* out = LockArray<LampVertex>(g_lampVertices);
    if (!out) return -1;
    constexpr float kOuter = 15.0f, kFloor = 14.0f;
    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 8; b++) {
            const Corner o00 = {a, b, kOuter}, o01 = {a, b + 1, kOuter};
            const Corner o10 = {a + 1, b, kOuter}, o11 = {a + 1, b + 1, kOuter};
            if (b != 0 || (a & 1) != 0) {
                out = PutQuad(out, o00, o01, o10, o11, 0xFFFFFFFF);
                continue;
            }
            // A lamp: four black walls down to its floor, sunk one unit, which shines white.
            const Corner i00 = {a, 0, kFloor}, i01 = {a, 1, kFloor};
            const Corner i10 = {a + 1, 0, kFloor}, i11 = {a + 1, 1, kFloor};
            out = PutQuad(out, o00, o01, i00, i01, 0x00000000);
            out = PutQuad(out, o01, o11, i01, i11, 0x00000000);
            out = PutQuad(out, o11, o10, i11, i10, 0x00000000);
            out = PutQuad(out, o10, o00, i10, i00, 0x00000000);
            out = PutQuad(out, i00, i01, i10, i11, 0xFFFFFFFF, 0xFFFFFFFF);
        }
    }
    g_lampVertices->Unlock();
    return 0;
}
