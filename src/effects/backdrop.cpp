// The drifting backdrop: the camera sits between two huge parallel planes 200 units apart that
// tumble slowly about it. A texture stretched once over each plane modulates a second one, tiled
// eight times, that drifts in a direction wandering smoothly at random.
#include "effects/backdrop.h"

#include "data/plugins.h"
#include "effects/toolkit.h"
#include "shell/display.h"
#include "shell/timer.h"
#include "texgen/bank.h"
#include "texgen/generators.h"

namespace {

// 32-byte plane vertex, FVF 0x242: the drifting tiled coordinates first, the stretched ones second.
struct PlaneVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float tu0, tv0;  // rewritten every frame
    float tu1, tv1;
};
static_assert(sizeof(PlaneVertex) == 32, "plane vertices are 32 bytes");
constexpr DWORD kPlaneFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;
constexpr int kPlaneVertices = 8;  // two 2-triangle strips: z = -100, then z = +100

const RenderStatePair kPlaneStates[] = {
    {D3DRS_ZENABLE, FALSE},         {D3DRS_ZWRITEENABLE, FALSE},       {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
};

IDirect3DVertexBuffer8* g_planes = nullptr;  // created by the init
DriftWalk g_drift = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};  // starts towards +u, first step after 1 s

}  // namespace

float CatmullRom(float p0, float p1, float p2, float p3, float t) {
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

float AdvanceDrift(DriftWalk& walk, float delta) {
    if (walk.timer < 0.0f) {
        walk.p0 = walk.p1;
        walk.p1 = walk.p2;
        walk.p2 = walk.p3;
        walk.p3 = walk.p3 + (0.1f - static_cast<float>(Random()) * 0.2f / 32767.0f) * 6.283184f;
        walk.timer += 1.0f;
    }
    float angle = CatmullRom(walk.p0, walk.p1, walk.p2, walk.p3, 1.0f - walk.timer);
    walk.du += CosF(angle) * delta;
    walk.dv += SinF(angle) * delta;
    walk.timer -= delta;
    return angle;
}

int BackdropInit() {
    if (Device->CreateVertexBuffer(kPlaneVertices * sizeof(PlaneVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                   kPlaneFvf, D3DPOOL_DEFAULT, &g_planes) != D3D_OK)
        return -1;
    PlaneVertex* vertex = LockArray<PlaneVertex>(g_planes);
    if (!vertex) return -1;
    for (int k = 0; k < kPlaneVertices; k++) {
        float fx = static_cast<float>(k & 1), fy = static_cast<float>((k >> 1) & 1), fz = static_cast<float>(k >> 2);
        vertex[k].x = 3000.0f * fx - 1500.0f;
        vertex[k].y = 3000.0f * fy - 1500.0f;
        vertex[k].z = 200.0f * fz - 100.0f;
        vertex[k].diffuse = 0xFFFFFFFF;
        vertex[k].tu1 = fx;
        vertex[k].tv1 = fy;
    }
    g_planes->Unlock();
    return 0;
}

void BackdropDeinit() {
    ReleaseIfSet(g_planes);
}

void BackdropRender() {
    const float t = DemoTime;

    AdvanceDrift(g_drift, FrameDelta);
    if (PlaneVertex* vertex = LockArray<PlaneVertex>(g_planes)) {
        for (int k = 0; k < kPlaneVertices; k++) {
            vertex[k].tu0 = 8.0f * static_cast<float>(k & 1) + g_drift.du;
            vertex[k].tv0 = 8.0f * static_cast<float>((k >> 1) & 1) + g_drift.dv;
        }
        g_planes->Unlock();
    }

    ApplyStateList(kPlaneStates);
    Device->SetTexture(0, TextureBank[1]);
    Device->SetTexture(1, TextureBank[0]);
    Device->SetVertexShader(kPlaneFvf);
    Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);

    // The camera at the origin, unrotated, with the lens the camera holds.
    SharedCamera.Basis.SetIdentity();
    CameraApplyView(&SharedCamera);
    CameraApplyProjection(&SharedCamera);

    Device->SetStreamSource(0, g_planes, sizeof(PlaneVertex));
    Matrix4 world;
    world.SetIdentity();
    world.SetRotationXYZ(0.2f * t, 0.18f * t, 0.22f * t);
    Device->SetTransform(D3DTS_WORLD, world.AsD3D());
    Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2);

    Device->SetTexture(1, nullptr);
    Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}
