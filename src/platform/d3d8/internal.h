// Inner workings of the Direct3D 8 layer over OpenGL 3.3 core: the resource classes, the device's
// recorded state and the generated fixed-function programs. Private to src/platform (and the layer's
// tests and benchmark).
//
// Orientation: every render target, the back buffer included, is a GL texture attached to one FBO
// and stored with GL row 0 = the top row of the picture, as Direct3D lays it out. Drawing into it
// negates clip-space y, so window coordinates, viewports and scissors take Direct3D's X, Y as they
// are, render-target textures sample with Direct3D's v unchanged, and the winding that Direct3D
// calls clockwise is counter-clockwise to GL.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/gl_api.h"

class GlDevice;
class GlTexture;

// >>formats
struct GlFormat {
    D3DFORMAT format;
    int bytesPerPixel;
    GLenum internalFormat;
    GLenum dataFormat;
    GLenum dataType;
    bool alphaOne;  // the format has no alpha: sampling reads 1
};
// Null when the layer cannot make textures of this format.
const GlFormat* FindGlFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);

// >>surfaces
enum class SurfaceKind {
    TextureLevel,  // one level of a texture; counts references with its texture
    BackBuffer,    // the device's back buffer (a colour texture of its own)
    DepthStencil,  // a depth renderbuffer
};

class GlSurface final : public IDirect3DSurface8 {
  public:
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    SurfaceKind kind = SurfaceKind::TextureLevel;
    GlTexture* owner = nullptr;  // TextureLevel only
    UINT level = 0;
    GLuint name = 0;  // colour: GL texture; depth: GL renderbuffer
    UINT width = 0, height = 0;  // as Direct3D sees it
    UINT scale = 1;  // the GL storage is scale times larger each way (render targets, depth surfaces)
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    ULONG refs = 1;  // standalone surfaces only

    ~GlSurface() override;
};

// >>textures
class GlTexture final : public IDirect3DTexture8 {
  public:
    ULONG AddRef() override;
    ULONG Release() override;
    DWORD GetLevelCount() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    // Render targets keep their GL storage `scale` times larger than width x height (see GlDevice).
    static HRESULT Create(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          GlTexture** out, UINT scale = 1);

    struct Level {
        UINT width = 0, height = 0;
        std::vector<uint8_t> bytes;  // managed pool: the CPU copy, rows top first
        bool locked = false;
        RECT lockedRect{};
        GlSurface surface;
    };
    GLuint name = 0;
    UINT width = 0, height = 0;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    const GlFormat* fmt = nullptr;
    std::unique_ptr<Level[]> levels;
    UINT levelCount = 0;
    ULONG refs = 1;

    ~GlTexture() override;
};

// >>buffers
// Vertex and index buffers keep a CPU copy; Unlock uploads the locked range.
template <class Interface>
class GlBuffer final : public Interface {
  public:
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;

    GLuint name = 0;
    std::vector<uint8_t> bytes;
    DWORD usage = 0;
    DWORD fvf = 0;                      // vertex buffers
    D3DFORMAT format = D3DFMT_UNKNOWN;  // index buffers
    bool locked = false;
    bool discard = false;
    UINT lockOffset = 0, lockSize = 0;
    ULONG refs = 1;

    ~GlBuffer() override;
};
using GlVertexBuffer = GlBuffer<IDirect3DVertexBuffer8>;
using GlIndexBuffer = GlBuffer<IDirect3DIndexBuffer8>;

// >>programs
// The state a generated program depends on. All members are bytes, so keys compare with memcmp.
struct StageKey {
    uint8_t colorOp;  // 0: this stage and the later ones are off
    uint8_t colorArg1, colorArg2;
    uint8_t alphaOp;
    uint8_t alphaArg1, alphaArg2;
    uint8_t hasTexture;
    uint8_t coordSet;        // vertex coordinate set (TEXCOORDINDEX low word)
    uint8_t texGen;          // TEXCOORDINDEX high word >> 16: 0 pass-through, 1 normal, 2 position, 3 reflection
    uint8_t transformCount;  // TEXTURETRANSFORMFLAGS count, 0 = no transform
};

struct ProgramKey {
    uint8_t rhw;
    uint8_t hasNormal, hasDiffuse, hasSpecular, texCount;
    uint8_t lighting, lightCount, colorVertex;
    uint8_t diffuseSource, specularSource, ambientSource, emissiveSource;
    uint8_t localViewer, normalizeNormals;
    uint8_t specularEnable, flat;
    uint8_t points, pointSprite, pointScale;
    uint8_t alphaTest, alphaFunc;
    StageKey stage[2];
};

enum UniformGroup {
    kGroupTransform,  // world-view, projection, normal matrix
    kGroupLighting,   // lights (camera space), material, ambient
    kGroupTexMatrix,  // texture matrices of stages 0 and 1
    kGroupViewport,   // viewport rectangle
    kGroupPoint,      // point size and its clamps and scale factors
    kGroupFactor,     // texture factor, alpha reference
    kGroupCount
};

struct GlProgram {
    ProgramKey key;
    GLuint name = 0;
    GLint uWorldView = -1, uProj = -1, uNormalMatrix = -1, uViewport = -1, uTexMatrix = -1;
    GLint uLightDir = -1, uLightDiffuse = -1, uLightSpecular = -1, uLightAmbient = -1;
    GLint uMatDiffuse = -1, uMatAmbient = -1, uMatSpecular = -1, uMatEmissive = -1, uMatPower = -1,
          uAmbient = -1;
    GLint uPoint = -1, uPointScale = -1, uTFactor = -1, uAlphaRef = -1;
    uint32_t seen[kGroupCount] = {};  // version of each uniform group last uploaded
};

// Builds the program for a key; 0 when GL refuses it (the reason goes to stderr).
GLuint BuildGlProgram(const ProgramKey& key);
// Builds the program that draws the back buffer into the window; 0 when GL refuses it.
GLuint BuildGlPresentProgram();

// >>device
constexpr int kMaxStages = 8;   // stages that record state
constexpr int kBlendStages = 2; // stages that take part in blending
constexpr int kMaxLights = 8;

class GlDirect3D;

class GlDevice final : public IDirect3DDevice8 {
  public:
    GlDevice(GlDirect3D* owner, const D3DPRESENT_PARAMETERS& parameters, float maxPointSize);
    bool Init();  // creates the GL objects; false when the GL side cannot be set up

    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;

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
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) override;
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

    // Reads a colour surface (the back buffer or a render-target level) as B, G, R, A bytes, top row
    // first, width x height x 4 bytes.
    bool ReadSurface(GlSurface* surface, uint8_t* bgra);
    GlSurface* BackBuffer() { return backBuffer_; }
    // The render scale K: every render target, the back buffer and depth surfaces included, is
    // stored K times larger each way, while the show keeps Direct3D's sizes and pixel coordinates.
    // Viewports, scissors and line widths are scaled on their way to GL; pre-transformed positions
    // and point sizes keep their pixel units because the programs work in the unscaled viewport.
    UINT RenderScale() const { return scale_; }
    // A GL object is being deleted: drop every cached binding of its name (GL reuses names).
    void ForgetBuffer(GLuint name);
    void ForgetTexture(GLuint name);
    // Someone else issued GL calls on this context (a benchmark's direct path): rebind the layer's
    // objects and set every GL state again at the next draw.
    void InvalidateGlState();
    int ProgramCount() const { return static_cast<int>(programs_.size()); }

  private:
    ~GlDevice() override;

    void ResetStates();
    void BindTarget();
    ProgramKey ComputeKey() const;
    bool PrepareDraw(D3DPRIMITIVETYPE type);
    void ApplyFixedState();
    void ApplyGlViewport();
    void ApplyUniforms(GlProgram& program);
    void ApplyTextures();
    void ApplyVertexInput(GLuint buffer, UINT stride);
    void SetGlCap(GLenum cap, bool on, bool& shadow);
    bool DrawPicture(int x0, int y0, int w, int h, bool scaled);
    GlProgram* FindProgram(const ProgramKey& key);
    HRESULT SetStreamBuffer(GlVertexBuffer* buffer, UINT stride);

    GlDirect3D* owner_;
    ULONG refs = 1;
    D3DPRESENT_PARAMETERS params_;
    float maxPointSize_;
    bool headless_ = false;
    UINT scale_ = 1;  // the render scale (RenderScale)
    bool tlLines_ = false;  // the viewport uniforms were set for pre-transformed lines

    // Recorded Direct3D state
    DWORD rs_[D3DRS_COUNT] = {};
    DWORD tss_[kMaxStages][D3DTSS_COUNT] = {};
    GlTexture* textures_[kMaxStages] = {};
    D3DMATRIX world_{}, view_{}, proj_{}, texMatrix_[kMaxStages] = {};
    D3DMATERIAL8 material_{};
    D3DLIGHT8 lights_[kMaxLights] = {};
    bool lightOn_[kMaxLights] = {};
    DWORD fvf_ = 0;
    GlVertexBuffer* stream_ = nullptr;
    UINT streamStride_ = 0;
    GlIndexBuffer* indices_ = nullptr;
    UINT baseVertex_ = 0;
    D3DVIEWPORT8 viewport_{};
    GlSurface* backBuffer_ = nullptr;
    GlSurface* autoDepth_ = nullptr;
    GlSurface* target_ = nullptr;
    GlSurface* depth_ = nullptr;

    // Change tracking
    bool keyDirty_ = true;
    bool fixedDirty_ = true;
    bool samplerDirty_[kBlendStages] = {true, true};
    bool inScene_ = false;
    bool skipping_ = false;  // this frame is fast-forwarded: nothing is rasterised, read back or shown
    uint32_t version_[kGroupCount] = {1, 1, 1, 1, 1, 1};
    ProgramKey key_{};
    GlProgram* program_ = nullptr;
    std::vector<std::unique_ptr<GlProgram>> programs_;

    // GL objects and the GL state last set
    GLuint fbo_ = 0, readFbo_ = 0, vao_ = 0, upBuffer_ = 0;
    size_t upSize_ = 0, upOffset_ = 0;
    GLuint samplers_[kBlendStages] = {};
    GLuint presentProgram_ = 0, presentVao_ = 0, presentSampler_ = 0;  // the window's picture
    std::vector<uint8_t> frame_;  // read-back buffer of Present
    struct {
        GLuint program = 0;
        GLuint arrayBuffer = 0;
        GLuint elementBuffer = 0;
        GLuint inputBuffer = 0;  // the attribute layout was set for this buffer, stride and FVF
        UINT inputStride = 0;
        DWORD inputFvf = 0xFFFFFFFFu;
        GLuint texture[kBlendStages] = {};
        bool blend = false, depthTest = false, cull = false, scissor = false;
        GLenum blendSrc = GL_ONE, blendDst = GL_ZERO;
        GLenum depthFunc = GL_LESS;
        GLboolean depthMask = GL_TRUE;
        GLenum frontFace = GL_CCW;
        GLenum fillMode = GL_FILL;
    } gls_;
};

class GlDirect3D final : public IDirect3D8 {
  public:
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    UINT GetAdapterModeCount(UINT adapter) override;
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** device) override;

    void DeviceGone(GlDevice* device);
    float maxPointSize = 1.0f;
    int maxTextureSize = 2048;
    ULONG refs = 1;
    GlDevice* device = nullptr;

  private:
    ~GlDirect3D() override;
};

// The device the layer created last (null when none is alive).
GlDevice* CurrentGlDevice();
