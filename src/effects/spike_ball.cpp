// The spike ball: a tumbling sea urchin, a dodecahedron with a long thin pentagonal spike on each
// face. The spikes' edges are soft chains that trail behind the rotation; the surface is textured
// and environment-mapped, and the ball jumps towards the viewer on every main beat.
#include "effects/spike_ball.h"

#include "data/plugins.h"
#include "shell/display.h"
#include "shell/memory.h"
#include "shell/timer.h"
#include "texgen/bank.h"

namespace {

// 44-byte vertex, FVF 0x252; the second texture set is never written (stage 1 makes its own).
struct SpikeVertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse;
    float u, v;
    float u1, v1;
};
static_assert(sizeof(SpikeVertex) == 44, "spike-ball vertices are 44 bytes");
// The flags follow SpikeVertex's field order (position, normal, diffuse, then two u/v pairs), so
// the struct and the flags must change together.
constexpr DWORD kSpikeFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;

constexpr int kFaces = 12;
constexpr int kChains = 5;                                    // side edges of a spike
constexpr int kLines = kChains + 1;                           // the last repeats the first
constexpr int kFaceVertices = kLines * kSpikeChainPoints;     // 198
constexpr int kVertices = kFaces * kFaceVertices;             // 2376
// A strip pairs point j of line s with point j of line s + 1, so 33 points give 66 indices and 64
// triangles.
constexpr int kStripIndices = 2 * kSpikeChainPoints;          // 66
constexpr int kIndices = kFaces * kChains * kStripIndices;    // 3960
// Only the five real chains are stored, 12 x 5 x 33 = 1980 points; each face's closing line is
// copied from chain 0 when the vertices are written.
constexpr int kChainPointCount = kFaces * kChains * kSpikeChainPoints;

// The dodecahedron, circumradius 12.5.
constexpr float kP = 7.216875f, kQ = 4.460275f, kR = 11.67715f;
const Vector3 kCorners[20] = {
    {kQ, -kR, 0},   {-kQ, -kR, 0},  {kP, -kP, kP},   {0, -kQ, kR},   {-kP, -kP, kP},
    {-kP, -kP, -kP}, {0, -kQ, -kR}, {kP, -kP, -kP},  {kR, 0, kQ},    {kR, 0, -kQ},
    {0, kQ, -kR},   {kP, kP, -kP},  {kP, kP, kP},    {kQ, kR, 0},    {-kP, kP, -kP},
    {-kQ, kR, 0},   {0, kQ, kR},    {-kP, kP, kP},   {-kR, 0, -kQ},  {-kR, 0, kQ},
};
// Each row lists a face's corners in order round it. That order fixes the sign of the normal taken
// from them, and so the side the apex lands on. It also decides which chains share a strip.
const signed char kFacesCorners[kFaces][kChains] = {
    {0, 2, 3, 4, 1},     {1, 5, 6, 7, 0},     {7, 9, 8, 2, 0},     {7, 6, 10, 11, 9},
    {11, 13, 12, 8, 9},  {11, 10, 14, 15, 13}, {15, 17, 16, 12, 13}, {15, 14, 18, 19, 17},
    {19, 4, 3, 16, 17},  {19, 18, 5, 1, 4},   {18, 14, 10, 6, 5},  {3, 2, 8, 12, 16},
};

const RenderStatePair kSpikeStates[] = {
    {D3DRS_ZENABLE, TRUE},        {D3DRS_ZWRITEENABLE, TRUE},           {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
};

IDirect3DVertexBuffer8* g_vertices = nullptr;  // positions and normals rewritten every frame
IDirect3DIndexBuffer8* g_indices = nullptr;    // 60 strips, one per side of a spike
// Point j of a resting chain is its corner plus j steps, so point 32 lands on the apex and all
// five chains of a face meet there.
Vector3 g_steps[kFaces][kChains] = {};         // from a base vertex to the next chain point, at rest
// The points keep their places from frame to frame; each pull moves them on from where they were,
// which is what makes the spikes lag.
Vector3* g_points = nullptr;                   // chain points: face, then chain, then point
float g_beatOffset = 0.0f;                     // 1 on a beat, settling to 0 in half a second

// The chains lie back to back, 33 points each; face 2, chain 3 starts (2 * 5 + 3) * 33 = 429
// points in.
Vector3* Chain(int face, int chain) { return g_points + (face * kChains + chain) * kSpikeChainPoints; }

void PutPositionAndNormal(SpikeVertex& vertex, const Vector3& p, const Vector3& n) {
    vertex.x = p.x;
    vertex.y = p.y;
    vertex.z = p.z;
    vertex.nx = n.x;
    vertex.ny = n.y;
    vertex.nz = n.z;
}

}  // namespace

// Point j's wanted place is target plus j steps. Its divisor runs 1, 27, 53 ... 833, so the base
// lands on its target at every call while the apex closes only 1/833 of its gap. The lag depends
// on how often this is called, not on elapsed time.
void SpikeBallPull(Vector3* chain, Vector3 target, const Vector3& step) {
    for (int j = 0; j < kSpikeChainPoints; j++) {
        Vector3& p = chain[j];
        float pull = static_cast<float>(26 * j + 1);
        p = {p.x + (target.x - p.x) / pull, p.y + (target.y - p.y) / pull, p.z + (target.z - p.z) / pull};
        target = {target.x + step.x, target.y + step.y, target.z + step.z};
    }
}

int SpikeBallInit() {
    g_points = static_cast<Vector3*>(MemAlloc(kChainPointCount * static_cast<int>(sizeof(Vector3))));
    if (!g_points) return -1;
    for (int f = 0; f < kFaces; f++) {
        const Vector3* v[kChains];
        Vector3 centre = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < kChains; k++) {
            v[k] = &kCorners[kFacesCorners[f][k]];
            centre = {centre.x + v[k]->x, centre.y + v[k]->y, centre.z + v[k]->z};
        }
        Vector3 normal;
        QuadNormal(normal, *v[0], *v[0], *v[1], *v[2]);
        // The normal comes from the face's first three corners, the first passed twice; the apex
        // lies 392 normals out from the centre, the mean of the five corners.
        const Vector3 apex = {centre.x / 5.0f + 392.0f * normal.x, centre.y / 5.0f + 392.0f * normal.y,
                              centre.z / 5.0f + 392.0f * normal.z};
        for (int k = 0; k < kChains; k++) {
            Vector3& step = g_steps[f][k];
            step = {(apex.x - v[k]->x) / 32.0f, (apex.y - v[k]->y) / 32.0f, (apex.z - v[k]->z) / 32.0f};
            Vector3* chain = Chain(f, k);
            for (int j = 0; j < kSpikeChainPoints; j++) {
                float t = static_cast<float>(j);
                // Starting in the resting shape keeps the first pulls from dragging points in from
                // whatever the new memory held.
                chain[j] = {v[k]->x + t * step.x, v[k]->y + t * step.y, v[k]->z + t * step.z};
            }
        }
    }

    if (Device->CreateIndexBuffer(kIndices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &g_indices) !=
        D3D_OK)
        return -1;
    uint16_t* index = LockArray<uint16_t>(g_indices);
    if (!index) return -1;
    for (int f = 0; f < kFaces; f++) {
        // For side s = 4 the second line is 5, the closing copy of chain 0; on face 1 that strip
        // starts with vertices 198 + 132 = 330 and 198 + 165 = 363.
        for (int s = 0; s < kChains; s++) {
            for (int j = 0; j < kSpikeChainPoints; j++) {
                *index++ = static_cast<uint16_t>(kFaceVertices * f + kSpikeChainPoints * s + j);
                *index++ = static_cast<uint16_t>(kFaceVertices * f + kSpikeChainPoints * (s + 1) + j);
            }
        }
    }
    g_indices->Unlock();

    if (Device->CreateVertexBuffer(kVertices * sizeof(SpikeVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kSpikeFvf,
                                   D3DPOOL_DEFAULT, &g_vertices) != D3D_OK)
        return -1;
    // Only colours and texture coordinates are written here; SpikeBallUpdate rewrites positions
    // and normals alone, so these must last for the buffer's life.
    SpikeVertex* vertex = LockArray<SpikeVertex>(g_vertices, D3DLOCK_DISCARD);
    if (!vertex) return -1;
    for (int f = 0; f < kFaces; f++) {
        for (int line = 0; line < kLines; line++) {
            for (int j = 0; j < kSpikeChainPoints; j++, vertex++) {
                vertex->diffuse = 0xFFFFFFFF;
                vertex->u = static_cast<float>(line) / 5.0f;
                vertex->v = static_cast<float>(2 * j) / 32.0f;
            }
        }
    }
    g_vertices->Unlock();
    return 0;
}

void SpikeBallDeinit() {
    ReleaseIfSet(g_vertices);
    ReleaseIfSet(g_indices);
    MemFree(g_points);
    g_points = nullptr;
}

void SpikeBallRender() {
    SpikeBallUpdate();

    ApplyStateList(kSpikeStates);
    Device->SetTexture(0, TextureBank[6]);
    Device->SetVertexShader(kSpikeFvf);
    Device->SetIndices(g_indices, 0);
    EnableEnvironmentStage(TextureBank[0], D3DTSS_TCI_CAMERASPACENORMAL);

    SharedCamera.Fov = 0.785398f;
    // With the eye at y = -400 looking at the origin, the beat's -50 offset on y brings the ball
    // an eighth of the way towards it.
    CameraAim({0.0f, -400.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    Device->SetStreamSource(0, g_vertices, sizeof(SpikeVertex));

    if (IsRowStartHit(19)) g_beatOffset = 1.0f;
    Matrix4 world;
    world.SetIdentity();
    world.m[3][1] = g_beatOffset * -50.0f;  // towards the camera
    Device->SetTransform(D3DTS_WORLD, world.AsD3D());
    // Each side is one draw. Its vertices start at 198f + 33s and span the 66 of lines s and s +
    // 1, and its indices start at 66(5f + s); for example, face 1, side 4 uses vertices 330..395
    // and indices from 594.
    for (int f = 0; f < kFaces; f++)
        for (int s = 0; s < kChains; s++)
            Device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, kFaceVertices * f + kSpikeChainPoints * s,
                                         kStripIndices, kStripIndices * (kChains * f + s), kStripIndices - 2);

    DisableEnvironmentStage();
    CountDown(g_beatOffset, 2.0f);
}

void SpikeBallUpdate() {
    if (!g_points) return;
    Matrix4 turn;
    turn.SetIdentity();
    turn.SetRotationXYZ(1.3f * DemoTime, 0.8f * DemoTime, 1.1f * DemoTime);
    for (int f = 0; f < kFaces; f++) {
        for (int k = 0; k < kChains; k++) {
            Vector3 target, step;
            TransformPoint(kCorners[kFacesCorners[f][k]], target, turn);
            TransformPoint(g_steps[f][k], step, turn);
            SpikeBallPull(Chain(f, k), target, step);
        }
    }

    // Locked without D3DLOCK_DISCARD so the colours and texture coordinates from SpikeBallInit
    // survive; a discarding lock hands back a buffer whose old contents are undefined.
    SpikeVertex* vertex = LockArray<SpikeVertex>(g_vertices);
    if (!vertex) return;
    for (int f = 0; f < kFaces; f++) {
        SpikeVertex* face = vertex + kFaceVertices * f;
        for (int s = 0; s < kChains; s++) {
            const Vector3* p = Chain(f, s);
            // Each point's normal comes from the quad it opens with the same point on the next
            // chain, side 4 wrapping round to chain 0.
            const Vector3* next = Chain(f, (s + 1) % kChains);
            SpikeVertex* line = face + kSpikeChainPoints * s;
            Vector3 normal;
            for (int j = 0; j < kSpikeChainPoints; j++) {
                // The apex has no successor along its chain; it takes the normal of the point before.
                if (j + 1 < kSpikeChainPoints) QuadNormal(normal, p[j], p[j + 1], next[j], next[j + 1]);
                PutPositionAndNormal(line[j], p[j], normal);
            }
        }
        SpikeVertex* closing = face + kSpikeChainPoints * kChains;
        for (int j = 0; j < kSpikeChainPoints; j++)
            PutPositionAndNormal(closing[j], Chain(f, 0)[j], {face[j].nx, face[j].ny, face[j].nz});
    }
    g_vertices->Unlock();
}
