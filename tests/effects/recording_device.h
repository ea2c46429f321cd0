// A Direct3D 8 device that draws nothing and remembers everything: resources live in plain memory
// (locks hand out that memory), state is kept as the last value set, and every call is logged in
// order. Effects tests install it as the show's Device and read back what an effect wrote and set.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"

struct RecordedDraw {
    D3DPRIMITIVETYPE type;
    UINT startVertex;      // DrawPrimitive; the min index for DrawIndexedPrimitive
    UINT numVertices;      // DrawIndexedPrimitive
    UINT startIndex;       // DrawIndexedPrimitive
    UINT primitiveCount;
    bool indexed, userPointer;
    std::vector<uint8_t> vertices;  // DrawPrimitiveUP: a copy of the vertex data
    UINT stride;                    // DrawPrimitiveUP, or the stream's stride
    DWORD fvf;
    IDirect3DVertexBuffer8* stream;
    IDirect3DSurface8* target;      // the render target drawn into
    D3DMATRIX world;
};

class RecordingDevice;

struct RecordedBuffer : IDirect3DVertexBuffer8 {
    RecordingDevice* owner;
    std::vector<uint8_t> bytes;
    DWORD usage = 0, fvf = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    int locks = 0;
    DWORD lastLockFlags = 0;
    ULONG refs = 1;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override { return D3D_OK; }
};

struct RecordedIndexBuffer : IDirect3DIndexBuffer8 {
    RecordingDevice* owner;
    std::vector<uint8_t> bytes;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_INDEX16;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    ULONG refs = 1;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override { return D3D_OK; }
    const uint16_t* Indices() const { return reinterpret_cast<const uint16_t*>(bytes.data()); }
};

struct RecordedSurface : IDirect3DSurface8 {
    RecordingDevice* owner;
    std::string name;  // "back buffer", "depth", "texture level 0", ...
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    ULONG refs = 1;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    std::vector<uint8_t> texels;  // a texture level's memory, made at its first lock
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    // Texture levels lock (the texture bank uploads into them); render targets and depth do not.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override { return texels.empty() ? D3DERR_INVALIDCALL : D3D_OK; }
};

struct RecordedTexture : IDirect3DTexture8 {
    RecordingDevice* owner;
    std::unique_ptr<RecordedSurface> level0;
    ULONG refs = 1;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    DWORD GetLevelCount() override { return 1; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }
};

class RecordingDevice : public IDirect3DDevice8 {
  public:
    RecordingDevice();
    ~RecordingDevice() override;

    // Failure injection: creations of these formats fail; the n-th buffer creation (1-based,
    // vertex and index buffers counted together) fails; 0 = none.
    std::vector<D3DFORMAT> failingFormats;
    int failingBufferCreation = 0;

    // Everything created, in order (owned by the device; released objects stay until it goes).
    std::vector<std::unique_ptr<RecordedBuffer>> vertexBuffers;
    std::vector<std::unique_ptr<RecordedIndexBuffer>> indexBuffers;
    std::vector<std::unique_ptr<RecordedTexture>> textures;
    std::vector<std::unique_ptr<RecordedSurface>> surfaces;  // depth surfaces and the back buffer
    RecordedSurface* backBuffer;
    RecordedSurface* depthBuffer;
    int bufferCreations = 0;
    int liveObjects = 0;  // created and not yet released to 0 (the back buffer and depth excluded)

    // Current state.
    std::map<DWORD, DWORD> renderStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> stageStates;
    std::map<DWORD, IDirect3DBaseTexture8*> stageTextures;
    std::map<DWORD, D3DMATRIX> transforms;
    D3DMATERIAL8 material{};
    std::map<DWORD, D3DLIGHT8> lights;
    std::map<DWORD, BOOL> lightsEnabled;
    DWORD vertexShader = 0;
    IDirect3DVertexBuffer8* stream = nullptr;
    UINT streamStride = 0;
    IDirect3DIndexBuffer8* indices = nullptr;
    IDirect3DSurface8* renderTarget;
    IDirect3DSurface8* depthStencil;
    D3DVIEWPORT8 viewport{0, 0, 640, 480, 0.0f, 1.0f};

    // The log: one line per call, "SetRenderState 7 1", "DrawPrimitive 5 0 2", ...
    std::vector<std::string> calls;
    std::vector<RecordedDraw> draws;
    std::vector<D3DCOLOR> clears;

    // Helpers for tests.
    void ClearLog();
    int Count(const std::string& prefix) const;   // log lines starting with prefix
    DWORD RenderState(D3DRENDERSTATETYPE state) const;   // 0 when never set
    DWORD StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    bool Touched(D3DRENDERSTATETYPE state) const;  // set at least once since the log was cleared
    // The vertices of a vertex buffer as an array of T.
    template <class T>
    static const T* As(const RecordedBuffer* buffer) {
        return reinterpret_cast<const T*>(buffer->bytes.data());
    }
    RecordedBuffer* FindVertexBuffer(IDirect3DVertexBuffer8* buffer) const;

    // IUnknown
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      IDirect3DSurface8** surface) override;
    HRESULT SetRenderTarget(IDirect3DSurface8* color, IDirect3DSurface8* depth) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** color) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                 UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) override;

  private:
    void Log(const std::string& line) { calls.push_back(line); }
    bool Fails(D3DFORMAT format) const;
    RecordedDraw NewDraw(D3DPRIMITIVETYPE type, UINT primitiveCount);
};

// Installs a fresh recording device as the show's Device for the lifetime of the object (the
// previous Device comes back after), with the shell's frame globals at known values.
class RecordingDeviceScope {
  public:
    RecordingDeviceScope();
    ~RecordingDeviceScope();
    RecordingDevice& device() { return *device_; }

  private:
    std::unique_ptr<RecordingDevice> device_;
    IDirect3DDevice8* previous_;
};
