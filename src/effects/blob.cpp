// The wobbling blob: a sphere-like body about 100 units in radius whose surface ripples all the
// time, its radius varying with latitude and its girth with longitude. It tumbles slowly,
// textured and environment-mapped, and jumps towards the viewer on every main beat.
#include "effects/blob.h"

#include "data/plugins.h"
#include "shell/display.h"
#include "shell/memory.h"
#include "shell/timer.h"
#include "texgen/bank.h"

namespace {

// 44-byte vertex, FVF 0x252: position, normal, diffuse, texture set 0, set 1 (never written).
struct BlobVertex {
    Vector3 position;
    Vector3 normal;
    D3DCOLOR diffuse;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(BlobVertex) == 44, "blob vertices are 44 bytes");
constexpr DWORD kBlobFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;  // 0x252
constexpr int kBlobStrips = kBlobRows - 1;  // 32 strips of 130 indices
constexpr float kStep = 0.09817475f;        // 2 pi / 64

const RenderStatePair kBlobStates[] = {
    {D3DRS_ZENABLE, TRUE},           {D3DRS_ZWRITEENABLE, TRUE},   {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_CCW},   {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
};

// Module state.
IDirect3DIndexBuffer8* g_indices = nullptr;   // 32 strips between neighbouring rows
IDirect3DVertexBuffer8* g_vertices = nullptr; // 33 x 65; positions and normals rewritten every frame
Vector3* g_points = nullptr;                  // 34 x 66 surface points of this frame
float g_beatOffset = 0.0f;                    // 1 on a main beat, falling to 0 in half a second

}  // namespace

float BlobLatitudeRadius(int i, float t) {
    const float fi = static_cast<float>(i);
    return 100.0f + 20.0f * SinF(2.0f * fi * 6.283184f / 32.0f + 1.5f * t) * CosF(3.0f * fi * 6.283184f / 32.0f + t);
}

float BlobGirth(int j, float t) {
    const float fj = static_cast<float>(j);
    return 1.0f + 0.4f * CosF(fj * 6.283184f / 64.0f - 1.7f * t) * CosF(0.9f * t - 2.0f * fj * 6.283184f / 64.0f);
}

void BlobSurface(float t, Vector3* points) {
    float height[kBlobPointRows], reach[kBlobPointRows];  // zr and rr of each row
    for (int i = 0; i < kBlobPointRows; i++) {
        const float r = BlobLatitudeRadius(i, t);
        const float a = static_cast<float>(i) * kStep;
        height[i] = r * CosF(a);
        reach[i] = r * SinF(a);
    }
    float cx[kBlobPointColumns], cy[kBlobPointColumns];
    for (int j = 0; j < kBlobPointColumns; j++) {
        const float s = BlobGirth(j, t);
        const float b = -static_cast<float>(j) * kStep;
        cx[j] = s * CosF(b);
        cy[j] = s * SinF(b);
    }
    for (int i = 0; i < kBlobPointRows; i++)
        for (int j = 0; j < kBlobPointColumns; j++) *points++ = {cx[j] * reach[i], cy[j] * reach[i], height[i]};
}

Vector3 BlobNormal(const Vector3* points, int i, int j) {
    const Vector3* row = points + i * kBlobPointColumns;
    const Vector3* next = row + kBlobPointColumns;
    Vector3 n;
    if (i < kBlobRows - 1)
        QuadNormal(n, next[j], next[j + 1], row[j], row[j + 1]);
    else
        QuadNormal(n, next[j + 1], next[j], row[j + 1], row[j]);  // the next row lies past the pole
    return n;
}

int BlobInit() {
    if (CreateGridStripIndices(kBlobStrips, kBlobColumns, &g_indices) != 0) return -1;

    if (Device->CreateVertexBuffer(kBlobRows * kBlobColumns * sizeof(BlobVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                   kBlobFvf, D3DPOOL_DEFAULT, &g_vertices) != D3D_OK)
        return -1;
    BlobVertex* vertex = LockArray<BlobVertex>(g_vertices);
    if (!vertex) return -1;
    for (int i = 0; i < kBlobRows; i++) {
        for (int j = 0; j < kBlobColumns; j++, vertex++) {
            vertex->diffuse = 0xFFFFFFFF;
            vertex->u0 = static_cast<float>(j) / 64.0f;
            vertex->v0 = static_cast<float>(i) / 32.0f;
        }
    }
    g_vertices->Unlock();

    g_points = static_cast<Vector3*>(MemAlloc(kBlobPointRows * kBlobPointColumns * sizeof(Vector3)));
    return g_points ? 0 : -1;
}

void BlobDeinit() {
    ReleaseIfSet(g_vertices);
    ReleaseIfSet(g_indices);
    MemFree(g_points);
    g_points = nullptr;
}

void BlobRender() {
    const float t = DemoTime;
    BlobUpdate();

    ApplyStateList(kBlobStates);
    Device->SetTexture(0, TextureBank[5]);
    Device->SetVertexShader(kBlobFvf);
    Device->SetIndices(g_indices, 0);
    EnableEnvironmentStage(TextureBank[0], D3DTSS_TCI_CAMERASPACENORMAL);

    CameraAim({0.0f, -500.0f, 0.0f}, {0.0f, 0.0f, 0.0f});

    Device->SetStreamSource(0, g_vertices, sizeof(BlobVertex));
    Matrix4 world;
    world.SetIdentity();
    world.SetRotationXYZ(t, 0.9f * t, 1.1f * t);
    if (IsRowStartHit(19)) g_beatOffset = 1.0f;
    world.m[3][1] = g_beatOffset * -30.0f;  // towards the camera
    Device->SetTransform(D3DTS_WORLD, world.AsD3D());
    DrawIndexedStrips(kBlobStrips, kBlobColumns, 2 * kBlobColumns, 2 * kBlobColumns, 2 * (kBlobColumns - 1));
    DisableEnvironmentStage();

    CountDown(g_beatOffset, 2.0f);
}

void BlobUpdate() {
    if (!g_points) return;
    BlobVertex* vertex = LockArray<BlobVertex>(g_vertices);
    if (!vertex) return;
    BlobSurface(DemoTime, g_points);
    for (int i = 0; i < kBlobRows; i++) {
        for (int j = 0; j < kBlobColumns; j++, vertex++) {
            vertex->position = g_points[i * kBlobPointColumns + j];
            vertex->normal = BlobNormal(g_points, i, j);
        }
    }
    g_vertices->Unlock();
}
