// The OpenGL 3.3 core entry points the Direct3D 8 layer calls, loaded through PlatformGLProc once a
// context is current. Only src/platform (and the layer's own tests and benchmark) include this.
#pragma once
#ifdef __EMSCRIPTEN__
#include "platform/web/gl_names.h"  // WebGL2 (OpenGL ES 3.0) plus the desktop names the layer uses
#else
#include <GL/glcorearb.h>
#endif

// X(member name, PFNGL...PROC type suffix)
#define QV_GL_FUNCTIONS(X)                                         \
    X(GetError, GETERROR)                                          \
    X(GetIntegerv, GETINTEGERV)                                    \
    X(GetFloatv, GETFLOATV)                                        \
    X(GetString, GETSTRING)                                        \
    X(Enable, ENABLE)                                              \
    X(Disable, DISABLE)                                            \
    X(Clear, CLEAR)                                                \
    X(ClearColor, CLEARCOLOR)                                      \
    X(ClearDepth, CLEARDEPTH)                                      \
    X(ColorMask, COLORMASK)                                        \
    X(DepthMask, DEPTHMASK)                                        \
    X(DepthFunc, DEPTHFUNC)                                        \
    X(DepthRange, DEPTHRANGE)                                      \
    X(BlendFunc, BLENDFUNC)                                        \
    X(CullFace, CULLFACE)                                          \
    X(FrontFace, FRONTFACE)                                        \
    X(Viewport, VIEWPORT)                                          \
    X(LineWidth, LINEWIDTH)                                        \
    X(Scissor, SCISSOR)                                            \
    X(PixelStorei, PIXELSTOREI)                                    \
    X(ReadPixels, READPIXELS)                                      \
    X(ReadBuffer, READBUFFER)                                      \
    X(DrawBuffer, DRAWBUFFER)                                      \
    X(Flush, FLUSH)                                                \
    X(Finish, FINISH)                                              \
    X(ProvokingVertex, PROVOKINGVERTEX)                            \
    X(GenTextures, GENTEXTURES)                                    \
    X(DeleteTextures, DELETETEXTURES)                              \
    X(BindTexture, BINDTEXTURE)                                    \
    X(ActiveTexture, ACTIVETEXTURE)                                \
    X(TexImage2D, TEXIMAGE2D)                                      \
    X(TexSubImage2D, TEXSUBIMAGE2D)                                \
    X(TexParameteri, TEXPARAMETERI)                                \
    X(TexParameteriv, TEXPARAMETERIV)                              \
    X(GenSamplers, GENSAMPLERS)                                    \
    X(DeleteSamplers, DELETESAMPLERS)                              \
    X(BindSampler, BINDSAMPLER)                                    \
    X(SamplerParameteri, SAMPLERPARAMETERI)                        \
    X(SamplerParameterf, SAMPLERPARAMETERF)                        \
    X(SamplerParameterfv, SAMPLERPARAMETERFV)                      \
    X(PolygonMode, POLYGONMODE)                                    \
    X(GenFramebuffers, GENFRAMEBUFFERS)                            \
    X(DeleteFramebuffers, DELETEFRAMEBUFFERS)                      \
    X(BindFramebuffer, BINDFRAMEBUFFER)                            \
    X(FramebufferTexture2D, FRAMEBUFFERTEXTURE2D)                  \
    X(FramebufferRenderbuffer, FRAMEBUFFERRENDERBUFFER)            \
    X(CheckFramebufferStatus, CHECKFRAMEBUFFERSTATUS)              \
    X(BlitFramebuffer, BLITFRAMEBUFFER)                            \
    X(GenRenderbuffers, GENRENDERBUFFERS)                          \
    X(DeleteRenderbuffers, DELETERENDERBUFFERS)                    \
    X(BindRenderbuffer, BINDRENDERBUFFER)                          \
    X(RenderbufferStorage, RENDERBUFFERSTORAGE)                    \
    X(GenBuffers, GENBUFFERS)                                      \
    X(DeleteBuffers, DELETEBUFFERS)                                \
    X(BindBuffer, BINDBUFFER)                                      \
    X(BufferData, BUFFERDATA)                                      \
    X(BufferSubData, BUFFERSUBDATA)                                \
    X(MapBufferRange, MAPBUFFERRANGE)                              \
    X(UnmapBuffer, UNMAPBUFFER)                                    \
    X(GenVertexArrays, GENVERTEXARRAYS)                            \
    X(DeleteVertexArrays, DELETEVERTEXARRAYS)                      \
    X(BindVertexArray, BINDVERTEXARRAY)                            \
    X(EnableVertexAttribArray, ENABLEVERTEXATTRIBARRAY)            \
    X(DisableVertexAttribArray, DISABLEVERTEXATTRIBARRAY)          \
    X(VertexAttribPointer, VERTEXATTRIBPOINTER)                    \
    X(VertexAttrib4f, VERTEXATTRIB4F)                              \
    X(DrawArrays, DRAWARRAYS)                                      \
    X(DrawElements, DRAWELEMENTS)                                  \
    X(DrawElementsBaseVertex, DRAWELEMENTSBASEVERTEX)              \
    X(CreateShader, CREATESHADER)                                  \
    X(ShaderSource, SHADERSOURCE)                                  \
    X(CompileShader, COMPILESHADER)                                \
    X(GetShaderiv, GETSHADERIV)                                    \
    X(GetShaderInfoLog, GETSHADERINFOLOG)                          \
    X(DeleteShader, DELETESHADER)                                  \
    X(CreateProgram, CREATEPROGRAM)                                \
    X(AttachShader, ATTACHSHADER)                                  \
    X(BindAttribLocation, BINDATTRIBLOCATION)                      \
    X(BindFragDataLocation, BINDFRAGDATALOCATION)                  \
    X(LinkProgram, LINKPROGRAM)                                    \
    X(GetProgramiv, GETPROGRAMIV)                                  \
    X(GetProgramInfoLog, GETPROGRAMINFOLOG)                        \
    X(UseProgram, USEPROGRAM)                                      \
    X(DeleteProgram, DELETEPROGRAM)                                \
    X(GetUniformLocation, GETUNIFORMLOCATION)                      \
    X(Uniform1i, UNIFORM1I)                                        \
    X(Uniform1f, UNIFORM1F)                                        \
    X(Uniform2f, UNIFORM2F)                                        \
    X(Uniform4f, UNIFORM4F)                                        \
    X(Uniform3fv, UNIFORM3FV)                                      \
    X(Uniform4fv, UNIFORM4FV)                                      \
    X(UniformMatrix3fv, UNIFORMMATRIX3FV)                          \
    X(UniformMatrix4fv, UNIFORMMATRIX4FV)

// One function pointer per QV_GL_FUNCTIONS entry, named without the gl prefix, so the layer writes
// gl.Clear(...) where plain GL code writes glClear(...). The list drives both this struct and
// LoadGlApi's loader, so adding an entry point takes a single X line. Its suffix must name a
// PFNGL...PROC typedef that glcorearb.h declares, or gl_names.h under Emscripten, or the build
// stops. A function the platform's GL cannot supply makes LoadGlApi fail as a whole. Entries load
// in list order, so after a failure the missing member and all later ones keep the values they had
// before the call.
struct GlApi {
// Each expansion yields a declaration such as PFNGLGETERRORPROC GetError = nullptr;. The null
// default lets code test a member before loading. A member the loader never reached, because an
// earlier entry was missing, stays null after LoadGlApi returns false, so callers must not rely on
// any member unless the whole load succeeded.
#define QV_GL_MEMBER(name, NAME) PFNGL##NAME##PROC name = nullptr;
    QV_GL_FUNCTIONS(QV_GL_MEMBER)
#undef QV_GL_MEMBER
};

// The single table all of the layer's GL calls go through, defined in gl_api.cpp. Its pointers are
// the ones PlatformGLProc returned while the context that was current during LoadGlApi was bound.
// There is one table for the whole program, not one per context. Any other context the layer draws
// with is therefore reached through these same pointers. LoadGlApi must have returned true before
// device code calls through it. A load that stopped partway leaves later members null, and the
// name of the first missing function is only reported through LoadGlApi's missing argument.
extern GlApi gl;

// Loads every entry point; false (with the first missing name in *missing) when one is absent.
bool LoadGlApi(const char** missing);
