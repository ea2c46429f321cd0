// The Direct3D 8 layer's GL entry points in the browser: WebGL2 (OpenGL ES 3.0) for the calls it
// has, and stand-ins for the desktop GL 3.3 calls and formats it lacks:
//   - B, G, R, A byte order (textures, read-back): converted to R, G, B, A on the way in and out;
//     16-bit A1R5G5B5 / A4R4G4B4 texels are repacked to ES's 5551 / 4444 layouts. Formats without
//     alpha (ES has no texture swizzle) get their alpha forced to one when uploaded.
//   - vertex colours given as GL_BGRA: read as four bytes; the generated shaders swap them back.
//   - glMapBufferRange: a staging copy that glUnmapBuffer uploads with glBufferSubData.
//   - glClearDepth / glDepthRange: the float variants; GL_DEPTH_COMPONENT32: 24-bit depth.
//   - GL_CLAMP_TO_BORDER: clamp to edge (the show never borders); border colour and LOD bias:
//     not settable on ES samplers, ignored (the show keeps the defaults).
//   - glProvokingVertex: WebGL2 takes a triangle's last vertex for flat values and has no switch
//     (no provoking-vertex extension under SwiftShader): the triangles of programs with flat
//     outputs are drawn as lists rotated so that the vertex GL's first-vertex convention takes
//     comes last (index buffers keep a CPU copy for this).
//   - glPolygonMode: only solid fill exists (the show draws nothing else).
//   - buffers created and filled through GL_COPY_WRITE_BUFFER: kept until their first real binding
//     (WebGL2 would otherwise make index buffers "other data" for good).
//   - glDrawElementsBaseVertex: base vertex 0 (all the show uses) is glDrawElements.
#include <GLES3/gl32.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d8/gl_api.h"

GlApi gl;

namespace {

// Texture names bound per unit and the internal format of each texture's level 0 (formats decide
// what an upload of B, G, R, A bytes turns into).
struct TextureInfo {
    GLenum internalFormat = GL_RGBA8;
    bool alphaOne = false;  // the Direct3D format has no alpha: reads as one
};
GLenum g_activeUnit = GL_TEXTURE0;
GLuint g_bound[32] = {};
std::unordered_map<GLuint, TextureInfo> g_textures;
GLint g_unpackRowLength = 0;
std::vector<uint8_t> g_convert;  // upload conversion buffer

// WebGL2 fixes a buffer's kind (element indices or other data) at its first binding other than a
// copy target, and a buffer first bound to a copy target counts as other data. The layer creates
// and fills buffers through GL_COPY_WRITE_BUFFER, so until a buffer's first real binding its
// copy-target binding and contents are kept here and handed over at that binding.
enum class BufferKind { Unknown, Known };
struct PendingBuffer {
    std::vector<uint8_t> bytes;
    GLenum usage = GL_STATIC_DRAW;
    bool filled = false;
};
std::unordered_map<GLuint, BufferKind> g_bufferKinds;
std::unordered_map<GLuint, PendingBuffer> g_pending;
GLuint g_copyWrite = 0;  // the buffer bound to GL_COPY_WRITE_BUFFER while its kind is unknown
GLuint g_copyWriteBound = 0;  // the buffer the layer last bound to GL_COPY_WRITE_BUFFER
GLuint g_elementBinding = 0;  // the element buffer bound (the layer draws with one vertex array)
std::unordered_map<GLuint, std::vector<uint8_t>> g_elementShadows;

// Flat shading: which shaders and programs have flat outputs, whether the bound program has them,
// and the index list a flat draw is turned into.
std::unordered_map<GLuint, bool> g_flatShaders, g_flatPrograms;
bool g_programFlat = false;
GLuint g_flatIndexBuffer = 0;
std::vector<uint32_t> g_flatIndices;

// Staging store of a mapped buffer range.
std::vector<uint8_t> g_mapped;
GLenum g_mappedTarget = 0;
GLintptr g_mappedOffset = 0;

void WarnOnce(bool& said, const char* text) {
    if (said) return;
    said = true;
    std::fprintf(stderr, "quorvex: %s\n", text);
}

TextureInfo& BoundTexture() {
    unsigned unit = g_activeUnit - GL_TEXTURE0;
    return g_textures[g_bound[unit < 32 ? unit : 0]];
}

// Converts width x height pixels of a desktop upload (rows `rowLength` pixels apart, or width
// when 0) into tightly packed ES data; sets the ES format and type. Returns the data to upload.
const void* ConvertUpload(const TextureInfo& info, GLsizei width, GLsizei height, GLenum* format, GLenum* type,
                          const void* pixels) {
    const uint8_t* src = static_cast<const uint8_t*>(pixels);
    size_t rowPixels = static_cast<size_t>(g_unpackRowLength > 0 ? g_unpackRowLength : width);
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (*format == GL_BGRA && *type == GL_UNSIGNED_BYTE) {
        bool rgb = info.internalFormat == GL_RGB8;
        *format = rgb ? GL_RGB : GL_RGBA;
        if (!src) return nullptr;
        int out = rgb ? 3 : 4;
        g_convert.resize(count * out);
        uint8_t* dst = g_convert.data();
        for (GLsizei y = 0; y < height; y++) {
            const uint8_t* row = src + y * rowPixels * 4;
            for (GLsizei x = 0; x < width; x++, dst += out) {
                dst[0] = row[4 * x + 2];
                dst[1] = row[4 * x + 1];
                dst[2] = row[4 * x + 0];
                if (!rgb) dst[3] = info.alphaOne ? 255 : row[4 * x + 3];
            }
        }
        return g_convert.data();
    }
    if (*format == GL_BGR && *type == GL_UNSIGNED_BYTE) {
        *format = GL_RGB;
        if (!src) return nullptr;
        g_convert.resize(count * 3);
        uint8_t* dst = g_convert.data();
        for (GLsizei y = 0; y < height; y++) {
            const uint8_t* row = src + y * rowPixels * 3;
            for (GLsizei x = 0; x < width; x++, dst += 3) {
                dst[0] = row[3 * x + 2];
                dst[1] = row[3 * x + 1];
                dst[2] = row[3 * x + 0];
            }
        }
        return g_convert.data();
    }
    bool argb1555 = *format == GL_BGRA && *type == GL_UNSIGNED_SHORT_1_5_5_5_REV;
    bool argb4444 = *format == GL_BGRA && *type == GL_UNSIGNED_SHORT_4_4_4_4_REV;
    if (argb1555 || argb4444) {
        *format = GL_RGBA;
        *type = argb1555 ? GL_UNSIGNED_SHORT_5_5_5_1 : GL_UNSIGNED_SHORT_4_4_4_4;
        if (!src) return nullptr;
        g_convert.resize(count * 2);
        uint16_t* dst = reinterpret_cast<uint16_t*>(g_convert.data());
        for (GLsizei y = 0; y < height; y++) {
            const uint8_t* row = src + y * rowPixels * 2;
            for (GLsizei x = 0; x < width; x++) {
                uint16_t v = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
                if (argb1555) {
                    uint16_t a = info.alphaOne ? 1 : v >> 15;
                    *dst++ = static_cast<uint16_t>((v & 0x7FFF) << 1 | a);  // R G B move up one bit
                } else {
                    uint16_t a = info.alphaOne ? 15 : v >> 12;
                    *dst++ = static_cast<uint16_t>((v & 0x0FFF) << 4 | a);
                }
            }
        }
        return g_convert.data();
    }
    return pixels;  // the same in ES (RGB565)
}

// Uploads converted data with no row length (it is tightly packed), then puts the row length back.
template <class Upload>
void UploadConverted(const void* original, const void* data, Upload upload) {
    bool converted = data != original && data != nullptr;
    if (converted && g_unpackRowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    upload(data);
    if (converted && g_unpackRowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH, g_unpackRowLength);
}

void GL_APIENTRY ActiveTexture(GLenum unit) {
    g_activeUnit = unit;
    glActiveTexture(unit);
}

void GL_APIENTRY BindTexture(GLenum target, GLuint name) {
    unsigned unit = g_activeUnit - GL_TEXTURE0;
    if (unit < 32) g_bound[unit] = name;
    glBindTexture(target, name);
}

void GL_APIENTRY DeleteTextures(GLsizei n, const GLuint* names) {
    for (GLsizei i = 0; i < n; i++) {
        g_textures.erase(names[i]);
        for (GLuint& b : g_bound)
            if (b == names[i]) b = 0;
    }
    glDeleteTextures(n, names);
}

void GL_APIENTRY TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                            GLint border, GLenum format, GLenum type, const void* pixels) {
    TextureInfo& info = BoundTexture();
    if (level == 0) info.internalFormat = static_cast<GLenum>(internalFormat);
    const void* data = ConvertUpload(info, width, height, &format, &type, pixels);
    UploadConverted(pixels, data, [&](const void* d) {
        glTexImage2D(target, level, internalFormat, width, height, border, format, type, d);
    });
}

void GL_APIENTRY TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                               GLenum format, GLenum type, const void* pixels) {
    const void* data = ConvertUpload(BoundTexture(), width, height, &format, &type, pixels);
    UploadConverted(pixels, data,
                    [&](const void* d) { glTexSubImage2D(target, level, x, y, width, height, format, type, d); });
}

void GL_APIENTRY TexParameteri(GLenum target, GLenum name, GLint value) {
    if (name == GL_TEXTURE_SWIZZLE_A) {  // WebGL2 has no swizzle: uploads force the alpha instead
        BoundTexture().alphaOne = value == GL_ONE;
        return;
    }
    glTexParameteri(target, name, value);
}

void GL_APIENTRY PixelStorei(GLenum name, GLint value) {
    if (name == GL_UNPACK_ROW_LENGTH) g_unpackRowLength = value;
    glPixelStorei(name, value);
}

void GL_APIENTRY ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                            void* pixels) {
    if (format != GL_BGRA || type != GL_UNSIGNED_BYTE) {
        glReadPixels(x, y, width, height, format, type, pixels);
        return;
    }
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    uint8_t* p = static_cast<uint8_t*>(pixels);
    for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; i++, p += 4) {
        uint8_t r = p[0];
        p[0] = p[2];
        p[2] = r;
    }
}

void GL_APIENTRY SamplerParameteri(GLuint sampler, GLenum name, GLint value) {
    if (value == GL_CLAMP_TO_BORDER) value = GL_CLAMP_TO_EDGE;
    glSamplerParameteri(sampler, name, value);
}

void GL_APIENTRY SamplerParameterf(GLuint sampler, GLenum name, GLfloat value) {
    if (name == GL_TEXTURE_LOD_BIAS) return;
    glSamplerParameterf(sampler, name, value);
}

void GL_APIENTRY SamplerParameterfv(GLuint sampler, GLenum name, const GLfloat* values) {
    if (name == GL_TEXTURE_BORDER_COLOR) return;
    glSamplerParameterfv(sampler, name, values);
}

void GL_APIENTRY Enable(GLenum cap) {
    if (cap != GL_FRAMEBUFFER_SRGB) glEnable(cap);
}

void GL_APIENTRY Disable(GLenum cap) {
    if (cap != GL_FRAMEBUFFER_SRGB) glDisable(cap);
}

void GL_APIENTRY GetFloatv(GLenum name, GLfloat* values) {
    glGetFloatv(name == GL_POINT_SIZE_RANGE ? GL_ALIASED_POINT_SIZE_RANGE : name, values);
}

void GL_APIENTRY ClearDepth(GLdouble depth) { glClearDepthf(static_cast<GLfloat>(depth)); }

void GL_APIENTRY DepthRange(GLdouble nearValue, GLdouble farValue) {
    glDepthRangef(static_cast<GLfloat>(nearValue), static_cast<GLfloat>(farValue));
}

void GL_APIENTRY DrawBuffer(GLenum buffer) { glDrawBuffers(1, &buffer); }

void GL_APIENTRY ProvokingVertex(GLenum) {}

void GL_APIENTRY PolygonMode(GLenum, GLenum mode) {
    static bool said = false;
    if (mode != GL_FILL) WarnOnce(said, "WebGL2 draws only solid polygons; points and wireframe fill");
}

void GL_APIENTRY BindFragDataLocation(GLuint, GLuint, const GLchar*) {}  // the one output is location 0

void GL_APIENTRY RenderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height) {
    if (internalFormat == GL_DEPTH_COMPONENT32) internalFormat = GL_DEPTH_COMPONENT24;
    glRenderbufferStorage(target, internalFormat, width, height);
}

void GL_APIENTRY VertexAttribPointer(GLuint location, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                     const void* offset) {
    glVertexAttribPointer(location, size == GL_BGRA ? 4 : size, type, normalized, stride, offset);
}

// The CPU copy of an element buffer's bytes (flat draws read their indices from it).
std::vector<uint8_t>* ElementShadow(GLuint name) {
    auto shadow = g_elementShadows.find(name);
    return shadow == g_elementShadows.end() ? nullptr : &shadow->second;
}

void WriteShadow(std::vector<uint8_t>* shadow, GLintptr offset, GLsizeiptr size, const void* data) {
    if (!shadow) return;
    size_t end = static_cast<size_t>(offset + size);
    if (shadow->size() < end) shadow->resize(end, 0);
    if (data) std::memcpy(shadow->data() + offset, data, static_cast<size_t>(size));
}

void GL_APIENTRY BindBuffer(GLenum target, GLuint name) {
    if (target == GL_COPY_WRITE_BUFFER) {
        bool unknown = name && g_bufferKinds[name] == BufferKind::Unknown;
        g_copyWrite = unknown ? name : 0;
        g_copyWriteBound = name;
        if (!unknown) glBindBuffer(target, name);
        return;
    }
    glBindBuffer(target, name);
    if (target == GL_ELEMENT_ARRAY_BUFFER) g_elementBinding = name;
    if (!name || g_bufferKinds[name] == BufferKind::Known) return;
    g_bufferKinds[name] = BufferKind::Known;
    std::vector<uint8_t>* shadow = nullptr;
    if (target == GL_ELEMENT_ARRAY_BUFFER) shadow = &g_elementShadows[name];
    auto pending = g_pending.find(name);
    if (pending != g_pending.end()) {
        const std::vector<uint8_t>& bytes = pending->second.bytes;
        if (pending->second.filled)
            glBufferData(target, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), pending->second.usage);
        if (shadow) *shadow = bytes;
        g_pending.erase(pending);
    }
    if (g_copyWrite == name) {
        g_copyWrite = 0;
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    }
}

// The buffer a data call on `target` writes to, when it is an element buffer with a CPU copy.
std::vector<uint8_t>* TargetShadow(GLenum target) {
    if (target == GL_ELEMENT_ARRAY_BUFFER) return ElementShadow(g_elementBinding);
    if (target == GL_COPY_WRITE_BUFFER) return ElementShadow(g_copyWriteBound);
    return nullptr;
}

void GL_APIENTRY BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    if (target != GL_COPY_WRITE_BUFFER || !g_copyWrite) {
        glBufferData(target, size, data, usage);
        if (std::vector<uint8_t>* shadow = TargetShadow(target)) {
            shadow->assign(static_cast<size_t>(size), 0);
            WriteShadow(shadow, 0, size, data);
        }
        return;
    }
    PendingBuffer& pending = g_pending[g_copyWrite];
    pending.bytes.assign(static_cast<size_t>(size), 0);
    WriteShadow(&pending.bytes, 0, size, data);
    pending.usage = usage;
    pending.filled = true;
}

void GL_APIENTRY BufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    if (target != GL_COPY_WRITE_BUFFER || !g_copyWrite) {
        glBufferSubData(target, offset, size, data);
        WriteShadow(TargetShadow(target), offset, size, data);
        return;
    }
    WriteShadow(&g_pending[g_copyWrite].bytes, offset, size, data);
}

void GL_APIENTRY DeleteBuffers(GLsizei n, const GLuint* names) {
    for (GLsizei i = 0; i < n; i++) {
        g_bufferKinds.erase(names[i]);
        g_pending.erase(names[i]);
        g_elementShadows.erase(names[i]);
        if (g_copyWrite == names[i]) g_copyWrite = 0;
        if (g_copyWriteBound == names[i]) g_copyWriteBound = 0;
        if (g_elementBinding == names[i]) g_elementBinding = 0;
    }
    glDeleteBuffers(n, names);
}

// Programs with flat-shaded outputs, known from their shaders' sources.
void GL_APIENTRY ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    bool flat = false;
    for (GLsizei i = 0; i < count; i++) {
        std::string text = lengths && lengths[i] >= 0 ? std::string(strings[i], static_cast<size_t>(lengths[i]))
                                                      : std::string(strings[i]);
        flat = flat || text.find("flat ") != std::string::npos;
    }
    g_flatShaders[shader] = flat;
    glShaderSource(shader, count, strings, lengths);
}

void GL_APIENTRY AttachShader(GLuint program, GLuint shader) {
    if (g_flatShaders[shader]) g_flatPrograms[program] = true;
    glAttachShader(program, shader);
}

void GL_APIENTRY DeleteShader(GLuint shader) {
    g_flatShaders.erase(shader);
    glDeleteShader(shader);
}

void GL_APIENTRY UseProgram(GLuint program) {
    g_programFlat = program && g_flatPrograms[program];
    glUseProgram(program);
}

void GL_APIENTRY DeleteProgram(GLuint program) {
    g_flatPrograms.erase(program);
    glDeleteProgram(program);
}

// Draws triangles of a flat program so that WebGL2's provoking vertex (a triangle's last) is the
// one GL's first-vertex convention takes: each triangle becomes one of a list, rotated so that
// vertex goes last (a rotation keeps the winding). vertex(i) is the i-th vertex of the draw.
template <class Vertex>
bool DrawFlat(GLenum mode, GLsizei count, Vertex vertex) {
    if (mode != GL_TRIANGLES && mode != GL_TRIANGLE_STRIP && mode != GL_TRIANGLE_FAN) return false;
    g_flatIndices.clear();
    auto add = [](uint32_t a, uint32_t b, uint32_t c) { g_flatIndices.insert(g_flatIndices.end(), {a, b, c}); };
    if (mode == GL_TRIANGLES) {
        for (GLsizei i = 0; i + 2 < count; i += 3) add(vertex(i + 1), vertex(i + 2), vertex(i));
    } else if (mode == GL_TRIANGLE_STRIP) {  // triangle i: (i, i+1, i+2), odd ones as (i+1, i, i+2)
        for (GLsizei i = 0; i + 2 < count; i++) {
            if (i % 2 == 0) add(vertex(i + 1), vertex(i + 2), vertex(i));
            else add(vertex(i + 2), vertex(i + 1), vertex(i));
        }
    } else {  // fan triangle i: (0, i+1, i+2), provoking i+1
        for (GLsizei i = 0; i + 2 < count; i++) add(vertex(i + 2), vertex(0), vertex(i + 1));
    }
    if (!g_flatIndexBuffer) glGenBuffers(1, &g_flatIndexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_flatIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(g_flatIndices.size() * 4), g_flatIndices.data(),
                 GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g_flatIndices.size()), GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_elementBinding);
    return true;
}

void GL_APIENTRY DrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (g_programFlat && DrawFlat(mode, count, [first](GLsizei i) { return static_cast<uint32_t>(first + i); }))
        return;
    glDrawArrays(mode, first, count);
}

void GL_APIENTRY DrawElements(GLenum mode, GLsizei count, GLenum type, const void* offset) {
    const std::vector<uint8_t>* shadow = ElementShadow(g_elementBinding);
    size_t start = reinterpret_cast<uintptr_t>(offset);
    size_t size = type == GL_UNSIGNED_INT ? 4 : 2;
    if (g_programFlat && shadow && start + static_cast<size_t>(count) * size <= shadow->size()) {
        const uint8_t* bytes = shadow->data() + start;
        auto vertex = [bytes, size](GLsizei i) {
            uint32_t v = 0;
            std::memcpy(&v, bytes + static_cast<size_t>(i) * size, size);  // little-endian
            return v;
        };
        if (DrawFlat(mode, count, vertex)) return;
    }
    glDrawElements(mode, count, type, offset);
}

void GL_APIENTRY DrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                        GLint baseVertex) {
    if (baseVertex != 0) {
        static bool said = false;
        WarnOnce(said, "WebGL2 has no base vertex: indexed draws with one are skipped");
        return;
    }
    DrawElements(mode, count, type, indices);
}

void* GL_APIENTRY MapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield) {
    g_mapped.resize(static_cast<size_t>(length));
    g_mappedTarget = target;
    g_mappedOffset = offset;
    return g_mapped.data();
}

GLboolean GL_APIENTRY UnmapBuffer(GLenum target) {
    if (target != g_mappedTarget) return GL_FALSE;
    glBufferSubData(target, g_mappedOffset, static_cast<GLsizeiptr>(g_mapped.size()), g_mapped.data());
    g_mappedTarget = 0;
    return GL_TRUE;
}

}  // namespace

bool LoadGlApi(const char** missing) {
#define QV_GL_REAL(name) gl.name = gl##name;
#define QV_GL_OURS(name) gl.name = name;
    QV_GL_REAL(GetError) QV_GL_REAL(GetIntegerv) QV_GL_OURS(GetFloatv) QV_GL_REAL(GetString)
    QV_GL_OURS(Enable) QV_GL_OURS(Disable) QV_GL_REAL(Clear) QV_GL_REAL(ClearColor) QV_GL_OURS(ClearDepth)
    QV_GL_REAL(ColorMask) QV_GL_REAL(DepthMask) QV_GL_REAL(DepthFunc) QV_GL_OURS(DepthRange)
    QV_GL_REAL(BlendFunc) QV_GL_REAL(CullFace) QV_GL_REAL(FrontFace) QV_GL_REAL(Viewport) QV_GL_REAL(LineWidth) QV_GL_REAL(Scissor)
    QV_GL_OURS(PixelStorei) QV_GL_OURS(ReadPixels) QV_GL_REAL(ReadBuffer) QV_GL_OURS(DrawBuffer)
    QV_GL_REAL(Flush) QV_GL_REAL(Finish) QV_GL_OURS(ProvokingVertex) QV_GL_REAL(GenTextures)
    QV_GL_OURS(DeleteTextures) QV_GL_OURS(BindTexture) QV_GL_OURS(ActiveTexture) QV_GL_OURS(TexImage2D)
    QV_GL_OURS(TexSubImage2D) QV_GL_OURS(TexParameteri) QV_GL_REAL(TexParameteriv) QV_GL_REAL(GenSamplers)
    QV_GL_REAL(DeleteSamplers) QV_GL_REAL(BindSampler) QV_GL_OURS(SamplerParameteri)
    QV_GL_OURS(SamplerParameterf) QV_GL_OURS(SamplerParameterfv) QV_GL_OURS(PolygonMode)
    QV_GL_REAL(GenFramebuffers) QV_GL_REAL(DeleteFramebuffers) QV_GL_REAL(BindFramebuffer)
    QV_GL_REAL(FramebufferTexture2D) QV_GL_REAL(FramebufferRenderbuffer) QV_GL_REAL(CheckFramebufferStatus)
    QV_GL_REAL(BlitFramebuffer) QV_GL_REAL(GenRenderbuffers) QV_GL_REAL(DeleteRenderbuffers)
    QV_GL_REAL(BindRenderbuffer) QV_GL_OURS(RenderbufferStorage) QV_GL_REAL(GenBuffers) QV_GL_OURS(DeleteBuffers)
    QV_GL_OURS(BindBuffer) QV_GL_OURS(BufferData) QV_GL_OURS(BufferSubData) QV_GL_OURS(MapBufferRange)
    QV_GL_OURS(UnmapBuffer) QV_GL_REAL(GenVertexArrays) QV_GL_REAL(DeleteVertexArrays)
    QV_GL_REAL(BindVertexArray) QV_GL_REAL(EnableVertexAttribArray) QV_GL_REAL(DisableVertexAttribArray)
    QV_GL_OURS(VertexAttribPointer) QV_GL_REAL(VertexAttrib4f) QV_GL_OURS(DrawArrays) QV_GL_OURS(DrawElements)
    QV_GL_OURS(DrawElementsBaseVertex) QV_GL_REAL(CreateShader) QV_GL_OURS(ShaderSource)
    QV_GL_REAL(CompileShader) QV_GL_REAL(GetShaderiv) QV_GL_REAL(GetShaderInfoLog) QV_GL_OURS(DeleteShader)
    QV_GL_REAL(CreateProgram) QV_GL_OURS(AttachShader) QV_GL_REAL(BindAttribLocation)
    QV_GL_OURS(BindFragDataLocation) QV_GL_REAL(LinkProgram) QV_GL_REAL(GetProgramiv)
    QV_GL_REAL(GetProgramInfoLog) QV_GL_OURS(UseProgram) QV_GL_OURS(DeleteProgram) QV_GL_REAL(GetUniformLocation)
    QV_GL_REAL(Uniform1i) QV_GL_REAL(Uniform1f) QV_GL_REAL(Uniform2f) QV_GL_REAL(Uniform4f) QV_GL_REAL(Uniform3fv)
    QV_GL_REAL(Uniform4fv) QV_GL_REAL(UniformMatrix3fv) QV_GL_REAL(UniformMatrix4fv)
#undef QV_GL_REAL
#undef QV_GL_OURS
#define QV_GL_CHECK(name, NAME)                   \
    if (!gl.name) {                               \
        if (missing) *missing = "gl" #name;       \
        return false;                             \
    }
    QV_GL_FUNCTIONS(QV_GL_CHECK)
#undef QV_GL_CHECK
    return true;
}
