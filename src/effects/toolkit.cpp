/*
 * Shared maths and Direct3D helpers for the effects: scalar wrappers, row-vector vectors and
 * matrices, the camera, and small drawing and state helpers that all go through the global Device.
 * A camera is set up by CameraLookAt (Basis from Eye and Target), then CameraApplyView (Basis
 * inverted into View), then CameraApplyProjection; CameraAim runs these three on SharedCamera.
 * SaveRenderTarget and RestoreRenderTarget must be called in pairs, because the surfaces the first
 * one fetches are released by the second.
 */
#include "effects/toolkit.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "shell/display.h"
#include "shell/timer.h"

Camera SharedCamera;

const Matrix4 EnvMapMatrix = {{
    {0.5f, 0.0f, 0.0f, 0.0f},
    {0.0f, -0.5f, 0.0f, 0.0f},
    {0.0f, 0.0f, 1.0f, 0.0f},
    {0.5f, 0.5f, 0.0f, 1.0f},
}};

static const float kIdentity[4][4] = {
    {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};

// >>scalars
double Sine(double x) { return std::sin(x); }
double Cosine(double x) { return std::cos(x); }
double Tangent(double x) { return std::tan(x); }
double ArcTangent2(double y, double x) { return std::atan2(y, x); }
double SquareRoot(double x) { return std::sqrt(x); }

// Worked values: 2.3 gives nearbyint(2.8) - 1 = 2; 3 gives nearbyint(3.5) - 1 = 4 - 1 = 3; 2 gives
// nearbyint(2.5) - 1 = 2 - 1 = 1; -2.3 gives nearbyint(-2.8) = -3; -2 gives nearbyint(-2.5) = -2.
double FloorValue(double x) {
    // nearbyint rounds to nearest, ties to even, under the default rounding mode.
    if (x > 0.0) return std::nearbyint(x + 0.5) - 1.0;
    return std::nearbyint(x - 0.5);
}

// >>vectors
Vector3& Vector3Cross(const Vector3& a, const Vector3& b, Vector3& out) {
    // The result goes into a temporary first, so `out` may be the same object as `a` or `b`.
    Vector3 r = {a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - a.y * b.x};
    out = r;
    return out;
}

float Vector3Length(const Vector3& v) {
    return static_cast<float>(SquareRoot(static_cast<double>(v.x * v.x + v.y * v.y + v.z * v.z)));
}

void Vector3Normalize(Vector3& v) {
    // The vector must be nonzero: a zero vector makes s infinite and all three components NaN.
    float s = 1.0f / Vector3Length(v);
    v.x *= s;
    v.y *= s;
    v.z *= s;
}

// The normal is the cross product of the diagonals c - b and d - a, so swapping the corner order
// flips its direction.
Vector3& QuadNormal(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    Vector3 cb = {c.x - b.x, c.y - b.y, c.z - b.z};
    Vector3 da = {d.x - a.x, d.y - a.y, d.z - a.z};
    Vector3 n;
    Vector3Cross(cb, da, n);
    Vector3Normalize(n);
    out = n;
    return out;
}

// Treats p as (x, y, z, 1) times m and ignores column 3, so there is no perspective divide; the
// temporary lets `out` alias `p`.
Vector3& TransformPoint(const Vector3& p, Vector3& out, const Matrix4& m) {
    Vector3 r = {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                 p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                 p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
    out = r;
    return out;
}

// >>matrices
void Matrix4::SetZero() { std::memset(m, 0, sizeof m); }

void Matrix4::SetIdentity() { std::memcpy(m, kIdentity, sizeof m); }

// Assumes an orthonormal 3x3 part: the inverse of rotation R and translation t is R transposed
// with translation -t * R transposed. Any scale in the 3x3 part gives a wrong result, and column 3
// is left as it was.
void Matrix4::InvertRigid() {
    Matrix4 copy = *this;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) m[r][c] = copy.m[c][r];
    const float* t = copy.m[3];
    for (int k = 0; k < 3; k++) m[3][k] = -(t[0] * m[0][k] + t[1] * m[1][k] + t[2] * m[2][k]);
}

// Only rows 0 and 2 are mixed; the Y row and the translation in row 3 stay as they were.
void Matrix4::RotateY(float angle) {
    float co = static_cast<float>(Cosine(angle));
    float si = static_cast<float>(Sine(angle));
    for (int c = 0; c < 3; c++) {
        float r0 = m[0][c], r2 = m[2][c];
        m[0][c] = co * r0 - si * r2;
        m[2][c] = si * r0 + co * r2;
    }
}

void Matrix4::RotateZ(float angle) {
    float co = static_cast<float>(Cosine(angle));
    float si = static_cast<float>(Sine(angle));
    for (int c = 0; c < 3; c++) {
        float r0 = m[0][c], r1 = m[1][c];
        m[0][c] = co * r0 + si * r1;
        m[1][c] = co * r1 - si * r0;
    }
}

// Only the 3x3 part is written; row 3 and column 3 keep their earlier values.
void Matrix4::SetRotationXYZ(float ax, float ay, float az) {
    float cx = static_cast<float>(Cosine(ax)), sx = static_cast<float>(Sine(ax));
    float cy = static_cast<float>(Cosine(ay)), sy = static_cast<float>(Sine(ay));
    float cz = static_cast<float>(Cosine(az)), sz = static_cast<float>(Sine(az));
    m[0][0] = cz * cy;
    m[0][1] = sz * cy;
    m[0][2] = -sy;
    m[1][0] = cz * sy * sx - sz * cx;
    m[1][1] = sz * sy * sx + cz * cx;
    m[1][2] = cy * sx;
    m[2][0] = cz * sy * cx + sz * sx;
    m[2][1] = sz * sy * cx - cz * sx;
    m[2][2] = cy * cx;
}

// >>camera
void CameraInit(Camera* camera) {
    camera->Basis.SetIdentity();
    camera->NearZ = 1.0f;
    camera->FarZ = 10000.0f;
    camera->Aspect = 1.3333334f;
    // pi/4 horizontally, with a 4:3 aspect ratio.
    camera->Fov = 0.785398f;
}

static void SetRow(Matrix4& matrix, int row, const Vector3& v) {
    matrix.m[row][0] = v.x;
    matrix.m[row][1] = v.y;
    matrix.m[row][2] = v.z;
}

// World up is +Z. If the eye is straight above or below the target, up x back is zero and the
// normalisation of `right` fails. cameraUp needs no normalising, because back and right are
// already unit length and perpendicular.
void CameraLookAt(Camera* camera) {
    Vector3 back = {camera->Eye.x - camera->Target.x, camera->Eye.y - camera->Target.y,
                    camera->Eye.z - camera->Target.z};
    Vector3Normalize(back);
    SetRow(camera->Basis, 2, back);
    const Vector3 up = {0.0f, 0.0f, 1.0f};
    Vector3 right;
    Vector3Cross(up, back, right);
    Vector3Normalize(right);
    SetRow(camera->Basis, 0, right);
    Vector3 cameraUp;
    Vector3Cross(back, right, cameraUp);
    SetRow(camera->Basis, 1, cameraUp);
    SetRow(camera->Basis, 3, camera->Eye);
}

void CameraApplyView(Camera* camera) {
    camera->View = camera->Basis;
    camera->View.InvertRigid();
    // Negating column 2 turns the camera's back axis into Direct3D's forward +Z.
    for (int r = 0; r < 4; r++) camera->View.m[r][2] = -camera->View.m[r][2];
    Device->SetTransform(D3DTS_VIEW, camera->View.AsD3D());
}

void CameraApplyProjection(Camera* camera) {
    // For example, Fov pi/4 gives s = 1 / tan(pi/8), about 2.414, and a vertical scale of 2.414 *
    // 1.3333 = 3.219.
    float s = static_cast<float>(1.0 / Tangent(camera->Fov / 2.0f));
    Matrix4& p = camera->Projection;
    p.SetZero();
    p.m[0][0] = s;
    p.m[1][1] = s * camera->Aspect;
    // After the divide by w = z, depth is q(z - NearZ)/z. This maps NearZ to 0 and FarZ to 1; with
    // 1 and 10000, q is about 1.0001.
    float q = camera->FarZ / (camera->FarZ - camera->NearZ);
    p.m[2][2] = q;
    p.m[2][3] = 1.0f;
    p.m[3][2] = -q * camera->NearZ;
    Device->SetTransform(D3DTS_PROJECTION, p.AsD3D());
}

void CameraAim(const Vector3& eye, const Vector3& target) {
    SharedCamera.Eye = eye;
    SharedCamera.Target = target;
    CameraLookAt(&SharedCamera);
    CameraApplyView(&SharedCamera);
    CameraApplyProjection(&SharedCamera);
}

// >>helpers shared by the effects
void CountDown(float& timer, float rate) {
    // Example: timer 1, rate 0.5 and FrameDelta 0.02 give 0.99. The result never goes below 0.
    timer -= rate * FrameDelta;
    if (timer < 0.0f) timer = 0.0f;
}

void SetScreenQuad(ScreenVertex* v, float x0, float y0, float width, float height, D3DCOLOR colour) {
    for (int k = 0; k < 4; k++) {
        // Bit 0 of k picks the right column and bit 1 picks the bottom row, so k = 0..3 are TL,
        // TR, BL, BR.
        v[k].x = x0 + width * static_cast<float>(k & 1);
        v[k].y = y0 + height * static_cast<float>(k >> 1);
        v[k].z = 0.5f;
        v[k].rhw = 1.0f;
        v[k].diffuse = colour;
    }
}

void DrawScreenStrip(const ScreenVertex* v, int triangles) {
    Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(triangles), v, sizeof(ScreenVertex));
}

void DrawIndexedStrips(int strips, UINT vertexStep, UINT vertices, UINT indexStep, UINT triangles) {
    for (UINT s = 0; s < static_cast<UINT>(strips); s++)
        Device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, s * vertexStep, vertices, s * indexStep, triangles);
}

int CreateGridStripIndices(int strips, int columns, IDirect3DIndexBuffer8** buffer, int spareStrips) {
    // The size is (strips + spareStrips) * columns indices for each of two rows, at 2 bytes each.
    // The vertex buffer must hold (strips + 1) * columns vertices, and indices above 65535 are
    // truncated by the 16-bit cast.
    if (Device->CreateIndexBuffer(static_cast<UINT>((strips + spareStrips) * columns * 2 * 2), D3DUSAGE_WRITEONLY,
                                  D3DFMT_INDEX16, D3DPOOL_DEFAULT, buffer) != D3D_OK)
        return -1;
    uint16_t* index = LockArray<uint16_t>(*buffer);
    if (!index) return -1;
    for (int i = 0; i < strips; i++) {
        for (int j = 0; j < columns; j++) {
            *index++ = static_cast<uint16_t>(columns * i + j);
            *index++ = static_cast<uint16_t>(columns * (i + 1) + j);
        }
    }
    (*buffer)->Unlock();
    return 0;
}

void EnableEnvironmentStage(IDirect3DBaseTexture8* texture, DWORD source) {
    Device->SetTexture(1, texture);
    Device->SetTransform(D3DTS_TEXTURE1, EnvMapMatrix.AsD3D());
    Device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // With COUNT2, the first two coordinates of the EnvMapMatrix product are used as u and v.
    Device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, source);
    Device->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    Device->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    Device->SetTextureStageState(1, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
}

void DisableEnvironmentStage() {
    Device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    Device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    Device->SetTexture(1, nullptr);
    Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

// The pointers are nulled first so that a failed Get leaves null for the Restore to skip. The
// surfaces a successful Get returns carry references, which RestoreRenderTarget releases.
void SaveRenderTarget(SavedRenderTarget& saved) {
    Device->GetViewport(&saved.viewport);
    saved.target = nullptr;
    saved.depth = nullptr;
    Device->GetRenderTarget(&saved.target);
    Device->GetDepthStencilSurface(&saved.depth);
}

void RestoreRenderTarget(SavedRenderTarget& saved) {
    Device->SetRenderTarget(saved.target, saved.depth);
    if (saved.target) saved.target->Release();
    if (saved.depth) saved.depth->Release();
    saved.target = nullptr;
    saved.depth = nullptr;
    // The viewport is set after SetRenderTarget, because changing the target resets the viewport
    // to the size of the new surface.
    Device->SetViewport(&saved.viewport);
}
