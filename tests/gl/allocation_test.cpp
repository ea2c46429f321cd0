// Once every program is built, frames allocate nothing: the layer's heap use is counted through a
// replaced global operator new. Only allocations called from this executable (the layer is linked
// in statically) count: the GL driver's shader compiler is C++ too and compiles lazily.
// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixture.h"

// AddressSanitizer brings its own operator new; the count is taken in the other builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_COUNT_ALLOCATIONS 0
#else
// Set to 1 in every other build, so the replacement operators below are compiled and the test runs
// rather than skips.
#define QV_COUNT_ALLOCATIONS 1
#endif

namespace {
// Number of counted allocations made by this executable while counting is on; atomic because any
// thread may call operator new.
std::atomic<long> g_allocations{0};
// Turned on only around the measured frames, so setup and warm-up allocations are not counted.
std::atomic<bool> g_counting{false};
}  // namespace

#if QV_COUNT_ALLOCATIONS
namespace {
// Per-thread guard against re-entry: backtrace and dladdr may allocate themselves, and that nested
// operator new must skip the check instead of recursing into it.
thread_local bool t_inside = false;

// Reads three return addresses and takes the third as operator new's caller. That is why
// CountedAllocation is forced inline and the operators are kept out of line: the depth stays
// fixed. The caller counts as this executable's when dladdr gives it the same load base as this
// function.
bool CalledFromThisExecutable() {
    void* frames[3];
    int n = backtrace(frames, 3);
    Dl_info here{}, caller{};
    // A short trace or a failed lookup counts as not ours, so that allocation is left uncounted.
    if (n < 3 || !dladdr(reinterpret_cast<void*>(&CalledFromThisExecutable), &here) || !dladdr(frames[2], &caller))
        return false;
    return here.dli_fbase == caller.dli_fbase;
}
}  // namespace

// Shared by both operator new forms. It counts first, then allocates, so a counted call is
// recorded even if malloc fails.
__attribute__((always_inline)) inline void* CountedAllocation(std::size_t size) {
    if (g_counting && !t_inside) {
        t_inside = true;
        if (CalledFromThisExecutable()) g_allocations++;
        t_inside = false;
    }
    // malloc(0) may return null, so a zero-size request asks for one byte; a real failure throws
    // bad_alloc, as operator new must.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// Kept out of line so that it is exactly one frame between the allocating code and the counting
// code.
__attribute__((noinline)) void* operator new(std::size_t size) { return CountedAllocation(size); }
__attribute__((noinline)) void* operator new[](std::size_t size) { return CountedAllocation(size); }
// Each delete frees with free to match the malloc above; the sized forms ignore the size.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

using AllocationTest = GlTest;

TEST_F(AllocationTest, FramesAllocateNothingOnceWarm) {
#if !QV_COUNT_ALLOCATIONS
    // Without the replacements the counter would stay at zero and the test would pass without
    // measuring anything.
    GTEST_SKIP() << "allocations are not counted under sanitizers";
#endif
    // Matches FVF 0x252: position, normal, diffuse colour and two texture coordinate pairs, 44
    // bytes.
    struct Vertex {
        float x, y, z, nx, ny, nz;
        D3DCOLOR diffuse;
        float u0, v0, u1, v1;
    };
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    // Buffers and textures are made before counting starts; only the per-frame work is measured.
    ASSERT_EQ(device_->CreateVertexBuffer(64 * sizeof(Vertex), D3DUSAGE_DYNAMIC, 0x252, D3DPOOL_DEFAULT, &vb), D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(64 * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    IDirect3DTexture8* tex = MakeTexture(16, 16, 0, [](UINT, UINT x, UINT y) -> D3DCOLOR { return 0xFF000000u | x << 20 | y << 4; });
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 1, 1};
    D3DMATRIX id = MatIdentity(), proj = MatPerspectiveLH(1.0f, 4.0f / 3.0f, 1.0f, 100.0f);

    // One frame: a trip into a render target and back, a lit strip with a camera-space normal on
    // stage 1, then lines and points. The argument n moves the strip's depth, so every frame
    // rewrites the buffer.
    auto frame = [&](int n) {
        device_->BeginScene();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        // Into a render target and back, as the transitions do.
        IDirect3DSurface8 *saved = nullptr, *savedDepth = nullptr, *level = nullptr;
        D3DVIEWPORT8 vp;
        device_->GetViewport(&vp);
        // These getters add references, which are released after the previous target is restored.
        device_->GetRenderTarget(&saved);
        device_->GetDepthStencilSurface(&savedDepth);
        rt->GetSurfaceLevel(0, &level);
        device_->SetRenderTarget(level, nullptr);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        OverlayStates();
        device_->SetTexture(0, tex);
        DrawQuad(0, 0, 100, 100, 0xFFFFFFFF);
        level->Release();
        device_->SetRenderTarget(saved, savedDepth);
        saved->Release();
        savedDepth->Release();
        device_->SetViewport(&vp);
        // Lit, environment-mapped indexed strips from a rewritten dynamic buffer.
        BYTE* data;
        vb->Lock(0, 0, &data, 0);
        for (int i = 0; i < 64; i++)
            reinterpret_cast<Vertex*>(data)[i] = {float(i % 8) - 4, float(i / 8) - 4, 10.0f + n, 0, 0, -1, 0xFFFFFFFF,
                                                  0, 0, 0, 0};
        vb->Unlock();
        ib->Lock(0, 0, &data, 0);
        for (int i = 0; i < 64; i++) reinterpret_cast<WORD*>(data)[i] = static_cast<WORD>(i);
        ib->Unlock();
        device_->SetRenderState(D3DRS_LIGHTING, TRUE);
        device_->SetRenderState(D3DRS_ZENABLE, TRUE);
        device_->SetLight(0, &light);
        device_->LightEnable(0, TRUE);
        device_->SetMaterial(&material);
        device_->SetTransform(D3DTS_WORLD, &id);
        device_->SetTransform(D3DTS_VIEW, &id);
        device_->SetTransform(D3DTS_PROJECTION, &proj);
        device_->SetTexture(1, rt);
        device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
        device_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
        device_->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        device_->SetVertexShader(0x252);
        device_->SetStreamSource(0, vb, sizeof(Vertex));
        device_->SetIndices(ib, 0);
        // A strip of 16 vertices makes 14 triangles.
        device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 16, 0, 14);
        device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device_->SetTexture(1, nullptr);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Points and lines.
        device_->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
        device_->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
        // A line strip of 10 segments uses 11 vertices from the same stream; the point list uses
        // 10.
        device_->DrawPrimitive(D3DPT_LINESTRIP, 0, 10);
        device_->DrawPrimitive(D3DPT_POINTLIST, 0, 10);
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
    };
    // Two uncounted frames let lazy shader builds and any first-use allocations happen before
    // counting.
    frame(0);
    frame(1);
    void* warm[3];
    // The first backtrace call may load the unwinder and allocate, so it is made here, outside the
    // window.
    backtrace(warm, 3);  // loads the unwinder before counting
    g_counting = true;
    for (int n = 2; n < 8; n++) frame(n);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    // Unbinding first leaves the test as the sole owner, so each Release returning 0 shows the
    // device kept no extra reference.
    device_->SetStreamSource(0, nullptr, 0);
    device_->SetIndices(nullptr, 0);
    device_->SetTexture(0, nullptr);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
    EXPECT_EQ(tex->Release(), 0u);
    EXPECT_EQ(rt->Release(), 0u);
}

}  // namespace
