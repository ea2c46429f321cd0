// Resources of the Direct3D 8 layer: textures with their level surfaces, depth-stencil surfaces,
// the back buffer, vertex and index buffers.
//
// Uploads bind GL objects only on texture unit 7 and the copy-write buffer target, which the device
// never uses for drawing, so they leave the device's cached GL bindings valid.
#include <algorithm>
#include <cstring>

#include "platform/d3d8/internal.h"

namespace {
constexpr GLenum kUploadUnit = GL_TEXTURE0 + 7;
}

// >>formats
static const GlFormat kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false},
    {D3DFMT_X8R8G8B8, 4, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, true},
    {D3DFMT_R8G8B8, 3, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true},
    {D3DFMT_R5G6B5, 2, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true},
    {D3DFMT_X1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true},
    {D3DFMT_A1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false},
    {D3DFMT_A4R4G4B4, 2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false},
};

const GlFormat* FindGlFormat(D3DFORMAT format) {
    for (const GlFormat& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

bool IsDepthFormat(D3DFORMAT format) {
    return format == D3DFMT_D16 || format == D3DFMT_D32 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 ||
           format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D15S1;
}

// >>surfaces
GlSurface::~GlSurface() {
    // Only back buffers and depth-stencil surfaces own their GL name. A texture level's name is
    // its texture's, so level surfaces delete nothing here and the texture is not deleted twice.
    if (kind == SurfaceKind::BackBuffer && name) {
        // Tells the current device, if one exists, about the name before GL deletes it.
        if (GlDevice* device = CurrentGlDevice()) device->ForgetTexture(name);
        gl.DeleteTextures(1, &name);
    }
    if (kind == SurfaceKind::DepthStencil && name) gl.DeleteRenderbuffers(1, &name);
}

// A texture level has no count of its own: it shares its texture's, so a handed-out level keeps
// the whole texture alive.
ULONG GlSurface::AddRef() {
    if (kind == SurfaceKind::TextureLevel) return owner->AddRef();
    return ++refs;
}

// A level surface is stored inside its texture's level array, so its Release only drops the
// texture's count and never deletes the surface itself.
ULONG GlSurface::Release() {
    if (kind == SurfaceKind::TextureLevel) return owner->Release();
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

HRESULT GlSurface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage;
    desc->Pool = pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = width;
    desc->Height = height;
    // Formats missing from kFormats count as 4 bytes unless they are one of the 16-bit depth
    // formats below. For example, a 256 x 256 R5G6B5 surface gives 131072 bytes and a D24S8 one
    // gives 262144.
    int bytes = 4;
    if (const GlFormat* f = FindGlFormat(format)) bytes = f->bytesPerPixel;
    if (format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D15S1) bytes = 2;
    desc->Size = width * height * static_cast<UINT>(bytes);
    return D3D_OK;
}

HRESULT GlSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    // Only texture levels have CPU bytes to lock; back buffers and depth-stencil surfaces are
    // refused.
    if (kind != SurfaceKind::TextureLevel) return D3DERR_INVALIDCALL;
    return owner->LockRect(level, locked, rect, flags);
}

HRESULT GlSurface::UnlockRect() {
    if (kind != SurfaceKind::TextureLevel) return D3DERR_INVALIDCALL;
    return owner->UnlockRect(level);
}

// >>textures
HRESULT GlTexture::Create(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          GlTexture** out, UINT scale) {
    const GlFormat* fmt = FindGlFormat(format);
    // Unknown formats, which include every depth format, and zero sizes are refused.
    if (!fmt || width == 0 || height == 0) return D3DERR_INVALIDCALL;
    bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
    if (renderTarget && (pool != D3DPOOL_DEFAULT || !(format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ||
                                                       format == D3DFMT_R5G6B5)))
        return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_MANAGED && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;

    UINT full = 1;
    // Counts the full mip chain. For 256 x 64, sizes 256, 128, 64, 32, 16, 8, 4, 2 and 1 give 9,
    // so a request for 0 or more than 9 levels becomes 9.
    for (UINT size = std::max(width, height); size > 1; size >>= 1) full++;
    if (levels == 0 || levels > full) levels = full;

    auto* texture = new GlTexture;
    texture->width = width;
    texture->height = height;
    texture->usage = usage;
    texture->pool = pool;
    texture->fmt = fmt;
    texture->levelCount = levels;
    texture->levels = std::make_unique<Level[]>(levels);
    gl.GenTextures(1, &texture->name);
    gl.ActiveTexture(kUploadUnit);
    gl.BindTexture(GL_TEXTURE_2D, texture->name);
    // An alignment of 1 reads 3-byte or 2-byte rows of odd widths without padding. A row length of
    // 0 makes each row exactly the level's width.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (UINT i = 0; i < levels; i++) {
        Level& level = texture->levels[i];
        // Each side halves per level but never drops below 1. For 256 x 64 at level 7 this gives 2
        // x 1.
        level.width = std::max(1u, width >> i);
        level.height = std::max(1u, height >> i);
        // Managed levels keep their CPU copy; render targets live on the GL side only.
        if (pool == D3DPOOL_MANAGED)
            level.bytes.assign(static_cast<size_t>(level.width) * level.height * fmt->bytesPerPixel, 0);
        // GL's storage is scale times larger per side, while the level and surface sizes stay at
        // the Direct3D size. Default-pool levels pass null, which leaves their contents undefined.
        gl.TexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(fmt->internalFormat),
                      static_cast<GLsizei>(level.width * scale), static_cast<GLsizei>(level.height * scale), 0,
                      fmt->dataFormat, fmt->dataType, level.bytes.empty() ? nullptr : level.bytes.data());
        GlSurface& s = level.surface;
        s.kind = SurfaceKind::TextureLevel;
        s.owner = texture;
        s.level = i;
        s.name = texture->name;
        s.width = level.width;
        s.height = level.height;
        s.scale = scale;
        s.format = format;
        s.usage = usage;
        s.pool = pool;
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Limiting the maximum level to the levels actually allocated keeps a texture with a short
    // chain complete for mipmapped sampling.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    // Formats without real alpha read alpha as 1 whatever bits are stored. An X1R5G5B5 texel's top
    // bit is one such case.
    if (fmt->alphaOne) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    *out = texture;
    return D3D_OK;
}

GlTexture::~GlTexture() {
    if (!name) return;
    if (GlDevice* device = CurrentGlDevice()) device->ForgetTexture(name);
    gl.DeleteTextures(1, &name);
}

ULONG GlTexture::AddRef() { return ++refs; }

ULONG GlTexture::Release() {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

DWORD GlTexture::GetLevelCount() { return levelCount; }

HRESULT GlTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= levelCount) return D3DERR_INVALIDCALL;
    return levels[level].surface.GetDesc(desc);
}

// Level surfaces share the texture's count, so the caller releases the surface as it would release
// the texture.
HRESULT GlTexture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levelCount) return D3DERR_INVALIDCALL;
    AddRef();
    *surface = &levels[level].surface;
    return D3D_OK;
}

HRESULT GlTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    (void)flags;
    // Only managed textures keep CPU bytes, so default-pool levels such as render targets cannot
    // be locked. The only flag read is D3DLOCK_READONLY.
    if (!locked || level >= levelCount || pool != D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    Level& l = levels[level];
    // Each level allows one lock at a time until UnlockRect.
    if (l.locked) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(l.width), static_cast<LONG>(l.height)};
    // Rects are half-open: right and bottom are exclusive, and empty or out-of-level rects are
    // refused.
    if (r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(l.width) || r.bottom > static_cast<LONG>(l.height) ||
        r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    // The pitch is a whole level row, not the rect's width. With a 64-wide A8R8G8B8 level and a
    // rect at left 8, top 2, the pitch is 256 and pBits lies 2*256 + 8*4 = 544 bytes into the
    // copy.
    int pitch = static_cast<int>(l.width) * fmt->bytesPerPixel;
    locked->Pitch = pitch;
    locked->pBits = l.bytes.data() + static_cast<size_t>(r.top) * pitch + static_cast<size_t>(r.left) * fmt->bytesPerPixel;
    l.locked = true;
    // A read-only lock records an empty rect, which UnlockRect takes as nothing to upload.
    l.lockedRect = (flags & D3DLOCK_READONLY) ? RECT{0, 0, 0, 0} : r;
    return D3D_OK;
}

HRESULT GlTexture::UnlockRect(UINT level) {
    if (level >= levelCount) return D3DERR_INVALIDCALL;
    Level& l = levels[level];
    if (!l.locked) return D3DERR_INVALIDCALL;
    l.locked = false;
    const RECT& r = l.lockedRect;
    if (r.right <= r.left || r.bottom <= r.top) return D3D_OK;  // read-only
    gl.ActiveTexture(kUploadUnit);
    gl.BindTexture(GL_TEXTURE_2D, name);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A row length of the level's width lets GL step whole CPU rows while uploading only the
    // rect's columns. It is reset to 0 afterwards.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(l.width));
    // This is the same byte pBits pointed at, the rect's top-left pixel.
    const uint8_t* start =
        l.bytes.data() + (static_cast<size_t>(r.top) * l.width + static_cast<size_t>(r.left)) * fmt->bytesPerPixel;
    gl.TexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, r.right - r.left, r.bottom - r.top,
                     fmt->dataFormat, fmt->dataType, start);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return D3D_OK;
}

// >>buffers
template <class Interface>
GlBuffer<Interface>::~GlBuffer() {
    // A name of 0 means there is no GL buffer to delete.
    if (!name) return;
    if (GlDevice* device = CurrentGlDevice()) device->ForgetBuffer(name);
    gl.DeleteBuffers(1, &name);
}

template <class Interface>
ULONG GlBuffer<Interface>::Release() {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

template <class Interface>
HRESULT GlBuffer<Interface>::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
    // Each buffer allows one lock at a time. A size of 0 means up to the end: with a length of
    // 1000 and an offset of 200, size becomes 800.
    if (!data || locked) return D3DERR_INVALIDCALL;
    UINT length = static_cast<UINT>(bytes.size());
    if (size == 0) {
        if (offset > length) return D3DERR_INVALIDCALL;
        size = length - offset;
    }
    // Comparing against length - offset avoids overflowing offset + size. With a length of 1000,
    // an offset of 900 and a size of 200, 200 > 100 is refused.
    if (offset > length || size > length - offset) return D3DERR_INVALIDCALL;
    *data = bytes.data() + offset;
    locked = true;
    lockOffset = offset;
    // A size of 0 here, from a read-only lock or a zero-length lock at the end, makes Unlock
    // upload nothing.
    lockSize = (flags & D3DLOCK_READONLY) ? 0 : size;
    return D3D_OK;
}

template <class Interface>
HRESULT GlBuffer<Interface>::Unlock() {
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    if (lockSize == 0) return D3D_OK;
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, name);
    // Only a lock covering every byte replaces the storage. Any smaller range is copied into the
    // existing storage.
    if (lockOffset == 0 && lockSize == bytes.size()) {
        // The whole buffer is new: give GL fresh storage instead of waiting for draws still queued
        // on the old one. The CPU copy holds every byte, so nothing is lost.
        gl.BufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(),
                      (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    } else {
        gl.BufferSubData(GL_COPY_WRITE_BUFFER, lockOffset, lockSize, bytes.data() + lockOffset);
    }
    return D3D_OK;
}

// Explicit instantiation puts these member definitions in this file for both the vertex and the
// index buffer types.
template class GlBuffer<IDirect3DVertexBuffer8>;
template class GlBuffer<IDirect3DIndexBuffer8>;
