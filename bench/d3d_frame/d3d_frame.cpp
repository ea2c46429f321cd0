// A synthetic frame shaped like the show's heaviest scene: three layers of lit, twice-textured
// grids (about 40,000 triangles, 120 indexed strip draws) that each cover the whole 640 x 480
// screen, their vertices rewritten every frame through a dynamic buffer, stage 1 environment-mapped
// from camera-space normals with MODULATE4X.
//
// BM_LayerFrame draws it through the Direct3D 8 layer; BM_DirectFrame issues the same GL work
// (the same generated program, buffers, uploads, textures, draws) straight to GL, so the difference
// is what the layer adds. Both end with glFinish so the rendering itself is timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/internal.h"
#include "platform/platform.h"

namespace {

// The grid sizes fix every count below: 41 x 169 = 6929 vertices per layer, 20787 in all, 338
// indices per row strip, 13520 indices, 336 triangles per row and 40320 triangles a frame over 120
// draws.
constexpr int kLayers = 3, kRows = 40, kColumns = 168;
constexpr int kVerticesPerLayer = (kRows + 1) * (kColumns + 1);
constexpr int kVertices = kLayers * kVerticesPerLayer;
constexpr int kIndicesPerRow = 2 * (kColumns + 1);
constexpr int kIndices = kRows * kIndicesPerRow;
constexpr int kTrianglesPerRow = 2 * kColumns;

// The field order and sizes must match the attribute offsets that BM_DirectFrame accumulates (0,
// 12, 24, 28, 36; a 44-byte stride), since both paths read the same memory through the same
// struct.
struct Vertex {  // FVF 0x252
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse;
    float u0, v0, u1, v1;
};

// Created once by Setup and shared by both benchmarks, so whichever runs second reuses the same
// device and GL context.
IDirect3D8* g_d3d = nullptr;

// CPU time of every thread of the process (the GL driver renders on worker threads), in ms. On a
// shared machine this measures the work done per frame regardless of what else runs.
double ProcessCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
IDirect3DDevice8* g_device = nullptr;

// Clears all sixteen entries, then sets the diagonal to one.
void Identity(D3DMATRIX& m) {
    std::memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1.0f;
}

// Left-handed perspective with a 45-degree vertical view: _34 = 1 copies view z into w, and _33
// and _43 map z = 1 to depth 0 and z = 3000 to depth 1. With s = 1 / tan(22.5 degrees), about
// 2.414, _11 is about 2.414 / 1.333, or 1.811.
D3DMATRIX Projection() {
    D3DMATRIX m{};
    float fov = 0.785398f, nearZ = 1.0f, farZ = 3000.0f;
    float s = 1.0f / std::tan(fov / 2);
    m._11 = s / (640.0f / 480.0f);
    m._22 = s;
    m._33 = farZ / (farZ - nearZ);
    m._34 = 1.0f;
    m._43 = -nearZ * farZ / (farZ - nearZ);
    return m;
}

// Maps a camera-space normal's x and y from [-1, 1] into [0, 1] texture space, flipping y.
// Translation sits in the fourth row, as D3D row vectors expect: x = 1 gives u = 1, and y = 1
// gives v = 0.
D3DMATRIX EnvMap() {
    D3DMATRIX m{};
    m._11 = 0.5f;
    m._22 = -0.5f;
    m._33 = 1.0f;
    m._41 = 0.5f;
    m._42 = 0.5f;
    m._44 = 1.0f;
    return m;
}

// Layer l at depth 300 - 100 l, back to front, each 1.3 times the visible extent; a wave on z.
void WriteVertices(Vertex* v, float time) {
    for (int l = 0; l < kLayers; l++) {
        float depth = 300.0f - 100.0f * l;
        // Half the visible height at this depth is depth * tan(fov / 2), so 1.3 overscans the
        // screen. At depth 300, halfH is about 161.5 and halfW about 215.4.
        float halfH = depth * std::tan(0.785398f / 2) * 1.3f, halfW = halfH * 640.0f / 480.0f;
        for (int r = 0; r <= kRows; r++)
            for (int c = 0; c <= kColumns; c++) {
                float fx = static_cast<float>(c) / kColumns, fy = static_cast<float>(r) / kRows;
                // Time shifts the phase of both waves, so every frame rewrites positions and
                // normals, not just their first upload.
                float a = fx * 12.0f + time, b = fy * 9.0f + 0.7f * time;
                float wave = 6.0f * std::sin(a) * std::cos(b);
                float dzdx = 6.0f * std::cos(a) * std::cos(b) * 12.0f / (2 * halfW);
                float dzdy = -6.0f * std::sin(a) * std::sin(b) * 9.0f / (2 * halfH);
                // The normal (-dzdx, -dzdy, -1), normalised, points toward negative z, that is
                // toward the camera at the origin.
                float len = std::sqrt(dzdx * dzdx + dzdy * dzdy + 1.0f);
                // Vertices are packed layer by layer and then row by row. Layer 1, row 2, column 5
                // lands at 6929 + 338 + 5 = 7272.
                Vertex& out = v[l * kVerticesPerLayer + r * (kColumns + 1) + c];
                // Set 0 tiles the first texture four times across the layer. Set 1 stays zero
                // because stage 1 takes its coordinates from camera-space normals instead.
                out = {(fx * 2 - 1) * halfW, (1 - fy * 2) * halfH, depth + wave, -dzdx / len, -dzdy / len,
                       -1.0f / len, 0xFFFFFFFF, fx * 4, fy * 4, 0, 0};
            }
    }
}

// Each row becomes its own strip, alternating the upper and lower vertex of each column: row 0
// gives 0, 169, 1, 170 and so on. Indices count from the start of a layer, so the largest is 6928
// and fits in 16 bits. The layer offset comes from the base vertex at draw time.
void WriteIndices(WORD* index) {
    for (int r = 0; r < kRows; r++)
        for (int c = 0; c <= kColumns; c++) {
            index[r * kIndicesPerRow + 2 * c] = static_cast<WORD>(r * (kColumns + 1) + c);
            index[r * kIndicesPerRow + 2 * c + 1] = static_cast<WORD>((r + 1) * (kColumns + 1) + c);
        }
}

// The pattern depends on which texture and which mip level it is, so levels and textures differ
// visibly; alpha is always opaque. For which 0, level 0, x 1, y 0: v = 13, giving 0xFF0D01F2.
D3DCOLOR Texel(int which, UINT level, UINT x, UINT y) {
    UINT v = (x * 13 + y * 7 + level * 50 + which * 90) & 0xFF;
    return 0xFF000000u | v << 16 | ((x ^ y) & 0xFF) << 8 | ((255 - v) & 0xFF);
}

bool Setup() {
    // Returns at once when a device already exists, so the platform is configured only once per
    // process.
    if (g_device) return true;
    PlatformConfig config;
    config.video = VideoMode::Headless;
    config.audio = AudioMode::Virtual;
    config.quiet = true;
    PlatformConfigure(config);
    g_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!g_d3d) return false;
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 480;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D32;
    // Immediate presentation keeps Present from waiting for a display interval.
    p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return g_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &g_device) ==
           D3D_OK;
}

// >>layer
void BM_LayerFrame(benchmark::State& state) {
    if (!Setup()) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    IDirect3DDevice8* d = g_device;
    static_cast<GlDevice*>(g_device)->InvalidateGlState();  // the direct path may have run before
    IDirect3DTexture8* textures[2] = {};
    for (int t = 0; t < 2; t++) {
        // A level count of 0 asks for the full chain, nine levels for 256 x 256. BM_DirectFrame
        // hard-codes those nine levels to match.
        d->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t]);
        for (UINT level = 0; level < textures[t]->GetLevelCount(); level++) {
            D3DLOCKED_RECT locked;
            textures[t]->LockRect(level, &locked, nullptr, 0);
            UINT size = 256 >> level;
            for (UINT y = 0; y < size; y++)
                for (UINT x = 0; x < size; x++)
                    reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                        Texel(t, level, x, y);
            textures[t]->UnlockRect(level);
        }
    }
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    // Dynamic and write-only because it is refilled every frame: 20787 * 44 = 914628 bytes.
    d->CreateVertexBuffer(kVertices * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x252, D3DPOOL_DEFAULT, &vb);
    // The indices never change, so they are written once, before timing.
    d->CreateIndexBuffer(kIndices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib);
    BYTE* data;
    ib->Lock(0, 0, &data, 0);
    WriteIndices(reinterpret_cast<WORD*>(data));
    ib->Unlock();
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {1, 1, 1, 1};
    light.Ambient = {1, 1, 1, 1};
    // The direction the light travels. BM_DirectFrame passes its negation, normalised, as
    // uLightDir.
    light.Direction = {0.2f, -0.3f, 0.93f};
    // Specular and emissive stay zero, matching the zero uniforms in the direct path.
    D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 0.9f, 1};
    material.Ambient = {0.12f, 0.12f, 0.12f, 1};
    D3DMATRIX world, view, proj = Projection(), env = EnvMap();
    Identity(world);
    Identity(view);
    float time = 0.0f;
    // Every state is set again each frame, so each timed frame pays the same state-setting cost.
    auto frame = [&] {
        d->BeginScene();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        d->SetLight(0, &light);
        d->LightEnable(0, TRUE);
        d->SetMaterial(&material);
        d->SetTexture(0, textures[0]);
        d->SetTexture(1, textures[1]);
        d->SetVertexShader(0x252);
        d->SetTransform(D3DTS_WORLD, &world);
        d->SetTransform(D3DTS_VIEW, &view);
        d->SetTransform(D3DTS_PROJECTION, &proj);
        d->SetTransform(D3DTS_TEXTURE1, &env);
        for (int s = 0; s < 2; s++) {
            d->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
            d->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
            d->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
        }
        // Stage 1 generates coordinates from camera-space normals and passes them through the env
        // matrix, keeping two components. MODULATE4X multiplies by four to brighten the product.
        d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
        vb->Lock(0, 0, &data, 0);
        WriteVertices(reinterpret_cast<Vertex*>(data), time);
        vb->Unlock();
        d->SetStreamSource(0, vb, sizeof(Vertex));
        for (int l = 0; l < kLayers; l++) {
            // The base vertex index selects the layer, so one index buffer serves all three.
            d->SetIndices(ib, static_cast<UINT>(l * kVerticesPerLayer));
            // Row r uses vertices r*169 through r*169 + 337 (rows r and r + 1), starting at index
            // r*338. Row 1, for example, spans vertices 169 to 506 from index 338, drawing 336
            // triangles.
            for (int r = 0; r < kRows; r++)
                d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(r * (kColumns + 1)), 2 * (kColumns + 1),
                                        static_cast<UINT>(r * kIndicesPerRow), kTrianglesPerRow);
        }
        // Stage 1 and lighting are turned back off at the end, so the next frame's setup changes
        // these states again instead of setting values already in place.
        d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        d->SetTexture(1, nullptr);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
        gl.Finish();
        time += 0.016f;
    };
    frame();  // builds the program outside the timing
    double cpu = ProcessCpuMs();
    for (auto _ : state) frame();
    // Averages over the timed iterations only; the warm-up frame ran before cpu was sampled.
    state.counters["all_threads_cpu_ms"] = (ProcessCpuMs() - cpu) / static_cast<double>(state.iterations());
    // 3 * 40 * 336 = 40320.
    state.counters["triangles"] = kLayers * kRows * kTrianglesPerRow;
    // Unbinds the buffers and texture 0 before releasing them, so the device holds none of them
    // once released.
    d->SetStreamSource(0, nullptr, 0);
    d->SetIndices(nullptr, 0);
    d->SetTexture(0, nullptr);
    vb->Release();
    ib->Release();
    textures[0]->Release();
    textures[1]->Release();
}

// >>direct
void BM_DirectFrame(benchmark::State& state) {
    if (!Setup()) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    // The program the layer generates for this state.
    ProgramKey key;
    // Zeroes every byte, padding included, so only the fields set below are non-zero.
    std::memset(&key, 0, sizeof key);
    key.hasNormal = key.hasDiffuse = 1;
    key.texCount = 2;
    key.lighting = 1;
    key.lightCount = 1;
    key.colorVertex = 1;
    key.diffuseSource = D3DMCS_COLOR1;
    key.specularSource = D3DMCS_COLOR2;
    key.localViewer = 1;
    // Stage 0 modulates the texture with the current colour, and stage 1 uses MODULATE4X, as in
    // the layer's frame.
    key.stage[0] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 1, 0, 0, 0};
    key.stage[1] = {D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, 1, 0, 1, 2};
    GLuint program = BuildGlProgram(key);
    // BuildGlProgram returning 0 means the program failed to build, so the benchmark skips.
    if (!program) {
        state.SkipWithError("program does not build");
        return;
    }
    GLuint vao, vbo, ibo, fbo, colour, depth, textures[2], samplers[2];
    gl.GenVertexArrays(1, &vao);
    gl.BindVertexArray(vao);
    gl.GenBuffers(1, &vbo);
    gl.GenBuffers(1, &ibo);
    // CPU-side copy of the vertices, rewritten and uploaded each frame in place of the layer's
    // locked dynamic buffer.
    std::vector<Vertex> vertices(kVertices);
    std::vector<WORD> indices(kIndices);
    WriteIndices(indices.data());
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, kIndices * 2, indices.data(), GL_STATIC_DRAW);
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    // Only allocates storage here; the data arrives with each frame's BufferData.
    gl.BufferData(GL_ARRAY_BUFFER, kVertices * sizeof(Vertex), nullptr, GL_DYNAMIC_DRAW);
    size_t offset = 0;
    // Each call takes the running offset and advances it, so the calls must follow the field order
    // of Vertex. Positions land at 0, normals at 12, colour at 24, and the two coordinate sets at
    // 28 and 36.
    auto attribute = [&](GLuint location, GLint size, GLenum type, GLboolean normalized, size_t bytes) {
        gl.EnableVertexAttribArray(location);
        gl.VertexAttribPointer(location, size, type, normalized, sizeof(Vertex), reinterpret_cast<const void*>(offset));
        offset += bytes;
    };
    attribute(0, 3, GL_FLOAT, GL_FALSE, 12);
    attribute(1, 3, GL_FLOAT, GL_FALSE, 12);
    // A size of GL_BGRA with normalised bytes reads D3DCOLOR's byte order directly as RGBA.
    attribute(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
    gl.DisableVertexAttribArray(3);
    // The vertex carries no second colour, so location 3 reads a constant zero.
    gl.VertexAttrib4f(3, 0, 0, 0, 0);
    attribute(4, 2, GL_FLOAT, GL_FALSE, 8);
    attribute(5, 2, GL_FLOAT, GL_FALSE, 8);
    gl.GenTextures(2, textures);
    gl.GenSamplers(2, samplers);
    std::vector<D3DCOLOR> texels(256 * 256);
    for (int t = 0; t < 2; t++) {
        gl.ActiveTexture(GL_TEXTURE0 + t);
        gl.BindTexture(GL_TEXTURE_2D, textures[t]);
        // Nine levels, from 256 down to 1, the same data the layer's chain receives.
        for (UINT level = 0; level < 9; level++) {
            UINT size = 256 >> level;
            for (UINT y = 0; y < size; y++)
                for (UINT x = 0; x < size; x++) texels[y * size + x] = Texel(t, level, x, y);
            gl.TexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, static_cast<GLsizei>(size),
                          static_cast<GLsizei>(size), 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        }
        // Caps the chain at level 8, the last one uploaded, so the texture is complete for
        // mipmapped sampling.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 8);
        gl.SamplerParameteri(samplers[t], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.SamplerParameteri(samplers[t], GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        // Samplers bound to units 0 and 1 supply the trilinear filtering that the layer's stage
        // states request.
        gl.BindSampler(static_cast<GLuint>(t), samplers[t]);
    }
    gl.GenTextures(1, &colour);
    gl.BindTexture(GL_TEXTURE_2D, colour);
    // Renders into an offscreen 640 x 480 colour texture with a 32-bit depth buffer, matching the
    // layer's back buffer and D32 depth.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 640, 480, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    gl.GenRenderbuffers(1, &depth);
    gl.BindRenderbuffer(GL_RENDERBUFFER, depth);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32, 640, 480);
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, textures[0]);
    // The context is shared with the layer's device, which may have left scissor, depth range or
    // colour mask changed.
    gl.Disable(GL_SCISSOR_TEST);
    gl.DepthRange(0.0, 1.0);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    gl.UseProgram(program);
    gl.Uniform1i(gl.GetUniformLocation(program, "uTex0"), 0);
    gl.Uniform1i(gl.GetUniformLocation(program, "uTex1"), 1);
    D3DMATRIX id, proj = Projection(), env = EnvMap();
    Identity(id);
    // An identity normal matrix is correct only because world and view are both identity.
    float normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float lightDir[3] = {-0.2f, 0.3f, -0.93f};
    float len = std::sqrt(lightDir[0] * lightDir[0] + lightDir[1] * lightDir[1] + lightDir[2] * lightDir[2]);
    for (float& c : lightDir) c /= len;
    float white[4] = {1, 1, 1, 1}, matDiffuse[4] = {1, 1, 0.9f, 1}, matAmbient[4] = {0.12f, 0.12f, 0.12f, 1},
          zero[4] = {0, 0, 0, 0};
    // Uploaded as one array of two: identity for stage 0 and the env matrix for stage 1.
    D3DMATRIX texMatrices[2] = {id, env};
    // Looked up once before timing, so the loop pays only for the uploads.
    const GLint uWorldView = gl.GetUniformLocation(program, "uWorldView"), uProj = gl.GetUniformLocation(program, "uProj"), uNormalMatrix = gl.GetUniformLocation(program, "uNormalMatrix"), uViewport = gl.GetUniformLocation(program, "uViewport"), uTexMatrix = gl.GetUniformLocation(program, "uTexMatrix"), uLightDir = gl.GetUniformLocation(program, "uLightDir"), uLightDiffuse = gl.GetUniformLocation(program, "uLightDiffuse"), uLightSpecular = gl.GetUniformLocation(program, "uLightSpecular"), uLightAmbient = gl.GetUniformLocation(program, "uLightAmbient"), uMatDiffuse = gl.GetUniformLocation(program, "uMatDiffuse"), uMatAmbient = gl.GetUniformLocation(program, "uMatAmbient"), uMatSpecular = gl.GetUniformLocation(program, "uMatSpecular"), uMatEmissive = gl.GetUniformLocation(program, "uMatEmissive"), uAmbient = gl.GetUniformLocation(program, "uAmbient");
    float time = 0.0f;
    double cpu = ProcessCpuMs();
    for (auto _ : state) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.Viewport(0, 0, 640, 480);
        gl.ClearColor(0, 0, 0, 0);
        gl.ClearDepth(1.0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LEQUAL);
        gl.DepthMask(GL_TRUE);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_BLEND);
        gl.UseProgram(program);
        gl.UniformMatrix4fv(uWorldView, 1, GL_FALSE, &id.m[0][0]);
        gl.UniformMatrix4fv(uProj, 1, GL_FALSE, &proj.m[0][0]);
        gl.UniformMatrix3fv(uNormalMatrix, 1, GL_FALSE, normal);
        gl.Uniform4f(uViewport, 0, 0, 640, 480);
        gl.UniformMatrix4fv(uTexMatrix, 2, GL_FALSE, &texMatrices[0].m[0][0]);
        gl.Uniform3fv(uLightDir, 1, lightDir);
        gl.Uniform4fv(uLightDiffuse, 1, white);
        gl.Uniform4fv(uLightSpecular, 1, white);
        gl.Uniform4fv(uLightAmbient, 1, white);
        gl.Uniform4fv(uMatDiffuse, 1, matDiffuse);
        gl.Uniform4fv(uMatAmbient, 1, matAmbient);
        gl.Uniform4fv(uMatSpecular, 1, zero);
        gl.Uniform4fv(uMatEmissive, 1, zero);
        gl.Uniform4fv(uAmbient, 1, zero);
        for (int t = 0; t < 2; t++) {
            gl.ActiveTexture(GL_TEXTURE0 + t);
            gl.BindTexture(GL_TEXTURE_2D, textures[t]);
        }
        WriteVertices(vertices.data(), time);
        gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
        // Re-specifies the whole buffer each frame with fresh data, the direct counterpart of the
        // layer's lock and unlock.
        gl.BufferData(GL_ARRAY_BUFFER, kVertices * sizeof(Vertex), vertices.data(), GL_DYNAMIC_DRAW);
        for (int l = 0; l < kLayers; l++)
            for (int r = 0; r < kRows; r++)
                gl.DrawElementsBaseVertex(GL_TRIANGLE_STRIP, kIndicesPerRow, GL_UNSIGNED_SHORT,
                                          reinterpret_cast<const void*>(static_cast<size_t>(r * kIndicesPerRow) * 2),
                                          l * kVerticesPerLayer);
        gl.Finish();
        time += 0.016f;
    }
    // There is no warm-up frame here; the program was built before cpu was sampled.
    state.counters["all_threads_cpu_ms"] = (ProcessCpuMs() - cpu) / static_cast<double>(state.iterations());
    state.counters["triangles"] = kLayers * kRows * kTrianglesPerRow;
    // Returns to the default framebuffer before deleting fbo, so later rendering does not target a
    // deleted object.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &fbo);
    gl.DeleteTextures(1, &colour);
    gl.DeleteRenderbuffers(1, &depth);
    gl.DeleteTextures(2, textures);
    gl.DeleteSamplers(2, samplers);
    gl.DeleteBuffers(1, &vbo);
    gl.DeleteBuffers(1, &ibo);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteProgram(program);
}

}  // namespace

// Compare with repetitions interleaved, since the machine is shared:
//   bench_d3d_frame --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true
BENCHMARK(BM_LayerFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DirectFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
