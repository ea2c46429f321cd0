// The effects' shared 3D toolkit: vectors and matrices in Direct3D's row-vector convention, the one
// camera, a floor function, and the music query for drum hits.
#pragma once
#include <cstddef>

#include "platform/d3d8/d3d8.h"
#include "shell/frame.h"

struct Vector3 {
    float x, y, z;
};

// Row-major, m[r][c] at index 4r+c, the layout of D3DMATRIX: rows 0..2 are the images of the X, Y
// and Z axes, row 3 the translation; points are row vectors multiplied on the left (p' = p * M).
struct Matrix4 {
    float m[4][4];

    void SetZero();
    void SetIdentity();
    void InvertRigid();                          // inverse of a rotation + translation
    void RotateY(float angle);                   // M' = Ry * M (rotation in the object's frame)
    void RotateZ(float angle);                   // M' = Rz * M
    void SetRotationXYZ(float ax, float ay, float az);  // 3x3 part = Rx * Ry * Rz
    const D3DMATRIX* AsD3D() const { return reinterpret_cast<const D3DMATRIX*>(this); }
};
static_assert(sizeof(Matrix4) == sizeof(D3DMATRIX), "Matrix4 has the layout of D3DMATRIX");

struct Camera {
    Vector3 Eye;
    Vector3 Target;
    float Fov;     // horizontal field of view, radians
    float NearZ;
    float FarZ;
    float Aspect;  // turns the horizontal projection scale into the vertical one
    Matrix4 Basis;       // camera to world: rows right, up, back, eye
    Matrix4 View;        // given to D3DTS_VIEW
    Matrix4 Projection;  // given to D3DTS_PROJECTION
};

extern Camera SharedCamera;
extern const Matrix4 EnvMapMatrix;  // camera-space (x, y, z) -> (0.5x + 0.5, 0.5 - 0.5y)

Vector3& Vector3Cross(const Vector3& a, const Vector3& b, Vector3& out);
float Vector3Length(const Vector3& v);
void Vector3Normalize(Vector3& v);
Vector3& QuadNormal(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d);
Vector3& TransformPoint(const Vector3& p, Vector3& out, const Matrix4& m);

// Scalar helpers: double arguments, as the effects' formulas are written.
double Sine(double x);
double Cosine(double x);
double Tangent(double x);
double ArcTangent2(double y, double x);
double SquareRoot(double x);
// floor(x) for non-integers; for an integer x: x when x is odd and positive or even and not
// positive, x - 1 otherwise (the rounding trick the effects were tuned with).
double FloorValue(double x);

void CameraInit(Camera* camera);
void CameraLookAt(Camera* camera);
void CameraApplyView(Camera* camera);
void CameraApplyProjection(Camera* camera);
// Puts SharedCamera's eye and target, and hands its view and projection (with the Fov, NearZ and
// FarZ it holds) to the device.
void CameraAim(const Vector3& eye, const Vector3& target);

// True when a channel's note cell in the audible row names the instrument (1..255).
bool IsInstrumentTriggered(int instrument);

// True on the first frame of a row in which the instrument is struck: the position changed since
// the previous frame and IsInstrumentTriggered reports the instrument.
bool IsRowStartHit(int instrument);

// >>helpers shared by the effects
// Float sine and cosine through the scalar helpers above.
inline float SinF(float x) { return static_cast<float>(Sine(x)); }
inline float CosF(float x) { return static_cast<float>(Cosine(x)); }

// Applies a constant state list, pair by pair in order.
template <size_t N>
inline void ApplyStateList(const RenderStatePair (&list)[N]) {
    ApplyRenderStates(list, static_cast<int>(N));
}

// Releases a Direct3D object if there is one and forgets it (deinits run whether or not their
// init did).
template <class T>
inline void ReleaseIfSet(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// timer -= rate * FrameDelta, stopping at 0.
void CountDown(float& timer, float rate = 1.0f);

// Locks a whole vertex or index buffer and hands it out as an array of T (null when the lock fails).
template <class T, class Buffer>
inline T* LockArray(Buffer* buffer, DWORD flags = 0) {
    BYTE* bytes = nullptr;
    if (!buffer || buffer->Lock(0, 0, &bytes, flags) != D3D_OK) return nullptr;
    return reinterpret_cast<T*>(bytes);
}

// Screen-space quads: the four corners in strip order (top-left, top-right, bottom-left,
// bottom-right) at (x0 + width * fx, y0 + height * fy), z 0.5, rhw 1, one colour; u and v untouched.
void SetScreenQuad(ScreenVertex* v, float x0, float y0, float width, float height, D3DCOLOR colour);
// DrawPrimitiveUP of a strip of screen vertices.
void DrawScreenStrip(const ScreenVertex* v, int triangles);

// Draws `strips` indexed triangle strips laid out one after another: strip s uses the vertices from
// s * vertexStep (vertices of them) and the indices from s * indexStep.
void DrawIndexedStrips(int strips, UINT vertexStep, UINT vertices, UINT indexStep, UINT triangles);
// The index buffer of a grid's strips (16-bit, write-only, default pool): strip i pairs vertex
// columns * i + j with columns * (i + 1) + j for j = 0..columns - 1; room for `spareStrips` more
// strips is left unwritten at the end. 0, or -1 when the buffer cannot be created or locked.
int CreateGridStripIndices(int strips, int columns, IDirect3DIndexBuffer8** buffer, int spareStrips = 0);

// Texture stage 1 as the environment-mapped effects use it: the texture, EnvMapMatrix on two
// camera-space coordinates from `source` (D3DTSS_TCI_CAMERASPACENORMAL or ..REFLECTIONVECTOR),
// linear filters, MODULATE4X. DisableEnvironmentStage puts stage 1 back to rest.
void EnableEnvironmentStage(IDirect3DBaseTexture8* texture, DWORD source);
void DisableEnvironmentStage();

// Redirecting drawing into a texture and back: the viewport, render target and depth surface the
// device had, restored (and the surfaces released) by RestoreRenderTarget.
struct SavedRenderTarget {
    D3DVIEWPORT8 viewport;
    IDirect3DSurface8* target;
    IDirect3DSurface8* depth;
};
void SaveRenderTarget(SavedRenderTarget& saved);
void RestoreRenderTarget(SavedRenderTarget& saved);
