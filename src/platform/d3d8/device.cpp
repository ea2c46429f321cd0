// The IDirect3DDevice8 stand-in over OpenGL 3.3 core.
//
// Set* calls only record Direct3D state (with Direct3D's defaults) and mark what changed; a draw
// turns the changes into GL calls: the program for the current fixed-function key, the uniform
// groups whose version moved on, textures and samplers, blend, depth and cull state, the vertex
// layout. Nothing is allocated per frame once every program has been built: DrawPrimitiveUP streams
// through one persistent buffer, Present reads back into a buffer allocated at creation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d8/gl.h"
#include "platform/d3d8/internal.h"
#include "platform/platform.h"

namespace {

// Turns Direct3D 8 device calls into OpenGL state and draws, and keeps the pending work between
// draws in three kinds of marks. keyDirty_ means the fixed-function key must be recomputed,
// fixedDirty_ means depth, blend, face, fill and viewport must be reapplied, and samplerDirty_
// means a stage's sampler must be rewritten. Uniform groups use counters instead: each setter
// bumps version_[group], and each GlProgram records in seen[] the version it last uploaded, so
// switching programs uploads only what that program has not yet seen. The GL state that matters is
// mirrored in gls_ so redundant binds and enables are skipped, and code that changes GL outside
// that path must bring gls_ back in line. Every draw runs PrepareDraw before its vertex input is
// bound, and every target is stored scale_ times larger than its Direct3D size.
constexpr size_t kUpBufferSize = 1 << 20;  // DrawPrimitiveUP stream, bytes

// Reinterprets a float's bits as a DWORD, the way float render states such as point sizes are
// stored in rs_; BitsFloat reads them back.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

float BitsFloat(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

// Zeroes all sixteen entries and then sets the diagonal, which gives the identity that ResetStates
// uses for every transform.
void Identity(D3DMATRIX& m) {
    std::memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1.0f;
}

// Direct3D product: r = a * b (row vectors).
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // Row i of a dotted with column j of b; with row vectors, Multiply(world, view)
            // applies world first.
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

// The normal matrix of a Direct3D world-view matrix: transpose(inverse(upper 3x3)), row-major,
// so that a row-vector normal times it gives the camera-space normal.
void NormalMatrix(const D3DMATRIX& m, float out[9]) {
    // Names the upper 3x3 entries a..i row by row; the fourth row holds the translation, which
    // normals ignore because they are directions.
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32,
                i = m._33;
    // Cofactors of each entry, with the sign for its position already folded in (B, D, F and H are
    // negated).
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    // Determinant by expansion along the first row. Example: for a uniform scale of 2, det = 8 and
    // each diagonal cofactor is 4, so the diagonal of out is 0.5.
    float det = a * A + b * B + c * C;
    // A singular matrix gives s = 0, and so an all-zero normal matrix instead of a division by
    // zero.
    float s = det != 0.0f ? 1.0f / det : 0.0f;
    // inverse = adjugate / det, adjugate = transpose of the cofactors; the transpose of the inverse
    // is then the cofactor matrix itself over det.
    out[0] = A * s; out[1] = B * s; out[2] = C * s;
    out[3] = D * s; out[4] = E * s; out[5] = F * s;
    out[6] = G * s; out[7] = H * s; out[8] = I * s;
}

// Unpacks a D3DCOLOR (alpha in the top byte, then red, green, blue) into RGBA floats in 0..1.
// Example: 0x80FF0000 gives (1, 0, 0, 128/255).
void ColourToVec4(D3DCOLOR c, float v[4]) {
    v[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    v[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    v[2] = static_cast<float>(c & 0xFF) / 255.0f;
    v[3] = static_cast<float>(c >> 24) / 255.0f;
}

// Maps Direct3D blend factors to GL one for one; any unlisted value becomes GL_ONE.
GLenum BlendFactor(DWORD b) {
    switch (b) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case 11: return GL_SRC_ALPHA_SATURATE;
        default: return GL_ONE;
    }
}

// Unlisted comparison values, ALWAYS among them, become GL_ALWAYS.
GLenum CompareFunc(DWORD f) {
    switch (f) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_LESSEQUAL: return GL_LEQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

// WRAP and any unlisted mode become GL_REPEAT; the MIRRORONCE case is drawn as a clamp to the
// edge.
GLenum AddressMode(DWORD a) {
    switch (a) {
        case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case 5: return GL_CLAMP_TO_EDGE;  // MIRRORONCE
        default: return GL_REPEAT;
    }
}

// Merges Direct3D's separate minification and mip filters into one GL min filter. The mip filter
// chooses the MIPMAP_NEAREST or MIPMAP_LINEAR family, or no mipmapping for NONE and unlisted
// values, and the min filter chooses the first half, with anisotropic counted as linear. Example:
// min LINEAR with mip POINT gives GL_LINEAR_MIPMAP_NEAREST.
GLenum MinFilter(DWORD min, DWORD mip) {
    bool linear = min == D3DTEXF_LINEAR || min == D3DTEXF_ANISOTROPIC;
    if (mip == D3DTEXF_POINT) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip == D3DTEXF_LINEAR || mip == D3DTEXF_ANISOTROPIC)
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    return linear ? GL_LINEAR : GL_NEAREST;
}

// Turns a Direct3D primitive count into the GL mode and the number of vertices that count uses.
// Strips and fans share vertices, so 10 triangles take 12 vertices as a strip and 30 as a list. An
// unknown type returns false and leaves both outputs unset.
bool PrimitiveShape(D3DPRIMITIVETYPE type, UINT count, GLenum* mode, GLsizei* vertices) {
    switch (type) {
        case D3DPT_POINTLIST: *mode = GL_POINTS; *vertices = static_cast<GLsizei>(count); return true;
        case D3DPT_LINELIST: *mode = GL_LINES; *vertices = static_cast<GLsizei>(2 * count); return true;
        case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; *vertices = static_cast<GLsizei>(count + 1); return true;
        case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; *vertices = static_cast<GLsizei>(3 * count); return true;
        case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; *vertices = static_cast<GLsizei>(count + 2); return true;
        case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; *vertices = static_cast<GLsizei>(count + 2); return true;
    }
    return false;
}

// Render states that ComputeKey reads, so changing one of them forces the program key to be
// rebuilt before the next draw.
bool KeyRenderState(DWORD state) {
    switch (state) {
        case D3DRS_SHADEMODE: case D3DRS_LIGHTING: case D3DRS_COLORVERTEX: case D3DRS_LOCALVIEWER:
        case D3DRS_NORMALIZENORMALS: case D3DRS_DIFFUSEMATERIALSOURCE: case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE: case D3DRS_EMISSIVEMATERIALSOURCE: case D3DRS_SPECULARENABLE:
        case D3DRS_POINTSPRITEENABLE: case D3DRS_POINTSCALEENABLE: case D3DRS_ALPHATESTENABLE:
        case D3DRS_ALPHAFUNC:
            return true;
    }
    return false;
}

// Render states that ApplyFixedState turns into plain GL state, so changing one of them sets only
// fixedDirty_.
bool FixedRenderState(DWORD state) {
    switch (state) {
        case D3DRS_ZENABLE: case D3DRS_ZWRITEENABLE: case D3DRS_ZFUNC: case D3DRS_ALPHABLENDENABLE:
        case D3DRS_SRCBLEND: case D3DRS_DESTBLEND: case D3DRS_CULLMODE: case D3DRS_FILLMODE:
            return true;
    }
    return false;
}

}  // namespace

// >>lifetime
GlDevice::GlDevice(GlDirect3D* owner, const D3DPRESENT_PARAMETERS& parameters, float maxPointSize)
    : owner_(owner), params_(parameters), maxPointSize_(maxPointSize) {}

// Creates the GL objects the device keeps for its whole life, then the back-buffer texture and the
// optional depth surface, then sets GL to Direct3D's defaults. Returns false when the back-buffer
// format has no GL mapping, when the depth surface cannot be made, or when the framebuffer is
// incomplete.
bool GlDevice::Init() {
    headless_ = PlatformGetConfig().video == VideoMode::Headless;
    // This one VAO stays bound for every layer draw; DrawPicture and InvalidateGlState bind it
    // again after using another.
    gl.GenVertexArrays(1, &vao_);
    gl.BindVertexArray(vao_);
    gl.GenFramebuffers(1, &fbo_);
    gl.GenFramebuffers(1, &readFbo_);
    gl.GenBuffers(1, &upBuffer_);
    // The stream for DrawPrimitiveUP is allocated once with no data, and gls_ records it as bound
    // so the first streamed draw does not bind it again.
    gl.BindBuffer(GL_ARRAY_BUFFER, upBuffer_);
    gl.BufferData(GL_ARRAY_BUFFER, kUpBufferSize, nullptr, GL_STREAM_DRAW);
    gls_.arrayBuffer = upBuffer_;
    upSize_ = kUpBufferSize;
    // One sampler object per blend stage, bound to the texture unit of the same number, so
    // ApplyTextures only edits parameters and never rebinds.
    gl.GenSamplers(kBlendStages, samplers_);
    for (int s = 0; s < kBlendStages; s++) gl.BindSampler(static_cast<GLuint>(s), samplers_[s]);

    // The back buffer: a colour texture like any render target.
    const GlFormat* fmt = FindGlFormat(params_.BackBufferFormat);
    if (!fmt) return false;
    int screenWidth = 0, screenHeight = 0;
    PlatformDrawableSize(&screenWidth, &screenHeight);
    const PlatformConfig& config = PlatformGetConfig();
    // scale_ is the whole-number factor K by which the back buffer and every later render target
    // and depth surface are enlarged. It depends on the configured scale, fullscreen, the GL
    // renderer name, the window and back-buffer sizes and the largest texture size.
    scale_ = static_cast<UINT>(ChooseRenderScale(
        config.renderScale, config.video == VideoMode::Fullscreen,
        reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)), screenWidth, screenHeight,
        static_cast<int>(params_.BackBufferWidth), static_cast<int>(params_.BackBufferHeight),
        owner_->maxTextureSize));
    backBuffer_ = new GlSurface;
    backBuffer_->kind = SurfaceKind::BackBuffer;
    backBuffer_->width = params_.BackBufferWidth;
    backBuffer_->height = params_.BackBufferHeight;
    backBuffer_->scale = scale_;
    backBuffer_->format = params_.BackBufferFormat;
    backBuffer_->usage = D3DUSAGE_RENDERTARGET;
    backBuffer_->pool = D3DPOOL_DEFAULT;
    gl.GenTextures(1, &backBuffer_->name);
    // The upload uses unit 7 rather than the low units that hold the blend stages' textures.
    gl.ActiveTexture(GL_TEXTURE0 + 7);
    gl.BindTexture(GL_TEXTURE_2D, backBuffer_->name);
    gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(fmt->internalFormat),
                  static_cast<GLsizei>(backBuffer_->width * scale_), static_cast<GLsizei>(backBuffer_->height * scale_),
                  0, fmt->dataFormat, fmt->dataType, nullptr);
    // Level 0 alone makes the texture complete, so it can be sampled without mipmaps.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Formats that store no alpha read alpha as 1 when sampled.
    if (fmt->alphaOne) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    // target_ holds a reference of its own besides the one backBuffer_ owns, because
    // SetRenderTarget releases target_ when it is replaced.
    target_ = backBuffer_;
    target_->AddRef();

    if (params_.EnableAutoDepthStencil) {
        IDirect3DSurface8* depth = nullptr;
        // scale_ is already set at this point, so the automatic depth surface gets the same
        // enlarged size as the back buffer.
        if (FAILED(CreateDepthStencilSurface(params_.BackBufferWidth, params_.BackBufferHeight,
                                             params_.AutoDepthStencilFormat, D3DMULTISAMPLE_NONE, &depth)))
            return false;
        // autoDepth_ keeps the automatic surface alive while depth_ may be swapped out by
        // SetRenderTarget, so each of them holds its own reference.
        autoDepth_ = static_cast<GlSurface*>(depth);
        depth_ = autoDepth_;
        depth_->AddRef();
    }
    BindTarget();
    // The framebuffer is checked here once with the back buffer; CreateTexture checks each later
    // render target when it is created.
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    // GL defaults that differ from Direct3D's, set once.
    gl.Disable(GL_DITHER);
    gl.Disable(GL_FRAMEBUFFER_SRGB);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
    gl.FrontFace(GL_CCW);
    gl.DepthFunc(GL_LESS);
    gl.DepthMask(GL_TRUE);
    gl.BlendFunc(GL_ONE, GL_ZERO);
    // Flat shading takes the colour of each primitive's first vertex, as Direct3D does.
    gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Readbacks in ReadSurface and Present write tightly packed rows.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    if (scale_ > 1) {
        // Direct3D's lines are one pixel wide: K pixels of the scaled targets, where GL has them.
        GLfloat widths[2] = {1.0f, 1.0f};
        // widths keeps its values of 1 if the query returns nothing, and the line width is raised
        // only when the reported maximum reaches K.
        gl.GetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, widths);
        if (widths[1] >= static_cast<float>(scale_)) gl.LineWidth(static_cast<float>(scale_));
        // Draining the errors here keeps a stale error from being read as a failure by a later
        // GetError check, such as the one in CreateDepthStencilSurface.
        while (gl.GetError() != GL_NO_ERROR) {
        }  // a context without wide lines keeps them one pixel wide
    }

    if (headless_)
        frame_.assign(static_cast<size_t>(backBuffer_->width) * backBuffer_->height * scale_ * scale_ * 4, 0);
    // ResetStates sizes the viewport from target_, so it has to run after the target is set.
    ResetStates();
    return true;
}

// Releases every reference the device holds before it deletes its own GL objects; autoDepth_ and
// backBuffer_ each hold a reference besides those of depth_ and target_.
GlDevice::~GlDevice() {
    for (auto*& t : textures_)
        if (t) {
            t->Release();
            t = nullptr;
        }
    if (stream_) stream_->Release();
    if (indices_) indices_->Release();
    if (target_) target_->Release();
    if (depth_) depth_->Release();
    if (autoDepth_) autoDepth_->Release();
    if (backBuffer_) backBuffer_->Release();
    // programs_ owns the GlProgram objects through unique_ptr, so only their GL names are deleted
    // here.
    for (auto& p : programs_) gl.DeleteProgram(p->name);
    gl.UseProgram(0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (fbo_) gl.DeleteFramebuffers(1, &fbo_);
    if (readFbo_) gl.DeleteFramebuffers(1, &readFbo_);
    if (upBuffer_) gl.DeleteBuffers(1, &upBuffer_);
    if (vao_) gl.DeleteVertexArrays(1, &vao_);
    // Init generates all the samplers in one call, so a non-zero first name stands for the whole
    // set.
    if (samplers_[0]) gl.DeleteSamplers(kBlendStages, samplers_);
    if (presentProgram_) gl.DeleteProgram(presentProgram_);
    if (presentVao_) gl.DeleteVertexArrays(1, &presentVao_);
    if (presentSampler_) gl.DeleteSamplers(1, &presentSampler_);
    // The owner is told last, once every resource of this device has been released.
    owner_->DeviceGone(this);
}

// Clears every gls_ record of a buffer name about to be deleted, so that a new buffer that
// receives the same name from GL is not taken as already bound.
void GlDevice::ForgetBuffer(GLuint name) {
    if (gls_.arrayBuffer == name) gls_.arrayBuffer = 0;
    if (gls_.elementBuffer == name) gls_.elementBuffer = 0;
    if (gls_.inputBuffer == name) gls_.inputBuffer = 0;
}

// Same as ForgetBuffer for the texture units recorded in gls_.
void GlDevice::ForgetTexture(GLuint name) {
    for (GLuint& t : gls_.texture)
        if (t == name) t = 0;
}

// Sets GL bindings and capabilities to fixed values and forgets gls_, program_ and every program's
// seen versions. The next draw then binds its program again, reapplies the fixed state, rewrites
// every sampler and uploads the uniform groups again.
void GlDevice::InvalidateGlState() {
    gls_ = {};
    gl.BindVertexArray(vao_);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl.UseProgram(0);
    for (int s = 0; s < kBlendStages; s++) {
        gl.BindSampler(static_cast<GLuint>(s), samplers_[s]);
        gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s));
        gl.BindTexture(GL_TEXTURE_2D, 0);
        samplerDirty_[s] = true;
    }
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_SCISSOR_TEST);
    gl.BlendFunc(GL_ONE, GL_ZERO);
    gl.DepthFunc(GL_LESS);
    gl.DepthMask(GL_TRUE);
    gl.FrontFace(GL_CCW);
    gl.CullFace(GL_BACK);
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    BindTarget();
    program_ = nullptr;
    fixedDirty_ = true;
    // Zeroing seen marks each group as stale for every cached program.
    for (auto& p : programs_)
        for (auto& seen : p->seen) seen = 0;
}

// Deletes the device when the last reference goes; the count is held in a local, so it can still
// be returned after deletion.
ULONG GlDevice::Release() {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

// Fills rs_, tss_ and every transform with Direct3D's defaults, then sets every dirty mark and
// bumps every uniform group's version so that the next draw applies all of it.
void GlDevice::ResetStates() {
    std::memset(rs_, 0, sizeof rs_);
    // Depth testing starts on only when the device was created with an automatic depth buffer.
    rs_[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs_[D3DRS_ZWRITEENABLE] = TRUE;
    rs_[D3DRS_LASTPIXEL] = TRUE;
    rs_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs_[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs_[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs_[D3DRS_CLIPPING] = TRUE;
    rs_[D3DRS_LIGHTING] = TRUE;
    rs_[D3DRS_COLORVERTEX] = TRUE;
    rs_[D3DRS_LOCALVIEWER] = TRUE;
    rs_[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs_[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs_[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs_[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    // Float states are stored as bit patterns, which the draw code reads back with BitsFloat.
    rs_[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs_[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs_[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    rs_[D3DRS_POINTSCALE_B] = FloatBits(0.0f);
    rs_[D3DRS_POINTSCALE_C] = FloatBits(0.0f);
    rs_[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    for (int s = 0; s < kMaxStages; s++) {
        DWORD* t = tss_[s];
        std::memset(t, 0, sizeof tss_[s]);
        // By default only stage 0 is active: it modulates the texture by the current colour (the
        // diffuse colour at stage 0) and takes alpha from the texture, while every later stage
        // ends the cascade.
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // By default each stage reads the coordinate set with its own number.
        t[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
        t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        t[D3DTSS_MAXANISOTROPY] = 1;
        t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    }
    Identity(world_);
    Identity(view_);
    Identity(proj_);
    for (auto& m : texMatrix_) Identity(m);
    // The viewport covers the whole current target in Direct3D pixels, unscaled.
    viewport_ = {0, 0, target_->width, target_->height, 0.0f, 1.0f};
    keyDirty_ = fixedDirty_ = true;
    samplerDirty_[0] = samplerDirty_[1] = true;
    for (auto& v : version_) v++;
}

// >>targets
void GlDevice::BindTarget() {
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_->name,
                            static_cast<GLint>(target_->level));
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_ ? depth_->name : 0);
}

HRESULT GlDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                            IDirect3DSurface8** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!IsDepthFormat(format) || multiSample != D3DMULTISAMPLE_NONE || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    // 16-bit formats get a 16-bit depth renderbuffer, D32 gets a 32-bit one, and every other depth
    // format gets packed 24-bit depth with 8-bit stencil.
    GLenum internal = (format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D15S1)
                          ? GL_DEPTH_COMPONENT16
                          : (format == D3DFMT_D32 ? GL_DEPTH_COMPONENT32 : GL_DEPTH24_STENCIL8);
    auto* s = new GlSurface;
    s->kind = SurfaceKind::DepthStencil;
    s->width = width;
    s->height = height;
    s->scale = scale_;
    s->format = format;
    s->usage = D3DUSAGE_DEPTHSTENCIL;
    s->pool = D3DPOOL_DEFAULT;
    gl.GenRenderbuffers(1, &s->name);
    gl.BindRenderbuffer(GL_RENDERBUFFER, s->name);
    // Storage is enlarged by K like the colour targets, so both attachments have the same stored
    // size; 800x600 at K = 2 becomes 1600x1200.
    gl.RenderbufferStorage(GL_RENDERBUFFER, internal, static_cast<GLsizei>(width * scale_),
                           static_cast<GLsizei>(height * scale_));
    // Any pending GL error counts as a failed allocation: the new surface is released and out of
    // video memory is reported.
    if (gl.GetError() != GL_NO_ERROR) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *surface = s;
    return D3D_OK;
}

HRESULT GlDevice::SetRenderTarget(IDirect3DSurface8* color, IDirect3DSurface8* depth) {
    // A null colour keeps the current target but still replaces the depth surface, and a null
    // depth detaches depth.
    auto* newTarget = color ? static_cast<GlSurface*>(color) : target_;
    auto* newDepth = static_cast<GlSurface*>(depth);
    bool colourOk = newTarget->kind == SurfaceKind::BackBuffer ||
                    (newTarget->kind == SurfaceKind::TextureLevel && (newTarget->usage & D3DUSAGE_RENDERTARGET));
    if (!colourOk) return D3DERR_INVALIDCALL;
    // The depth surface must be at least as large as the colour target in Direct3D pixels.
    if (newDepth && (newDepth->kind != SurfaceKind::DepthStencil || newDepth->width < newTarget->width ||
                     newDepth->height < newTarget->height))
        return D3DERR_INVALIDCALL;
    // The new references are taken before the old ones are dropped, so setting the same surface
    // again cannot free it in between.
    newTarget->AddRef();
    if (newDepth) newDepth->AddRef();
    target_->Release();
    if (depth_) depth_->Release();
    target_ = newTarget;
    depth_ = newDepth;
    BindTarget();
    // As in Direct3D, a new target resets the viewport to cover it, which forces a viewport upload
    // and a GL viewport update on the next draw.
    viewport_ = {0, 0, target_->width, target_->height, 0.0f, 1.0f};
    version_[kGroupViewport]++;
    fixedDirty_ = true;
    return D3D_OK;
}

HRESULT GlDevice::GetRenderTarget(IDirect3DSurface8** color) {
    if (!color) return D3DERR_INVALIDCALL;
    // The caller receives an added reference and must release it.
    target_->AddRef();
    *color = target_;
    return D3D_OK;
}

HRESULT GlDevice::GetDepthStencilSurface(IDirect3DSurface8** depth) {
    if (!depth) return D3DERR_INVALIDCALL;
    *depth = depth_;
    if (!depth_) return D3DERR_NOTAVAILABLE;
    depth_->AddRef();
    return D3D_OK;
}

HRESULT GlDevice::SetViewport(const D3DVIEWPORT8* v) {
    if (!v) return D3DERR_INVALIDCALL;
    // Rejects empty viewports and viewports that reach past the target. The size checks subtract
    // from the target size instead of adding to X and Y, and they run only after X and Y are known
    // to fit, so large values cannot wrap around. Example: on a 640-wide target, X = 600 with
    // Width = 40 passes and Width = 41 fails.
    if (v->Width == 0 || v->Height == 0 || v->X > target_->width || v->Y > target_->height ||
        v->Width > target_->width - v->X || v->Height > target_->height - v->Y)
        return D3DERR_INVALIDCALL;
    viewport_ = *v;
    version_[kGroupViewport]++;
    fixedDirty_ = true;
    return D3D_OK;
}

HRESULT GlDevice::GetViewport(D3DVIEWPORT8* v) {
    if (!v) return D3DERR_INVALIDCALL;
    *v = viewport_;
    return D3D_OK;
}

// >>scene
HRESULT GlDevice::BeginScene() {
    // A second BeginScene without an EndScene fails.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    // A fast-forwarded frame: every call runs as usual, but no primitive (and no clear) reaches a
    // pixel. Render targets are drawn before they are sampled in every frame, so the first frame
    // drawn afterwards is the same as in a run that drew them all.
    if (PlatformSkipFrame()) {
        // skipping_ lasts until Present turns discard off again, so every draw and clear in
        // between is dropped by GL.
        skipping_ = true;
        gl.Enable(GL_RASTERIZER_DISCARD);
    }
    return D3D_OK;
}

HRESULT GlDevice::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT GlDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    (void)stencil;
    // A depth clear with no depth surface fails before any GL call is made.
    if ((flags & D3DCLEAR_ZBUFFER) && !depth_) return D3DERR_INVALIDCALL;
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        ColourToVec4(color, c);
        gl.ClearColor(c[0], c[1], c[2], c[3]);
        // Colour writes are switched on so that the clear reaches all four channels.
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        // A depth clear has to write depth even while Z writes are off, so the mask is raised here
        // and lowered again afterwards to match what gls_ records.
        gl.ClearDepth(std::clamp(z, 0.0f, 1.0f));
        if (!gls_.depthMask) gl.DepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (!bits) return D3D_OK;
    // Only the viewport is cleared; rectangles are clipped to it.
    LONG vx0 = static_cast<LONG>(viewport_.X), vy0 = static_cast<LONG>(viewport_.Y);
    LONG vx1 = vx0 + static_cast<LONG>(viewport_.Width), vy1 = vy0 + static_cast<LONG>(viewport_.Height);
    gl.Enable(GL_SCISSOR_TEST);
    // With no rectangles, one pass clears the whole viewport; with rectangles, each one is clipped
    // to the viewport and empty results are skipped. Example: viewport (0, 0, 640, 480) and
    // rectangle (600, 400, 700, 500) clear (600, 400)-(640, 480).
    DWORD n = rects ? count : 1;
    for (DWORD i = 0; i < n; i++) {
        LONG x0 = vx0, y0 = vy0, x1 = vx1, y1 = vy1;
        if (rects) {
            x0 = std::max(x0, rects[i].x1);
            y0 = std::max(y0, rects[i].y1);
            x1 = std::min(x1, rects[i].x2);
            y1 = std::min(y1, rects[i].y2);
        }
        if (x1 <= x0 || y1 <= y0) continue;
        // Targets are stored top row first (GL y = Direct3D y) and render-scale times larger.
        const LONG k = static_cast<LONG>(target_->scale);
        // Example at K = 2: a 40x80 area at (600, 400) becomes a scissor at (1200, 800) sized
        // 80x160.
        gl.Scissor(x0 * k, y0 * k, (x1 - x0) * k, (y1 - y0) * k);
        gl.Clear(bits);
    }
    gl.Disable(GL_SCISSOR_TEST);
    if ((flags & D3DCLEAR_ZBUFFER) && !gls_.depthMask) gl.DepthMask(GL_FALSE);
    return D3D_OK;
}

// Copies a colour surface's whole scaled level into bgra, which must hold width * scale * height *
// scale * 4 bytes. Because targets are stored top row first, the first row read is Direct3D's top
// row. The surface is attached to readFbo_ only for the read, and the read binding then goes back
// to fbo_.
bool GlDevice::ReadSurface(GlSurface* surface, uint8_t* bgra) {
    if (!surface || surface->kind == SurfaceKind::DepthStencil || !bgra) return false;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface->name,
                            static_cast<GLint>(surface->level));
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, static_cast<GLsizei>(surface->width * surface->scale),
                  static_cast<GLsizei>(surface->height * surface->scale), GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    return true;
}

// The back buffer into the window's rectangle (x0, y0, w, h), rows flipped, filtered when scaled:
// a textured quad, which llvmpipe draws several times faster than a scaling blit. False when the
// program cannot be had (the caller blits instead).
bool GlDevice::DrawPicture(int x0, int y0, int w, int h, bool scaled) {
    // The program, its vertex array and its sampler are made on first use and kept until the
    // device is destroyed; the vertex array gets no attributes set up here.
    if (!presentProgram_) {
        presentProgram_ = BuildGlPresentProgram();
        if (!presentProgram_) return false;
        gl.GenVertexArrays(1, &presentVao_);
        gl.GenSamplers(1, &presentSampler_);
        gl.SamplerParameteri(presentSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.SamplerParameteri(presentSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Linear filtering is used only when the picture is resized, so a 1:1 copy keeps exact pixels.
    GLint filter = scaled ? GL_LINEAR : GL_NEAREST;
    gl.SamplerParameteri(presentSampler_, GL_TEXTURE_MIN_FILTER, filter);
    gl.SamplerParameteri(presentSampler_, GL_TEXTURE_MAG_FILTER, filter);
    gl.Viewport(x0, y0, w, h);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl.UseProgram(presentProgram_);
    gl.BindVertexArray(presentVao_);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, backBuffer_->name);
    gl.BindSampler(0, presentSampler_);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Back to the layer's objects; the states it shadows are marked as the draw left them.
    gl.BindVertexArray(vao_);
    gl.BindSampler(0, samplers_[0]);
    // Zeroing the program and unit 0 records forces the next draw to bind them again; blend, depth
    // test and cull are recorded as off, as they were just disabled.
    gls_.program = 0;
    gls_.texture[0] = 0;
    gls_.blend = gls_.depthTest = gls_.cull = false;
    gls_.fillMode = GL_FILL;
    return true;
}

// Ends a frame in one of four ways. A skipped frame turns discard off and tells any frame sink
// without pixels; a windowed run draws the back buffer letterboxed into the window and swaps; a
// headless run with a frame sink reads the pixels back into frame_; any other headless run waits
// for GL to finish. The source and destination rectangles, the window and the dirty region are
// ignored.
HRESULT GlDevice::Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) {
    (void)source;
    (void)dest;
    (void)window;
    (void)dirtyRegion;
    int bw = static_cast<int>(backBuffer_->width * scale_), bh = static_cast<int>(backBuffer_->height * scale_);
    if (skipping_) {
        // Nothing to show or read back; a frame sink still learns that the frame went by.
        gl.Disable(GL_RASTERIZER_DISCARD);
        skipping_ = false;
        if (PlatformHasFrameSink()) PlatformDeliverFrame(nullptr, bw, bh);
    } else if (!headless_) {
        // The whole back buffer to the window, aspect kept, bars black; the source rows are
        // flipped because the window's framebuffer is stored bottom row first.
        int dw = 0, dh = 0;
        PlatformDrawableSize(&dw, &dh);
        if (dw > 0 && dh > 0) {
            int w = dw, h = dh;
            // Compares the two aspect ratios by cross-multiplying in 64 bits: a wider window gets
            // bars on the left and right, a taller one at the top and bottom. Example: a 1920x1080
            // window showing 640x480 gives w = 1080 * 640 / 480 = 1440, h = 1080 and x0 = 240.
            if (static_cast<int64_t>(dw) * bh > static_cast<int64_t>(dh) * bw)
                w = static_cast<int>(static_cast<int64_t>(dh) * bw / bh);
            else
                h = static_cast<int>(static_cast<int64_t>(dw) * bh / bw);
            int x0 = (dw - w) / 2, y0 = (dh - h) / 2;
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // Black bars: only the parts of the window that the picture leaves uncovered.
            const int bars[4][4] = {{0, 0, x0, dh}, {x0 + w, 0, dw - x0 - w, dh}, {x0, 0, w, y0}, {x0, y0 + h, w, dh - y0 - h}};
            gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            gl.Enable(GL_SCISSOR_TEST);
            for (const auto& bar : bars)
                if (bar[2] > 0 && bar[3] > 0) {
                    gl.Scissor(bar[0], bar[1], bar[2], bar[3]);
                    gl.Clear(GL_COLOR_BUFFER_BIT);
                }
            gl.Disable(GL_SCISSOR_TEST);
            // The picture counts as scaled when either axis differs from the stored back-buffer
            // size.
            if (!DrawPicture(x0, y0, w, h, w != bw || h != bh)) {
                gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
                gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->name, 0);
                // The destination y runs from y0 + h down to y0, which turns the rows over during
                // the blit.
                gl.BlitFramebuffer(0, 0, bw, bh, x0, y0 + h, x0 + w, y0, GL_COLOR_BUFFER_BIT,
                                   (w == bw && h == bh) ? GL_NEAREST : GL_LINEAR);
                gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            }
            // Both the read and draw bindings go back to fbo_ for the next frame's drawing.
            gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
            fixedDirty_ = true;  // the GL viewport was borrowed
        }
        PlatformSwapBuffers();
    } else if (PlatformHasFrameSink()) {
        // frame_ is allocated only in headless runs, and only headless runs reach this branch.
        ReadSurface(backBuffer_, frame_.data());
        PlatformDeliverFrame(frame_.data(), bw, bh);
    } else {
        gl.Finish();  // headless: the frame is done when it is presented, as on a screen
    }
    // The frame clock and the notification run for every kind of frame, skipped frames included.
    PlatformClockAdvanceFrame();
    PlatformNotify("present");
    return D3D_OK;
}

// >>state
HRESULT GlDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    // Stores the matrix and bumps the uniform group that uses it. Types other than world, view,
    // projection and the stage matrices below kMaxStages are rejected.
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (state) {
        case D3DTS_WORLD: world_ = *matrix; version_[kGroupTransform]++; return D3D_OK;
        case D3DTS_VIEW:
            view_ = *matrix;
            version_[kGroupTransform]++;
            // ApplyUniforms turns light directions into camera space with the view matrix, so a
            // new view also makes the lights stale.
            version_[kGroupLighting]++;  // lights are uploaded in camera space
            return D3D_OK;
        case D3DTS_PROJECTION: proj_ = *matrix; version_[kGroupTransform]++; return D3D_OK;
        default: break;
    }
    // The stage matrices follow D3DTS_TEXTURE0 in order, so the stage is the offset from it.
    if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kMaxStages) {
        texMatrix_[state - D3DTS_TEXTURE0] = *matrix;
        version_[kGroupTexMatrix]++;
        return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT GlDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (state) {
        case D3DTS_WORLD: *matrix = world_; return D3D_OK;
        case D3DTS_VIEW: *matrix = view_; return D3D_OK;
        case D3DTS_PROJECTION: *matrix = proj_; return D3D_OK;
        default: break;
    }
    if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kMaxStages) {
        *matrix = texMatrix_[state - D3DTS_TEXTURE0];
        return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT GlDevice::SetMaterial(const D3DMATERIAL8* material) {
    if (!material) return D3DERR_INVALIDCALL;
    material_ = *material;
    // Every material field is uploaded again on the next draw of a program with lighting on.
    version_[kGroupLighting]++;
    return D3D_OK;
}

HRESULT GlDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
    // Only a change of light type reaches the key, because ComputeKey counts enabled directional
    // lights; every other change needs only new uniforms.
    if (!light || index >= kMaxLights) return D3DERR_INVALIDCALL;
    bool typeChanged = lights_[index].Type != light->Type;
    lights_[index] = *light;
    version_[kGroupLighting]++;
    if (typeChanged) keyDirty_ = true;
    return D3D_OK;
}

HRESULT GlDevice::LightEnable(DWORD index, BOOL enable) {
    if (index >= kMaxLights) return D3DERR_INVALIDCALL;
    // Only a real on/off change dirties the key and the lighting uniforms, so repeating the same
    // state costs no GL work.
    if (lightOn_[index] != (enable != 0)) {
        lightOn_[index] = enable != 0;
        keyDirty_ = true;
        version_[kGroupLighting]++;
    }
    return D3D_OK;
}

HRESULT GlDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (static_cast<DWORD>(state) >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    // An unchanged value returns early, so redundant calls leave the dirty marks and versions as
    // they are.
    if (rs_[state] == value) return D3D_OK;
    rs_[state] = value;
    if (KeyRenderState(state)) keyDirty_ = true;
    if (FixedRenderState(state)) fixedDirty_ = true;
    // States held in uniforms bump a group version instead of a mark: ambient goes with lighting,
    // the six point states with the point group, and the texture factor and alpha reference with
    // the factor group.
    switch (state) {
        case D3DRS_AMBIENT: version_[kGroupLighting]++; break;
        case D3DRS_POINTSIZE: case D3DRS_POINTSIZE_MIN: case D3DRS_POINTSIZE_MAX: case D3DRS_POINTSCALE_A:
        case D3DRS_POINTSCALE_B: case D3DRS_POINTSCALE_C:
            version_[kGroupPoint]++;
            break;
        case D3DRS_TEXTUREFACTOR: case D3DRS_ALPHAREF: version_[kGroupFactor]++; break;
        default: break;
    }
    return D3D_OK;
}

HRESULT GlDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || static_cast<DWORD>(state) >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    *value = rs_[state];
    return D3D_OK;
}

HRESULT GlDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    if (stage >= kMaxStages) return D3DERR_INVALIDCALL;
    auto* t = static_cast<GlTexture*>(texture);
    // Setting the same texture again changes nothing, so its reference count stays as it is.
    if (textures_[stage] == t) return D3D_OK;
    // The key changes only when a stage gains or loses a texture, since ComputeKey looks only at
    // whether there is one; binding it to GL waits for ApplyTextures.
    if ((textures_[stage] == nullptr) != (t == nullptr)) keyDirty_ = true;
    if (t) t->AddRef();
    if (textures_[stage]) textures_[stage]->Release();
    textures_[stage] = t;
    return D3D_OK;
}

HRESULT GlDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= kMaxStages || static_cast<DWORD>(type) >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    if (tss_[stage][type] == value) return D3D_OK;
    tss_[stage][type] = value;
    // Every stage is stored, but only the blend stages mark anything: combiner and coordinate
    // states go into the key, and addressing and filter states into that stage's sampler.
    if (stage >= kBlendStages) return D3D_OK;
    switch (type) {
        case D3DTSS_COLOROP: case D3DTSS_COLORARG1: case D3DTSS_COLORARG2: case D3DTSS_ALPHAOP:
        case D3DTSS_ALPHAARG1: case D3DTSS_ALPHAARG2: case D3DTSS_TEXCOORDINDEX: case D3DTSS_TEXTURETRANSFORMFLAGS:
            keyDirty_ = true;
            break;
        case D3DTSS_ADDRESSU: case D3DTSS_ADDRESSV: case D3DTSS_MAGFILTER: case D3DTSS_MINFILTER:
        case D3DTSS_MIPFILTER: case D3DTSS_BORDERCOLOR: case D3DTSS_MAXMIPLEVEL: case D3DTSS_MIPMAPLODBIAS:
            samplerDirty_[stage] = true;
            break;
        default: break;
    }
    return D3D_OK;
}

HRESULT GlDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= kMaxStages || static_cast<DWORD>(type) >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    *value = tss_[stage][type];
    return D3D_OK;
}

HRESULT GlDevice::SetVertexShader(DWORD handle) {
    if ((handle & D3DFVF_POSITION_MASK) != D3DFVF_XYZ && (handle & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW)
        return D3DERR_INVALIDCALL;  // only fixed-function FVF codes with a plain position
    // A changed FVF code dirties the key, because the key reads position kind, normal, colours and
    // coordinate count from it.
    if (fvf_ != handle) {
        fvf_ = handle;
        keyDirty_ = true;
    }
    return D3D_OK;
}

HRESULT GlDevice::SetStreamBuffer(GlVertexBuffer* buffer, UINT stride) {
    // The new reference is taken before the old one is dropped, so binding the same buffer again
    // keeps it alive; null unbinds stream 0.
    if (buffer) buffer->AddRef();
    if (stream_) stream_->Release();
    stream_ = buffer;
    streamStride_ = stride;
    return D3D_OK;
}

HRESULT GlDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
    // Only stream 0 exists.
    if (stream != 0) return D3DERR_INVALIDCALL;
    return SetStreamBuffer(static_cast<GlVertexBuffer*>(buffer), stride);
}

HRESULT GlDevice::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) {
    auto* b = static_cast<GlIndexBuffer*>(buffer);
    if (b) b->AddRef();
    if (indices_) indices_->Release();
    indices_ = b;
    // DrawIndexedPrimitive passes this through DrawElementsBaseVertex, so GL adds it to every
    // index read.
    baseVertex_ = baseVertexIndex;
    return D3D_OK;
}

// >>resources
HRESULT GlDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture8** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Render targets are stored render-scale times larger.
    const UINT scale = (usage & D3DUSAGE_RENDERTARGET) ? scale_ : 1;
    // Render targets are limited to the largest GL texture size divided by K, so their stored size
    // still fits. Example: with a maximum of 8192 and K = 3, the largest render-target side is
    // 2730.
    const UINT maxSize = static_cast<UINT>(owner_->maxTextureSize) / scale;
    if (width > maxSize || height > maxSize) return D3DERR_INVALIDCALL;
    GlTexture* t = nullptr;
    HRESULT hr = GlTexture::Create(width, height, levels, usage, format, pool, &t, scale);
    if (FAILED(hr)) return hr;
    if (usage & D3DUSAGE_RENDERTARGET) {
        // Check that GL can render into it: attach it to the read framebuffer for a moment.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name, 0);
        bool complete = gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        // A target GL cannot draw into is released here and reported as unavailable.
        if (!complete) {
            t->Release();
            return D3DERR_NOTAVAILABLE;
        }
    }
    *texture = t;
    return D3D_OK;
}

// A buffer's zeroed CPU copy and its GL storage.
template <class Buffer>
static void CreateBufferStorage(Buffer* b, UINT length, DWORD usage) {
    // bytes is the buffer's CPU copy, zero-filled to length, and the GL buffer starts with the
    // same zeros.
    b->usage = usage;
    b->bytes.assign(length, 0);
    gl.GenBuffers(1, &b->name);
    // Uploading through GL_COPY_WRITE_BUFFER leaves the array and element bindings that gls_
    // records untouched.
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, b->name);
    gl.BufferData(GL_COPY_WRITE_BUFFER, length, b->bytes.data(),
                  (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

HRESULT GlDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer8** buffer) {
    (void)pool;
    if (!buffer || length == 0) return D3DERR_INVALIDCALL;
    auto* b = new GlVertexBuffer;
    b->fvf = fvf;
    CreateBufferStorage(b, length, usage);
    *buffer = b;
    return D3D_OK;
}

HRESULT GlDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer8** buffer) {
    (void)pool;
    // Only the 16-bit and 32-bit index formats are accepted, matching the two GL index types that
    // DrawIndexedPrimitive uses.
    if (!buffer || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
    auto* b = new GlIndexBuffer;
    b->format = format;
    CreateBufferStorage(b, length, usage);
    *buffer = b;
    return D3D_OK;
}

// >>draw
ProgramKey GlDevice::ComputeKey() const {
    ProgramKey k;
    // Keys are compared and looked up with memcmp, so the whole struct, padding and unused fields
    // included, must start as zeros.
    std::memset(&k, 0, sizeof k);
    k.rhw = (fvf_ & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    k.hasNormal = (fvf_ & D3DFVF_NORMAL) != 0;
    k.hasDiffuse = (fvf_ & D3DFVF_DIFFUSE) != 0;
    k.hasSpecular = (fvf_ & D3DFVF_SPECULAR) != 0;
    // At most 8 coordinate sets are counted.
    k.texCount = static_cast<uint8_t>(std::min<DWORD>((fvf_ & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8));
    // Pre-transformed vertices are never lit. With lighting off, the light count and the material
    // fields stay zero, so unlit keys compare equal whatever those states hold.
    k.lighting = rs_[D3DRS_LIGHTING] != 0 && !k.rhw;
    if (k.lighting) {
        for (int i = 0; i < kMaxLights; i++)
            if (lightOn_[i] && lights_[i].Type == D3DLIGHT_DIRECTIONAL) k.lightCount++;
        k.colorVertex = rs_[D3DRS_COLORVERTEX] != 0;
        // Material sources are capped at 2 so that larger values share one key.
        k.diffuseSource = static_cast<uint8_t>(std::min<DWORD>(rs_[D3DRS_DIFFUSEMATERIALSOURCE], 2));
        k.specularSource = static_cast<uint8_t>(std::min<DWORD>(rs_[D3DRS_SPECULARMATERIALSOURCE], 2));
        k.ambientSource = static_cast<uint8_t>(std::min<DWORD>(rs_[D3DRS_AMBIENTMATERIALSOURCE], 2));
        k.emissiveSource = static_cast<uint8_t>(std::min<DWORD>(rs_[D3DRS_EMISSIVEMATERIALSOURCE], 2));
        k.normalizeNormals = rs_[D3DRS_NORMALIZENORMALS] != 0;
    }
    k.localViewer = rs_[D3DRS_LOCALVIEWER] != 0;
    k.specularEnable = rs_[D3DRS_SPECULARENABLE] != 0;
    k.flat = rs_[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    k.alphaTest = rs_[D3DRS_ALPHATESTENABLE] != 0;
    // The alpha function enters the key only while alpha testing is on.
    if (k.alphaTest) k.alphaFunc = static_cast<uint8_t>(std::min<DWORD>(rs_[D3DRS_ALPHAFUNC], 8));
    for (int s = 0; s < kBlendStages; s++) {
        const DWORD* t = tss_[s];
        DWORD op = t[D3DTSS_COLOROP];
        // The cascade ends at the first disabled stage, leaving every later stage key zero.
        if (op == 0 || op == D3DTOP_DISABLE) break;
        bool hasTexture = textures_[s] != nullptr;
        // A stage whose first colour argument is a missing texture ends the cascade.
        if (!hasTexture && (t[D3DTSS_COLORARG1] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) break;
        StageKey& st = k.stage[s];
        auto arg = [hasTexture](DWORD a) {
            // Without a texture a TEXTURE argument reads the diffuse colour.
            if (!hasTexture && (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE) a = (a & ~D3DTA_SELECTMASK) | D3DTA_DIFFUSE;
            // Only the low six bits of each argument are kept in the key.
            return static_cast<uint8_t>(a & 0x3F);
        };
        st.colorOp = static_cast<uint8_t>(std::min<DWORD>(op, 255));
        st.colorArg1 = arg(t[D3DTSS_COLORARG1]);
        st.colorArg2 = arg(t[D3DTSS_COLORARG2]);
        st.alphaOp = static_cast<uint8_t>(std::min<DWORD>(t[D3DTSS_ALPHAOP], 255));
        st.alphaArg1 = arg(t[D3DTSS_ALPHAARG1]);
        st.alphaArg2 = arg(t[D3DTSS_ALPHAARG2]);
        st.hasTexture = hasTexture;
        DWORD tci = t[D3DTSS_TEXCOORDINDEX];
        // The low word of TEXCOORDINDEX chooses the coordinate set, capped at 7, and bits 16-17
        // the generation mode; pre-transformed vertices drop generation and texture transforms.
        // Example: 0x10001 gives set 1 with mode 1.
        st.coordSet = static_cast<uint8_t>(std::min<DWORD>(tci & 0xFFFF, 7));
        st.texGen = k.rhw ? 0 : static_cast<uint8_t>((tci >> 16) & 3);
        st.transformCount = k.rhw ? 0 : static_cast<uint8_t>(t[D3DTSS_TEXTURETRANSFORMFLAGS] & 7);
    }
    return k;
}

// Searches the cache linearly for a byte-equal key; if none matches, it builds a program, records
// its uniform locations and caches it. When building fails it returns null and caches nothing, so
// the same key is tried again on the next draw.
GlProgram* GlDevice::FindProgram(const ProgramKey& key) {
    for (auto& p : programs_)
        if (std::memcmp(&p->key, &key, sizeof key) == 0) return p.get();
    GLuint name = BuildGlProgram(key);
    if (!name) return nullptr;
    auto program = std::make_unique<GlProgram>();
    GlProgram& p = *program;
    p.key = key;
    p.name = name;
#define QV_LOCATION(member) p.member = gl.GetUniformLocation(name, #member)
    QV_LOCATION(uWorldView);
    QV_LOCATION(uProj);
    QV_LOCATION(uNormalMatrix);
    QV_LOCATION(uViewport);
    QV_LOCATION(uTexMatrix);
    QV_LOCATION(uLightDir);
    QV_LOCATION(uLightDiffuse);
    QV_LOCATION(uLightSpecular);
    QV_LOCATION(uLightAmbient);
    QV_LOCATION(uMatDiffuse);
    QV_LOCATION(uMatAmbient);
    QV_LOCATION(uMatSpecular);
    QV_LOCATION(uMatEmissive);
    QV_LOCATION(uMatPower);
    QV_LOCATION(uAmbient);
    QV_LOCATION(uPoint);
    QV_LOCATION(uPointScale);
    QV_LOCATION(uTFactor);
    QV_LOCATION(uAlphaRef);
#undef QV_LOCATION
    // Array uniforms may only be found under their first element's name, so the plain name is
    // tried again with [0]; a location still at -1 means the program has no such uniform.
    if (p.uTexMatrix < 0) p.uTexMatrix = gl.GetUniformLocation(name, "uTexMatrix[0]");
    if (p.uLightDir < 0) p.uLightDir = gl.GetUniformLocation(name, "uLightDir[0]");
    if (p.uLightDiffuse < 0) p.uLightDiffuse = gl.GetUniformLocation(name, "uLightDiffuse[0]");
    if (p.uLightSpecular < 0) p.uLightSpecular = gl.GetUniformLocation(name, "uLightSpecular[0]");
    if (p.uLightAmbient < 0) p.uLightAmbient = gl.GetUniformLocation(name, "uLightAmbient[0]");
    // The new program must be current for its sampler uniforms to be set, and gls_ is updated so
    // that PrepareDraw does not bind it again.
    gl.UseProgram(name);
    gls_.program = name;
    // uTex0 and uTex1 read texture units 0 and 1, where each blend stage's texture and sampler are
    // bound.
    gl.Uniform1i(gl.GetUniformLocation(name, "uTex0"), 0);
    gl.Uniform1i(gl.GetUniformLocation(name, "uTex1"), 1);
    // Programs are held by unique_ptr, so the pointers handed out stay valid when the vector
    // grows.
    programs_.push_back(std::move(program));
    return programs_.back().get();
}

// Uploads each uniform group whose version differs from the one this program last saw. A group the
// program does not use still records the version, so it is not looked at again until the version
// changes.
void GlDevice::ApplyUniforms(GlProgram& p) {
    if (p.seen[kGroupTransform] != version_[kGroupTransform]) {
        p.seen[kGroupTransform] = version_[kGroupTransform];
        D3DMATRIX worldView = Multiply(world_, view_);
        // The row-major Direct3D arrays go to GL without transposing.
        gl.UniformMatrix4fv(p.uWorldView, 1, GL_FALSE, &worldView.m[0][0]);
        gl.UniformMatrix4fv(p.uProj, 1, GL_FALSE, &proj_.m[0][0]);
        // Only programs that declare a normal matrix get one, and the cofactor work is skipped for
        // the rest.
        if (p.uNormalMatrix >= 0) {
            float normal[9];
            NormalMatrix(worldView, normal);
            gl.UniformMatrix3fv(p.uNormalMatrix, 1, GL_FALSE, normal);
        }
    }
    if (p.seen[kGroupLighting] != version_[kGroupLighting]) {
        p.seen[kGroupLighting] = version_[kGroupLighting];
        // Unlit programs skip the upload but still record the version.
        if (p.key.lighting) {
            float dir[kMaxLights * 3] = {}, diffuse[kMaxLights * 4] = {}, specular[kMaxLights * 4] = {},
                  ambient[kMaxLights * 4] = {};
            int n = 0;
            for (int i = 0; i < kMaxLights; i++) {
                // Enabled directional lights are packed in index order into consecutive slots,
                // which matches the count that ComputeKey put into the key.
                if (!lightOn_[i] || lights_[i].Type != D3DLIGHT_DIRECTIONAL) continue;
                const D3DLIGHT8& l = lights_[i];
                // Direction is where the light travels; the shader wants the way to the light, in
                // camera space (w = 0: the view's translation does not apply).
                float d[3];
                for (int j = 0; j < 3; j++)
                    d[j] = l.Direction.x * view_.m[0][j] + l.Direction.y * view_.m[1][j] + l.Direction.z * view_.m[2][j];
                float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // Negating while normalising turns the direction of travel into the direction
                // toward the light, and a zero vector uploads as zero. Example: a light travelling
                // (0, -2, 0) under an identity view becomes (0, 1, 0).
                float s = len > 0.0f ? -1.0f / len : 0.0f;
                for (int j = 0; j < 3; j++) dir[n * 3 + j] = d[j] * s;
                // A D3DCOLORVALUE is four floats r, g, b, a in a row, so each colour is copied as
                // one 16-byte block.
                std::memcpy(&diffuse[n * 4], &l.Diffuse, 16);
                std::memcpy(&specular[n * 4], &l.Specular, 16);
                std::memcpy(&ambient[n * 4], &l.Ambient, 16);
                n++;
            }
            // With no enabled directional light, the light arrays are not sent.
            if (n > 0) {
                gl.Uniform3fv(p.uLightDir, n, dir);
                gl.Uniform4fv(p.uLightDiffuse, n, diffuse);
                gl.Uniform4fv(p.uLightSpecular, n, specular);
                gl.Uniform4fv(p.uLightAmbient, n, ambient);
            }
            gl.Uniform4fv(p.uMatDiffuse, 1, &material_.Diffuse.r);
            gl.Uniform4fv(p.uMatAmbient, 1, &material_.Ambient.r);
            gl.Uniform4fv(p.uMatSpecular, 1, &material_.Specular.r);
            gl.Uniform4fv(p.uMatEmissive, 1, &material_.Emissive.r);
            gl.Uniform1f(p.uMatPower, material_.Power);
            float a[4];
            ColourToVec4(rs_[D3DRS_AMBIENT], a);
            gl.Uniform4fv(p.uAmbient, 1, a);
        }
    }
    if (p.seen[kGroupTexMatrix] != version_[kGroupTexMatrix]) {
        p.seen[kGroupTexMatrix] = version_[kGroupTexMatrix];
        // Two consecutive matrices, those of stages 0 and 1, are sent from texMatrix_.
        if (p.uTexMatrix >= 0) gl.UniformMatrix4fv(p.uTexMatrix, 2, GL_FALSE, &texMatrix_[0].m[0][0]);
    }
    if (p.seen[kGroupViewport] != version_[kGroupViewport]) {
        p.seen[kGroupViewport] = version_[kGroupViewport];
        // The programs work in Direct3D's pixels, K stored pixels each way at render scale K, so
        // transformed geometry, point sizes and the half-pixel offset of transformed vertices scale
        // on their own: a pixel centre of the show is the centre of its K x K block. Pre-transformed
        // vertices put it on the centre of the block's top-left stored pixel instead, with the
        // 1/1024 nudge in stored pixels too: quads on whole pixels then cover whole blocks and copy
        // render targets stored pixel for stored pixel, as they cover pixels and copy at K = 1.
        // Pre-transformed lines, K pixels wide, keep the block's centre. The programs add
        // 0.5 - 1/1024 to pre-transformed x and y and take the viewport's origin away; the origin
        // moves by what must go (exactly 0 at K = 1).
        const float k = static_cast<float>(target_->scale);
        // Example: at K = 2, a pre-transformed draw moves the origin by (0.5 - 1/1024) * 0.5,
        // about 0.2495, and pre-transformed lines by -1/2048; at K = 1 the factor 1 - 1/k is 0.
        const float shift = (tlLines_ ? -1.0f / 1024.0f : 0.5f - 1.0f / 1024.0f) * (1.0f - 1.0f / k);
        gl.Uniform4f(p.uViewport, static_cast<float>(viewport_.X) + shift, static_cast<float>(viewport_.Y) + shift,
                     static_cast<float>(viewport_.Width), static_cast<float>(viewport_.Height));
    }
    if (p.seen[kGroupPoint] != version_[kGroupPoint]) {
        p.seen[kGroupPoint] = version_[kGroupPoint];
        if (p.key.points) {
            // The largest point size is the smaller of the render state and the GL limit passed in
            // at creation.
            float maxSize = std::min(maxPointSize_, BitsFloat(rs_[D3DRS_POINTSIZE_MAX]));
            // uPoint holds the size, the minimum and the maximum in x, y and z.
            gl.Uniform4f(p.uPoint, BitsFloat(rs_[D3DRS_POINTSIZE]), BitsFloat(rs_[D3DRS_POINTSIZE_MIN]), maxSize, 0.0f);
            float scale[3] = {BitsFloat(rs_[D3DRS_POINTSCALE_A]), BitsFloat(rs_[D3DRS_POINTSCALE_B]),
                              BitsFloat(rs_[D3DRS_POINTSCALE_C])};
            gl.Uniform3fv(p.uPointScale, 1, scale);
        }
    }
    if (p.seen[kGroupFactor] != version_[kGroupFactor]) {
        p.seen[kGroupFactor] = version_[kGroupFactor];
        float f[4];
        ColourToVec4(rs_[D3DRS_TEXTUREFACTOR], f);
        gl.Uniform4fv(p.uTFactor, 1, f);
        // The alpha reference goes up as its low byte in 0..255 as a float, not normalised.
        gl.Uniform1f(p.uAlphaRef, static_cast<float>(rs_[D3DRS_ALPHAREF] & 0xFF));
    }
}

// Binds each blend stage's texture to the unit of the same number when gls_ shows another one
// there, then rewrites that stage's sampler only if one of its sampler states changed.
void GlDevice::ApplyTextures() {
    for (int s = 0; s < kBlendStages; s++) {
        GLuint name = textures_[s] ? textures_[s]->name : 0;
        if (gls_.texture[s] != name) {
            gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s));
            gl.BindTexture(GL_TEXTURE_2D, name);
            gls_.texture[s] = name;
        }
        if (samplerDirty_[s]) {
            samplerDirty_[s] = false;
            const DWORD* t = tss_[s];
            GLuint sampler = samplers_[s];
            // Anisotropic magnification is drawn as linear.
            gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                                 t[D3DTSS_MAGFILTER] == D3DTEXF_LINEAR || t[D3DTSS_MAGFILTER] == D3DTEXF_ANISOTROPIC
                                     ? GL_LINEAR
                                     : GL_NEAREST);
            gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                                 static_cast<GLint>(MinFilter(t[D3DTSS_MINFILTER], t[D3DTSS_MIPFILTER])));
            // Only U and V are mapped, since the textures are 2D.
            gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(t[D3DTSS_ADDRESSU])));
            gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(t[D3DTSS_ADDRESSV])));
            float border[4];
            ColourToVec4(t[D3DTSS_BORDERCOLOR], border);
            gl.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
            // MAXMIPLEVEL is the largest level used (0 = the top one); the LOD bias is a float.
            gl.SamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(t[D3DTSS_MAXMIPLEVEL]));
            gl.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsFloat(t[D3DTSS_MIPMAPLODBIAS]));
        }
    }
}

// Calls Enable or Disable only when the shadow flag differs from the wanted state, then updates
// the shadow.
void GlDevice::SetGlCap(GLenum cap, bool on, bool& shadow) {
    if (shadow == on) return;
    shadow = on;
    if (on)
        gl.Enable(cap);
    else
        gl.Disable(cap);
}

// Applies everything fixedDirty_ covers in one pass. The GL viewport and depth range are always
// set, and the rest only where gls_ shows a change.
void GlDevice::ApplyFixedState() {
    fixedDirty_ = false;
    ApplyGlViewport();
    gl.DepthRange(viewport_.MinZ, viewport_.MaxZ);
    // Depth testing needs both a ZENABLE value other than false and an attached depth surface.
    SetGlCap(GL_DEPTH_TEST, rs_[D3DRS_ZENABLE] != D3DZB_FALSE && depth_ != nullptr, gls_.depthTest);
    GLenum depthFunc = CompareFunc(rs_[D3DRS_ZFUNC]);
    // The assignment inside the call updates the shadow and GL together.
    if (gls_.depthFunc != depthFunc) gl.DepthFunc(gls_.depthFunc = depthFunc);
    GLboolean depthMask = rs_[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE;
    if (gls_.depthMask != depthMask) gl.DepthMask(gls_.depthMask = depthMask);
    SetGlCap(GL_BLEND, rs_[D3DRS_ALPHABLENDENABLE] != 0, gls_.blend);
    GLenum src = BlendFactor(rs_[D3DRS_SRCBLEND]), dst = BlendFactor(rs_[D3DRS_DESTBLEND]);
    if (gls_.blendSrc != src || gls_.blendDst != dst) {
        gl.BlendFunc(src, dst);
        gls_.blendSrc = src;
        gls_.blendDst = dst;
    }
    // Direct3D judges winding on screen with y down; the flipped targets make its clockwise GL's
    // counter-clockwise. CCW culls Direct3D's counter-clockwise faces: GL front = CCW, cull back.
    GLenum front = rs_[D3DRS_CULLMODE] == D3DCULL_CW ? GL_CW : GL_CCW;
    // NONE also selects GL_CCW here; PrepareDraw decides whether faces are culled at all.
    if (gls_.frontFace != front) gl.FrontFace(gls_.frontFace = front);
    GLenum fill = rs_[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                  : rs_[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                             : GL_FILL;
    if (gls_.fillMode != fill) gl.PolygonMode(GL_FRONT_AND_BACK, gls_.fillMode = fill);
}

void GlDevice::ApplyGlViewport() {
    // Example at K = 2: a viewport at (10, 20) sized 300x200 becomes a GL viewport at (20, 40)
    // sized 600x400.
    const GLint k = static_cast<GLint>(target_->scale);
    gl.Viewport(static_cast<GLint>(viewport_.X) * k, static_cast<GLint>(viewport_.Y) * k,
                static_cast<GLsizei>(viewport_.Width) * k, static_cast<GLsizei>(viewport_.Height) * k);
}

// Sets attribute pointers for the FVF layout over the given buffer and stride. All work is skipped
// when the buffer, stride and FVF match the last call. Attributes follow the FVF's fixed order,
// each at the running offset; missing ones are disabled and given a constant value.
void GlDevice::ApplyVertexInput(GLuint buffer, UINT stride) {
    if (gls_.inputBuffer == buffer && gls_.inputStride == stride && gls_.inputFvf == fvf_) return;
    if (gls_.arrayBuffer != buffer) {
        gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
        gls_.arrayBuffer = buffer;
    }
    gls_.inputBuffer = buffer;
    gls_.inputStride = stride;
    gls_.inputFvf = fvf_;
    size_t offset = 0;
    auto attribute = [&](GLuint location, bool present, GLint size, GLenum type, GLboolean normalized, size_t bytes,
                         float c0, float c1, float c2, float c3) {
        if (present) {
            gl.EnableVertexAttribArray(location);
            gl.VertexAttribPointer(location, size, type, normalized, static_cast<GLsizei>(stride),
                                   reinterpret_cast<const void*>(offset));
            offset += bytes;
        } else {
            gl.DisableVertexAttribArray(location);
            // The constants stand in for missing data: opaque white diffuse, zero specular, and
            // coordinates (0, 0, 0, 1).
            gl.VertexAttrib4f(location, c0, c1, c2, c3);
        }
    };
    bool rhw = (fvf_ & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    // Example: XYZ | NORMAL | DIFFUSE | TEX1 puts the position at 0, the normal at 12, diffuse at
    // 24 and the coordinates at 28, in a 36-byte vertex.
    attribute(0, true, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, rhw ? 16 : 12, 0, 0, 0, 1);
    attribute(1, (fvf_ & D3DFVF_NORMAL) != 0, 3, GL_FLOAT, GL_FALSE, 12, 0, 0, 0, 0);
    // A per-vertex point size is stepped over and gets no attribute.
    if (fvf_ & D3DFVF_PSIZE) offset += 4;
    // GL_BGRA as the size reads a D3DCOLOR's bytes as RGBA, normalised to 0..1.
    attribute(2, (fvf_ & D3DFVF_DIFFUSE) != 0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4, 1, 1, 1, 1);
    attribute(3, (fvf_ & D3DFVF_SPECULAR) != 0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4, 0, 0, 0, 0);
    UINT sets = (fvf_ & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Attributes exist for the first two coordinate sets, two floats each.
    attribute(4, sets >= 1, 2, GL_FLOAT, GL_FALSE, 8, 0, 0, 0, 1);
    attribute(5, sets >= 2, 2, GL_FLOAT, GL_FALSE, 8, 0, 0, 0, 1);
}

// Runs before every draw. It refreshes the key if dirty, adds the point fields for point lists and
// switches program when the key differs. It then uploads stale uniforms, binds textures and
// samplers, applies fixed state and sets culling. It returns false only when no program can be
// built for the key.
bool GlDevice::PrepareDraw(D3DPRIMITIVETYPE type) {
    if (keyDirty_) {
        key_ = ComputeKey();
        keyDirty_ = false;
    }
    // The point fields go into a copy, so key_ stays right for the other primitive types.
    ProgramKey key = key_;
    bool points = type == D3DPT_POINTLIST;
    if (points) {
        key.points = 1;
        key.pointSprite = rs_[D3DRS_POINTSPRITEENABLE] != 0;
        key.pointScale = rs_[D3DRS_POINTSCALEENABLE] != 0;
    }
    // Comparing with the current program's key first lets most draws skip FindProgram's search.
    if (!program_ || std::memcmp(&program_->key, &key, sizeof key) != 0) {
        program_ = FindProgram(key);
        if (!program_) return false;
    }
    if (gls_.program != program_->name) {
        gl.UseProgram(program_->name);
        gls_.program = program_->name;
    }
    bool tlLines = key.rhw && (type == D3DPT_LINELIST || type == D3DPT_LINESTRIP);
    // The line flag matters only at K > 1, where the origin shift of lines differs; when it flips,
    // a viewport upload is forced.
    if (tlLines != tlLines_ && scale_ > 1) {
        tlLines_ = tlLines;  // their origin differs from other pre-transformed draws (ApplyUniforms)
        version_[kGroupViewport]++;
    }
    ApplyUniforms(*program_);
    ApplyTextures();
    if (fixedDirty_) ApplyFixedState();
    // Points and lines are never culled; the squares of points are triangles to GL.
    bool cull = rs_[D3DRS_CULLMODE] != D3DCULL_NONE && type >= D3DPT_TRIANGLELIST;
    SetGlCap(GL_CULL_FACE, cull, gls_.cull);
    return true;
}

HRESULT GlDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    GLenum mode;
    GLsizei vertices;
    // No stream, a zero stride or an unknown type fails; zero primitives succeed without any GL
    // work.
    if (!stream_ || streamStride_ == 0 || !PrimitiveShape(type, primitiveCount, &mode, &vertices))
        return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    if (!PrepareDraw(type)) return D3DERR_INVALIDCALL;
    // The vertex input is set only after PrepareDraw has succeeded.
    ApplyVertexInput(stream_->name, streamStride_);
    gl.DrawArrays(mode, static_cast<GLint>(startVertex), vertices);
    return D3D_OK;
}

HRESULT GlDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                       UINT primitiveCount) {
    (void)minIndex;
    (void)numVertices;
    GLenum mode;
    GLsizei count;
    // Point lists are refused when indexed; minIndex and numVertices are ignored.
    if (!stream_ || !indices_ || streamStride_ == 0 || type == D3DPT_POINTLIST ||
        !PrimitiveShape(type, primitiveCount, &mode, &count))
        return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    if (!PrepareDraw(type)) return D3DERR_INVALIDCALL;
    ApplyVertexInput(stream_->name, streamStride_);
    // The element binding is stored in the shared VAO, so gls_ tracks it just as it tracks the
    // array binding.
    if (gls_.elementBuffer != indices_->name) {
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->name);
        gls_.elementBuffer = indices_->name;
    }
    // Example: startIndex 6 with 16-bit indices starts 12 bytes into the index buffer.
    size_t indexSize = indices_->format == D3DFMT_INDEX32 ? 4 : 2;
    gl.DrawElementsBaseVertex(mode, count, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                              reinterpret_cast<const void*>(startIndex * indexSize), static_cast<GLint>(baseVertex_));
    return D3D_OK;
}

HRESULT GlDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) {
    GLenum mode;
    GLsizei vertices;
    if (!data || stride == 0 || !PrimitiveShape(type, primitiveCount, &mode, &vertices)) return D3DERR_INVALIDCALL;
    // Stream 0 is unbound afterwards, as Direct3D does.
    SetStreamBuffer(nullptr, 0);
    if (primitiveCount == 0) return D3D_OK;
    size_t bytes = static_cast<size_t>(vertices) * stride;
    // kUpBufferSize bytes is the most that one draw can stream.
    if (bytes > upSize_) return D3DERR_INVALIDCALL;
    if (!PrepareDraw(type)) return D3DERR_INVALIDCALL;
    // Vertices start on a multiple of the stride, so the attribute layout stays put and the draw
    // addresses them by first vertex.
    size_t offset = (upOffset_ + stride - 1) / stride * stride;
    // Appending maps without synchronisation and invalidates only the range written; earlier draws
    // since the last restart read only ranges before it.
    GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
    // When the data does not fit after the offset, writing restarts at 0 and the whole buffer is
    // invalidated, so GL can hand out new storage instead of waiting.
    if (offset + bytes > upSize_) {
        offset = 0;
        access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;  // fresh storage, no wait
    }
    if (gls_.arrayBuffer != upBuffer_) {
        gl.BindBuffer(GL_ARRAY_BUFFER, upBuffer_);
        gls_.arrayBuffer = upBuffer_;
    }
    void* dst = gl.MapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), access);
    if (!dst) return D3DERR_INVALIDCALL;
    std::memcpy(dst, data, bytes);
    gl.UnmapBuffer(GL_ARRAY_BUFFER);
    // The stride is part of ApplyVertexInput's check, so a new stride sets up the layout again.
    ApplyVertexInput(upBuffer_, stride);
    // Because the offset is a multiple of the stride, offset / stride is the exact first vertex.
    gl.DrawArrays(mode, static_cast<GLint>(offset / stride), vertices);
    // The next streamed draw appends after this one.
    upOffset_ = offset + bytes;
    return D3D_OK;
}
