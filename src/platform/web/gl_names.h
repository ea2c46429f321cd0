// The GL names the Direct3D 8 layer is written with, for the browser build: WebGL2 is OpenGL ES
// 3.0, whose header brings most of them; the few desktop-only entry points and constants the layer
// names are declared here (public values), and gl_api.cpp stands in for them over what WebGL2 has.
#pragma once
#include <GLES3/gl32.h>

// Desktop-only constants (the layer's calls with them are translated in gl_api.cpp).
#define GL_BGR 0x80E0
#define GL_BGRA 0x80E1
#define GL_UNSIGNED_SHORT_1_5_5_5_REV 0x8366
#define GL_UNSIGNED_SHORT_4_4_4_4_REV 0x8365
#define GL_DEPTH_COMPONENT32 0x81A7
#define GL_TEXTURE_LOD_BIAS 0x8501
#define GL_POINT_SIZE_RANGE 0x0B12
#define GL_POINT 0x1B00
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02
#define GL_FRAMEBUFFER_SRGB 0x8DB9

// Desktop-only entry points.
typedef double GLdouble;
typedef void(GL_APIENTRYP PFNGLCLEARDEPTHPROC)(GLdouble depth);
typedef void(GL_APIENTRYP PFNGLDEPTHRANGEPROC)(GLdouble nearValue, GLdouble farValue);
typedef void(GL_APIENTRYP PFNGLDRAWBUFFERPROC)(GLenum buffer);
typedef void(GL_APIENTRYP PFNGLPROVOKINGVERTEXPROC)(GLenum mode);
typedef void(GL_APIENTRYP PFNGLPOLYGONMODEPROC)(GLenum face, GLenum mode);
typedef void(GL_APIENTRYP PFNGLBINDFRAGDATALOCATIONPROC)(GLuint program, GLuint color, const GLchar* name);
