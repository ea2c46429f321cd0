// The IDirect3D8 stand-in over OpenGL 3.3 core: the adapter's modes, formats and caps, device
// creation, and the factory that tests may replace.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d8/gl.h"
#include "platform/d3d8/internal.h"
#include "platform/platform.h"

// >>factory
static IDirect3D8* (*g_factory)(UINT) = nullptr;
static GlDirect3D* g_direct3D = nullptr;  // the live OpenGL object, if any

void PlatformSetDirect3DFactory(IDirect3D8* (*factory)(UINT sdkVersion)) { g_factory = factory; }

static IDirect3D8* CreateGlDirect3D() {
    // While a live object exists it is handed out again with one more reference instead of
    // building a second context, so each caller must Release once; only when the count reaches
    // zero does the destructor clear g_direct3D and let the next call start over.
    if (g_direct3D) {
        // One GL context serves one Direct3D object at a time.
        g_direct3D->AddRef();
        return g_direct3D;
    }
    std::string why;
    if (!PlatformCreateGLContext(&why)) {
        // A failure with no reason text, or with the quiet setting on, returns null without
        // printing anything.
        if (!why.empty() && !PlatformGetConfig().quiet) std::fprintf(stderr, "quorvex: %s\n", why.c_str());
        return nullptr;
    }
    const char* missing = nullptr;
    if (!LoadGlApi(&missing)) {
        // This message ignores the quiet setting. The context is torn down before returning so
        // that a later call starts again from nothing.
        std::fprintf(stderr, "quorvex: OpenGL 3.3 core is not available (%s is missing)\n", missing);
        PlatformDestroyGLContext();
        return nullptr;
    }
    GLint major = 0, minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
#ifdef __EMSCRIPTEN__
    const GLint needMinor = 0;  // WebGL2 is OpenGL ES 3.0
#else
    const GLint needMinor = 3;
#endif
    // For example, 3.2 is rejected on desktop because 3.2 < 3.3, while 3.0 passes under
    // Emscripten, where needMinor is 0.
    if (major < 3 || (major == 3 && minor < needMinor)) {
        std::fprintf(stderr, "quorvex: OpenGL %d.%d found, 3.%d needed\n", major, minor, needMinor);
        PlatformDestroyGLContext();
        return nullptr;
    }
    auto* d3d = new GlDirect3D;
    GLfloat range[2] = {1.0f, 1.0f};
    gl.GetFloatv(GL_POINT_SIZE_RANGE, range);
    // If the query reports no upper bound above 1, or leaves the array untouched, the device is
    // still told points of size 1 work.
    d3d->maxPointSize = range[1] > 1.0f ? range[1] : 1.0f;
    GLint maxTexture = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    // A zero result leaves maxTextureSize at the value the object was built with, so the caps
    // never report a zero texture limit.
    if (maxTexture > 0) d3d->maxTextureSize = maxTexture;
    g_direct3D = d3d;
    return d3d;
}

IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    // A replacement factory receives the version unchecked and decides everything itself; the
    // version test and the GL setup apply only to the default path.
    if (g_factory) return g_factory(sdkVersion);
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return CreateGlDirect3D();
}

GlDirect3D::~GlDirect3D() {
    PlatformDestroyGLContext();
    // The context goes first, then the global is cleared only if it still points here, so
    // CurrentGlDevice and CreateGlDirect3D stop seeing this object.
    if (g_direct3D == this) g_direct3D = nullptr;
}

ULONG GlDirect3D::Release() {
    // Deleting at zero runs the destructor, which also drops the GL context.
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

// >>adapter
namespace {
struct Mode {
    UINT width, height, refresh;
    D3DFORMAT format;
};
// The back buffer is always presented through a GL blit, so every mode below shows the same
// 640 x 480 picture; the formats are the two the layer can render into as a back buffer.
const Mode kModes[] = {
    {640, 480, 60, D3DFMT_X8R8G8B8},
    {640, 480, 60, D3DFMT_R5G6B5},
};

bool IsDisplayFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5; }
bool IsRenderTargetFormat(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5;
}
bool IsDepthStencilFormat(D3DFORMAT f) {
    return f == D3DFMT_D16 || f == D3DFMT_D32 || f == D3DFMT_D24S8 || f == D3DFMT_D24X8 ||
           f == D3DFMT_D16_LOCKABLE;
}
}  // namespace

UINT GlDirect3D::GetAdapterModeCount(UINT adapter) {
    // Only the default adapter has modes, so any other adapter yields a count of 0 and
    // EnumAdapterModes rejects every index for it.
    return adapter == D3DADAPTER_DEFAULT ? sizeof(kModes) / sizeof(kModes[0]) : 0;
}

HRESULT GlDirect3D::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) {
    if (adapter != D3DADAPTER_DEFAULT || mode >= GetAdapterModeCount(adapter) || !out) return D3DERR_INVALIDCALL;
    out->Width = kModes[mode].width;
    out->Height = kModes[mode].height;
    out->RefreshRate = kModes[mode].refresh;
    out->Format = kModes[mode].format;
    return D3D_OK;
}

HRESULT GlDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) {
    if (adapter != D3DADAPTER_DEFAULT || !caps) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // Zeroing first means every cap not set below reads as unsupported or zero.
    std::memset(caps, 0, sizeof(*caps));
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = adapter;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    // Width, height and aspect ratio all come from the GL texture limit queried at creation.
    caps->MaxTextureWidth = caps->MaxTextureHeight = static_cast<DWORD>(maxTextureSize);
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = static_cast<DWORD>(maxTextureSize);
    caps->MaxAnisotropy = 1;
    caps->MaxVertexW = 1e10f;
    caps->MaxTextureBlendStages = kBlendStages;
    caps->MaxSimultaneousTextures = kBlendStages;
    caps->MaxActiveLights = kMaxLights;
    caps->MaxPointSize = maxPointSize;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 1;
    caps->MaxStreamStride = 255;
    return D3D_OK;
}

HRESULT GlDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) {
    (void)windowed;
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(displayFormat)) return D3DERR_NOTAVAILABLE;
    // An X8R8G8B8 display also accepts an A8R8G8B8 back buffer, but R5G6B5 accepts only itself;
    // windowed plays no part.
    bool sameFamily = backBufferFormat == displayFormat ||
                      (displayFormat == D3DFMT_X8R8G8B8 && backBufferFormat == D3DFMT_A8R8G8B8);
    return sameFamily ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT GlDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat))
        return D3DERR_NOTAVAILABLE;
    // The depth-stencil bit is tested before the render-target bit, so a request with both set is
    // judged by the depth rules alone.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return resourceType == D3DRTYPE_SURFACE && IsDepthStencilFormat(checkFormat) ? D3D_OK
                                                                                      : D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET)
        return (resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_SURFACE) &&
                       IsRenderTargetFormat(checkFormat)
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    // Plain textures and surfaces succeed exactly when FindGlFormat knows a GL equivalent for the
    // format.
    if (resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_SURFACE)
        return FindGlFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (resourceType == D3DRTYPE_VERTEXBUFFER || resourceType == D3DRTYPE_INDEXBUFFER) return D3D_OK;
    return D3DERR_NOTAVAILABLE;
}

HRESULT GlDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) {
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat))
        return D3DERR_NOTAVAILABLE;
    // Any render-target format pairs with any depth format; the adapter format only has to be a
    // display format.
    return IsRenderTargetFormat(renderTargetFormat) && IsDepthStencilFormat(depthFormat) ? D3D_OK
                                                                                          : D3DERR_NOTAVAILABLE;
}

HRESULT GlDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** out) {
    (void)focusWindow;
    (void)behaviorFlags;
    if (!out || !parameters) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // A second device is refused until DeviceGone clears this pointer.
    if (device) return D3DERR_NOTAVAILABLE;  // one device per context
    // Zero sizes and count become 640 x 480 with one back buffer. The filled copy is written back
    // to the caller once the checks pass, even if Init later fails.
    D3DPRESENT_PARAMETERS p = *parameters;
    if (p.BackBufferWidth == 0) p.BackBufferWidth = 640;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = 480;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (!IsRenderTargetFormat(p.BackBufferFormat)) return D3DERR_NOTAVAILABLE;
    if (p.EnableAutoDepthStencil && !IsDepthStencilFormat(p.AutoDepthStencilFormat)) return D3DERR_NOTAVAILABLE;
    // The back buffer must fit in a single GL texture; for example, 4096 wide is refused when the
    // limit is 2048.
    if (p.BackBufferWidth > static_cast<UINT>(maxTextureSize) || p.BackBufferHeight > static_cast<UINT>(maxTextureSize))
        return D3DERR_NOTAVAILABLE;
    *parameters = p;
    auto* created = new GlDevice(this, p, maxPointSize);
    if (!created->Init()) {
        created->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // The device is stored only after Init succeeds. DeviceGone acts only when its argument equals
    // this pointer, so a failed device leaves the reference taken by AddRef untouched.
    device = created;
    AddRef();  // the device keeps its Direct3D object (and so the GL context) alive
    *out = created;
    return D3D_OK;
}

void GlDirect3D::DeviceGone(GlDevice* gone) {
    // Releasing only for the stored device pairs this call with the AddRef in CreateDevice; a
    // repeat call or a different pointer does nothing.
    if (device == gone) {
        device = nullptr;
        Release();
    }
}

// This is null when there is no Direct3D object or it has no device. The readback helpers below
// then report failure, or a neutral value.
GlDevice* CurrentGlDevice() { return g_direct3D ? g_direct3D->device : nullptr; }

// >>readback
bool PlatformReadBackBuffer(uint8_t* bgra) {
    GlDevice* device = CurrentGlDevice();
    // The size of bgra is not checked here; ReadSurface writes into it.
    return device && device->ReadSurface(device->BackBuffer(), bgra);
}

bool PlatformReadSurface(IDirect3DSurface8* surface, uint8_t* bgra) {
    GlDevice* device = CurrentGlDevice();
    return device && surface && device->ReadSurface(static_cast<GlSurface*>(surface), bgra);
}

int PlatformProgramCount() {
    GlDevice* device = CurrentGlDevice();
    return device ? device->ProgramCount() : 0;
}

int PlatformRenderScale() {
    GlDevice* device = CurrentGlDevice();
    // Without a device the scale reads as 1, the unscaled size.
    return device ? static_cast<int>(device->RenderScale()) : 1;
}

int ChooseRenderScale(int configured, bool fullscreen, const char* renderer, int screenWidth, int screenHeight,
                      int backWidth, int backHeight, int maxTextureSize) {
    int scale = configured;
    if (scale <= 0) {
        // Software renderers draw every pixel on the CPU: there a larger picture costs its area.
        bool software = !renderer || std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                        std::strstr(renderer, "Software Rasterizer");
        scale = 1;
        // For a 640 x 480 back buffer on a 1920 x 1080 screen: min(1920/640, 1080/480) = min(3, 2)
        // = 2. Outside fullscreen the scale is 1.
        if (fullscreen && !software && backWidth > 0 && backHeight > 0)
            scale = std::min(screenWidth / backWidth, screenHeight / backHeight);
    }
    // Explicit and automatic scales both pass through the same clamp and texture-size limit.
    scale = std::clamp(scale, 1, kMaxRenderScale);
    // Side becomes the smallest power of two at least as large as the longer back-buffer edge; for
    // 640 that is 1024. With a 2048 limit, scale 2 fits (2048), while a 1024 limit drops it to 1.
    int side = 1;
    while (side < std::max(backWidth, backHeight)) side *= 2;
    while (scale > 1 && side * scale > maxTextureSize) scale--;
    return scale;
}
