// Loads the OpenGL entry points of the Direct3D 8 layer.
#include "platform/d3d8/gl_api.h"

#include "platform/platform.h"

// Starts all null; LoadGlApi fills it in place, so the header's extern declaration sees the loaded
// pointers.
GlApi gl;

bool LoadGlApi(const char** missing) {
// Looks up "gl" plus the member name, so GetError is fetched as glGetError, and returns at the
// first entry the platform lacks.
#define QV_GL_LOAD(name, NAME)                                                        \
    gl.name = reinterpret_cast<PFNGL##NAME##PROC>(PlatformGLProc("gl" #name));        \
    if (!gl.name) {                                                                   \
        if (missing) *missing = "gl" #name;                                           \
        return false;                                                                 \
    }
    QV_GL_FUNCTIONS(QV_GL_LOAD)
#undef QV_GL_LOAD
    return true;
}
