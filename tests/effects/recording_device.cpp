#include "recording_device.h"

#include <cstring>

#include "shell/display.h"

namespace {
// Builds "name v1 v2 …" with single spaces and decimal values. For example, Line("SetRenderState",
// {22, 1}) gives "SetRenderState 22 1".
std::string Line(const char* name, std::initializer_list<unsigned long long> values) {
    std::string line = name;
    for (auto v : values) {
        line.append(" ");
        line.append(std::to_string(v));
    }
    return line;
}
}  // namespace

// At zero references it returns without touching liveObjects, so extra releases cannot undercount.
// The count drops only on the step from 1 to 0, and the object itself stays owned by the device.
ULONG RecordedBuffer::Release() {
    if (refs == 0) return 0;
    if (--refs == 0) owner->liveObjects--;
    return refs;
}
// Ignores the size and points into bytes at offset. It counts locks and keeps the last flags, so
// tests can see whether and how a frame rewrote the buffer.
HRESULT RecordedBuffer::Lock(UINT offset, UINT, BYTE** data, DWORD flags) {
    locks++;
    lastLockFlags = flags;
    *data = bytes.data() + offset;
    return D3D_OK;
}
ULONG RecordedIndexBuffer::Release() {
    if (refs == 0) return 0;
    if (--refs == 0) owner->liveObjects--;
    return refs;
}
// Unlike vertex buffers, index locks are neither counted nor have their flags kept.
HRESULT RecordedIndexBuffer::Lock(UINT offset, UINT, BYTE** data, DWORD) {
    *data = bytes.data() + offset;
    return D3D_OK;
}
ULONG RecordedSurface::Release() {
    if (refs == 0) return 0;
    // Surfaces with a null owner are not counted as live; these are the back buffer, the depth
    // buffer and texture levels.
    if (--refs == 0 && owner) owner->liveObjects--;
    return refs;
}
// Zero-fills the description first, so fields other than format, usage and size read as 0.
HRESULT RecordedSurface::GetDesc(D3DSURFACE_DESC* desc) {
    *desc = {};
    desc->Format = format;
    desc->Usage = usage;
    desc->Width = width;
    desc->Height = height;
    return D3D_OK;
}
// Only texture level 0 of a non-render-target texture can be locked. Texels are allocated zeroed
// on the first lock and kept, so later locks see earlier writes. The pitch is the width times 4
// for 32-bit formats or 2 otherwise; for example, 256 wide in A8R8G8B8 gives 1024.
HRESULT RecordedSurface::LockRect(D3DLOCKED_RECT* locked, const RECT*, DWORD) {
    if (name != "texture level 0" || (usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    const UINT bytes = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? 4 : 2;
    if (texels.empty()) texels.assign(static_cast<size_t>(width) * height * bytes, 0);
    locked->Pitch = static_cast<int>(width * bytes);
    locked->pBits = texels.data();
    return D3D_OK;
}
ULONG RecordedTexture::Release() {
    if (refs == 0) return 0;
    if (--refs == 0) owner->liveObjects--;
    return refs;
}
HRESULT RecordedTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level != 0) return D3DERR_INVALIDCALL;
    return level0->GetDesc(desc);
}
// AddRef here lets the caller's Release balance it, since level 0 starts at zero references.
HRESULT RecordedTexture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) {
    if (level != 0) return D3DERR_INVALIDCALL;
    level0->AddRef();
    *surface = level0.get();
    return D3D_OK;
}

// Both default surfaces start with a million references, so releases never bring them to zero.
// They are also the initial render target and depth stencil.
RecordingDevice::RecordingDevice() {
    auto back = std::make_unique<RecordedSurface>();
    back->owner = nullptr;
    back->name = "back buffer";
    back->width = 640;
    back->height = 480;
    back->format = D3DFMT_X8R8G8B8;
    back->refs = 1000000;
    auto depth = std::make_unique<RecordedSurface>();
    depth->owner = nullptr;
    depth->name = "depth buffer";
    depth->width = 640;
    depth->height = 480;
    depth->format = D3DFMT_D16;
    depth->refs = 1000000;
    backBuffer = back.get();
    depthBuffer = depth.get();
    renderTarget = backBuffer;
    depthStencil = depthBuffer;
    surfaces.push_back(std::move(back));
    surfaces.push_back(std::move(depth));
}

RecordingDevice::~RecordingDevice() = default;

// Only the logs are emptied; state maps, buffers, counters and liveObjects are kept.
void RecordingDevice::ClearLog() {
    calls.clear();
    draws.clear();
    clears.clear();
}

// Counts log lines starting with prefix. A line shorter than the prefix compares unequal.
int RecordingDevice::Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// A state never set reads as 0, not as any Direct3D default.
DWORD RecordingDevice::RenderState(D3DRENDERSTATETYPE state) const {
    auto it = renderStates.find(state);
    return it == renderStates.end() ? 0 : it->second;
}

DWORD RecordingDevice::StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const {
    auto it = stageStates.find({stage, static_cast<DWORD>(type)});
    return it == stageStates.end() ? 0 : it->second;
}

// The trailing space keeps state 2 from matching lines for state 22.
bool RecordingDevice::Touched(D3DRENDERSTATETYPE state) const {
    return Count(Line("SetRenderState", {static_cast<unsigned long long>(state)}) + " ") > 0;
}

// Maps an interface pointer back to its record, or returns null if this device did not create it.
RecordedBuffer* RecordingDevice::FindVertexBuffer(IDirect3DVertexBuffer8* buffer) const {
    for (auto& b : vertexBuffers)
        if (b.get() == buffer) return b.get();
    return nullptr;
}

bool RecordingDevice::Fails(D3DFORMAT format) const {
    for (D3DFORMAT f : failingFormats)
        if (f == format) return true;
    return false;
}

HRESULT RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, IDirect3DTexture8** texture) {
    // The creation is logged even when it then fails, and the output pointer is nulled before any
    // failure return.
    Log(Line("CreateTexture", {width, height, levels, usage, static_cast<unsigned long long>(format),
                               static_cast<unsigned long long>(pool)}));
    *texture = nullptr;
    if (Fails(format)) return D3DERR_OUTOFVIDEOMEMORY;
    auto t = std::make_unique<RecordedTexture>();
    t->owner = this;
    t->level0 = std::make_unique<RecordedSurface>();
    t->level0->owner = nullptr;
    t->level0->name = "texture level 0";
    t->level0->width = width;
    t->level0->height = height;
    t->level0->format = format;
    t->level0->usage = usage;
    t->level0->refs = 0;
    *texture = t.get();
    textures.push_back(std::move(t));
    liveObjects++;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer8** buffer) {
    Log(Line("CreateVertexBuffer", {length, usage, fvf, static_cast<unsigned long long>(pool)}));
    *buffer = nullptr;
    // One counter serves vertex and index buffers, so failingBufferCreation = 2 fails the second
    // buffer of either kind. A failed creation still counts.
    if (++bufferCreations == failingBufferCreation) return D3DERR_OUTOFVIDEOMEMORY;
    auto b = std::make_unique<RecordedBuffer>();
    b->owner = this;
    b->bytes.assign(length, 0xCD);  // not zero: a vertex the effect never writes stands out
    b->usage = usage;
    b->fvf = fvf;
    b->pool = pool;
    *buffer = b.get();
    vertexBuffers.push_back(std::move(b));
    liveObjects++;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer8** buffer) {
    Log(Line("CreateIndexBuffer", {length, usage, static_cast<unsigned long long>(format),
                                   static_cast<unsigned long long>(pool)}));
    *buffer = nullptr;
    if (++bufferCreations == failingBufferCreation) return D3DERR_OUTOFVIDEOMEMORY;
    auto b = std::make_unique<RecordedIndexBuffer>();
    b->owner = this;
    b->bytes.assign(length, 0xCD);
    b->usage = usage;
    b->format = format;
    b->pool = pool;
    *buffer = b.get();
    indexBuffers.push_back(std::move(b));
    liveObjects++;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                                   IDirect3DSurface8** surface) {
    Log(Line("CreateDepthStencilSurface", {width, height, static_cast<unsigned long long>(format)}));
    *surface = nullptr;
    if (Fails(format)) return D3DERR_NOTAVAILABLE;
    auto s = std::make_unique<RecordedSurface>();
    // Unlike the default surfaces, these count as live objects.
    s->owner = this;
    s->name = "depth surface";
    s->width = width;
    s->height = height;
    s->format = format;
    *surface = s.get();
    surfaces.push_back(std::move(s));
    liveObjects++;
    return D3D_OK;
}

HRESULT RecordingDevice::SetRenderTarget(IDirect3DSurface8* color, IDirect3DSurface8* depth) {
    std::string line = "SetRenderTarget ";
    line.append(color ? static_cast<RecordedSurface*>(color)->name : "null");
    line.append(" ");
    line.append(depth ? static_cast<RecordedSurface*>(depth)->name : "null");
    Log(line);
    // A null colour target is logged but rejected; a null depth surface is accepted.
    if (!color) return D3DERR_INVALIDCALL;
    renderTarget = color;
    depthStencil = depth;
    auto* target = static_cast<RecordedSurface*>(color);
    viewport = {0, 0, target->width, target->height, 0.0f, 1.0f};  // a new target resets the viewport
    return D3D_OK;
}

HRESULT RecordingDevice::GetRenderTarget(IDirect3DSurface8** color) {
    Log("GetRenderTarget");
    renderTarget->AddRef();
    *color = renderTarget;
    return D3D_OK;
}

// The output is written before the null check, so a missing depth surface yields null along with
// the error.
HRESULT RecordingDevice::GetDepthStencilSurface(IDirect3DSurface8** depth) {
    Log("GetDepthStencilSurface");
    *depth = depthStencil;
    if (!depthStencil) return D3DERR_INVALIDCALL;
    depthStencil->AddRef();
    return D3D_OK;
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT8* v) {
    Log(Line("SetViewport", {v->X, v->Y, v->Width, v->Height}));
    viewport = *v;
    return D3D_OK;
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT8* v) {
    Log("GetViewport");
    *v = viewport;
    return D3D_OK;
}

HRESULT RecordingDevice::BeginScene() {
    Log("BeginScene");
    return D3D_OK;
}
HRESULT RecordingDevice::EndScene() {
    Log("EndScene");
    return D3D_OK;
}
HRESULT RecordingDevice::Clear(DWORD, const D3DRECT*, DWORD flags, D3DCOLOR color, float, DWORD) {
    Log(Line("Clear", {flags, color}));
    clears.push_back(color);
    return D3D_OK;
}
HRESULT RecordingDevice::Present(const RECT*, const RECT*, HWND, const void*) {
    Log("Present");
    return D3D_OK;
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    Log(Line("SetTransform", {static_cast<unsigned long long>(state)}));
    transforms[state] = *matrix;
    return D3D_OK;
}
// Not logged; returns an error for a transform never set.
HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    auto it = transforms.find(state);
    if (it == transforms.end()) return D3DERR_INVALIDCALL;
    *matrix = it->second;
    return D3D_OK;
}
HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL8* m) {
    Log("SetMaterial");
    material = *m;
    return D3D_OK;
}
HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
    Log(Line("SetLight", {index}));
    lights[index] = *light;
    return D3D_OK;
}
HRESULT RecordingDevice::LightEnable(DWORD index, BOOL enable) {
    Log(Line("LightEnable", {index, static_cast<unsigned long long>(enable)}));
    lightsEnabled[index] = enable;
    return D3D_OK;
}
HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    Log(Line("SetRenderState", {static_cast<unsigned long long>(state), value}));
    renderStates[state] = value;
    return D3D_OK;
}
HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    *value = RenderState(state);
    return D3D_OK;
}
HRESULT RecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    // The log records only whether a texture was bound, not which one.
    Log(Line("SetTexture", {stage}) + (texture ? " texture" : " null"));
    stageTextures[stage] = texture;
    return D3D_OK;
}
HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    Log(Line("SetTextureStageState", {stage, static_cast<unsigned long long>(type), value}));
    stageStates[{stage, static_cast<DWORD>(type)}] = value;
    return D3D_OK;
}
HRESULT RecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    *value = StageState(stage, type);
    return D3D_OK;
}
HRESULT RecordingDevice::SetVertexShader(DWORD handle) {
    Log(Line("SetVertexShader", {handle}));
    vertexShader = handle;
    return D3D_OK;
}
HRESULT RecordingDevice::SetStreamSource(UINT, IDirect3DVertexBuffer8* buffer, UINT stride) {
    // The stream number is ignored, and only the stride is logged.
    Log(Line("SetStreamSource", {stride}));
    stream = buffer;
    streamStride = stride;
    return D3D_OK;
}
HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer8* buffer, UINT base) {
    Log(Line("SetIndices", {base}));
    indices = buffer;
    return D3D_OK;
}

// Snapshots the current stream, stride, vertex shader and target. The world matrix stays
// zero-filled if it was never set.
RecordedDraw RecordingDevice::NewDraw(D3DPRIMITIVETYPE type, UINT primitiveCount) {
    RecordedDraw d{};
    d.type = type;
    d.primitiveCount = primitiveCount;
    d.fvf = vertexShader;
    d.stream = stream;
    d.stride = streamStride;
    d.target = renderTarget;
    auto world = transforms.find(D3DTS_WORLD);
    if (world != transforms.end()) d.world = world->second;
    return d;
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    Log(Line("DrawPrimitive", {static_cast<unsigned long long>(type), startVertex, primitiveCount}));
    RecordedDraw d = NewDraw(type, primitiveCount);
    d.startVertex = startVertex;
    draws.push_back(std::move(d));
    return D3D_OK;
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                              UINT startIndex, UINT primitiveCount) {
    Log(Line("DrawIndexedPrimitive",
             {static_cast<unsigned long long>(type), minIndex, numVertices, startIndex, primitiveCount}));
    RecordedDraw d = NewDraw(type, primitiveCount);
    d.indexed = true;
    // The minimum index is kept in startVertex, so indexed and plain draws report their first
    // vertex in the same field.
    d.startVertex = minIndex;
    d.numVertices = numVertices;
    d.startIndex = startIndex;
    draws.push_back(std::move(d));
    return D3D_OK;
}

HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                         UINT stride) {
    Log(Line("DrawPrimitiveUP", {static_cast<unsigned long long>(type), primitiveCount, stride}));
    RecordedDraw d = NewDraw(type, primitiveCount);
    d.userPointer = true;
    d.stride = stride;
    // The vertex count follows from the primitive type. For example, a strip of 128 triangles
    // needs 130 vertices, so 130 × stride bytes are copied at call time.
    UINT vertices = 0;
    switch (type) {
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: vertices = primitiveCount + 2; break;
        case D3DPT_TRIANGLELIST: vertices = primitiveCount * 3; break;
        case D3DPT_LINESTRIP: vertices = primitiveCount + 1; break;
        case D3DPT_LINELIST: vertices = primitiveCount * 2; break;
        default: vertices = primitiveCount; break;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    d.vertices.assign(bytes, bytes + static_cast<size_t>(vertices) * stride);
    draws.push_back(std::move(d));
    return D3D_OK;
}

// Saves the current global Device and installs the new one. The destructor puts the saved one back
// before device_ is destroyed.
RecordingDeviceScope::RecordingDeviceScope() : device_(std::make_unique<RecordingDevice>()), previous_(Device) {
    Device = device_.get();
}

RecordingDeviceScope::~RecordingDeviceScope() { Device = previous_; }
