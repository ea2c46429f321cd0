// GLSL programs that stand in for Direct3D 8's fixed-function pipeline, generated from a ProgramKey.
//
// Matrices arrive as Direct3D stores them (row vectors, v' = v * M) and are uploaded untransposed,
// so GL's column-major reading makes `M * v` compute Direct3D's v * M.
// Attribute locations: 0 position, 1 normal, 2 diffuse, 3 specular, 4 texture set 0, 5 texture set 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/d3d8/internal.h"

namespace {

// The shading language: GLSL 3.30 core on the desktop; GLSL ES 3.00 in the browser (WebGL2), which
// has no geometry shader (points are GL points sized by gl_PointSize, sprites take gl_PointCoord)
// and reads vertex colours as R, G, B, A where Direct3D stores B, G, R, A (swizzled back below).
#ifdef __EMSCRIPTEN__
constexpr bool kGlslEs = true;
const char* const kGlslHeader = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
#else
constexpr bool kGlslEs = false;
const char* const kGlslHeader = "#version 330 core\n";
#endif

void Add(std::string& s, const char* text) { s += text; }

std::string Format(const char* fmt, int a, int b = 0, int c = 0) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, a, b, c);
    return buffer;
}

// Colour source for lighting: 0 material, 1 vertex diffuse, 2 vertex specular; an absent vertex
// colour falls back to the material.
std::string ColourSource(const ProgramKey& k, int source, const char* material) {
    if (k.colorVertex) {
        if (source == D3DMCS_COLOR1 && k.hasDiffuse) return "aDiffuse";
        if (source == D3DMCS_COLOR2 && k.hasSpecular) return "aSpecular";
    }
    return material;
}

std::string VertexShader(const ProgramKey& k) {
    const char* out = k.points && !kGlslEs ? "g" : "v";  // points go through the geometry shader first
    const char* flat = k.flat ? "flat " : "";
    std::string s = kGlslHeader;
    Add(s,
        "layout(location = 0) in vec4 aPos;\n"
        "layout(location = 1) in vec3 aNormal;\n"
        "layout(location = 4) in vec2 aTex0;\n"
        "layout(location = 5) in vec2 aTex1;\n"
        "uniform mat4 uWorldView;\n"
        "uniform mat4 uProj;\n"
        "uniform mat3 uNormalMatrix;\n"
        "uniform vec4 uViewport;\n"  // x, y, width, height of the Direct3D viewport
        "uniform mat4 uTexMatrix[2];\n"
        "uniform vec3 uLightDir[8];\n"  // camera space, towards the light
        "uniform vec4 uLightDiffuse[8];\n"
        "uniform vec4 uLightSpecular[8];\n"
        "uniform vec4 uLightAmbient[8];\n"
        "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\n"
        "uniform float uMatPower;\n"
        "uniform vec4 uAmbient;\n"
        "uniform vec4 uPoint;\n"  // size, minimum, maximum
        "uniform vec3 uPointScale;\n");
    Add(s, kGlslEs ? "layout(location = 2) in vec4 aDiffuseBgra;\n#define aDiffuse aDiffuseBgra.bgra\n"
                     "layout(location = 3) in vec4 aSpecularBgra;\n#define aSpecular aSpecularBgra.bgra\n"
                   : "layout(location = 2) in vec4 aDiffuse;\nlayout(location = 3) in vec4 aSpecular;\n");
    s += std::string(flat) + "out vec4 " + out + "Diffuse;\n";
    s += std::string(flat) + "out vec4 " + out + "Specular;\n";
    s += std::string("out vec2 ") + out + "Tex0;\nout vec2 " + out + "Tex1;\n";
    if (k.points && !kGlslEs) Add(s, "out float gSize;\n");
    Add(s, "void main() {\n");
    if (k.rhw) {
        // Pre-transformed: x, y are pixels of the target with centres on integers, z is depth 0..1,
        // w = 1/rhw keeps the interpolation perspective-correct. The vertices move up and left by
        // 1/1024 pixel, far below anything visible but above the float noise of the interpolation:
        // a quad on whole pixels (corners (0, 0) and (W, H)), whose texture coordinates fall on
        // texel edges at the pixel centres, then samples the texel right of and below each edge
        // as exact arithmetic does, instead of its neighbour wherever the noise comes out
        // negative; and an edge through pixel centres covers them by Direct3D's top-left rule.
        Add(s,
            "    float w = aPos.w == 0.0 ? 1.0 : 1.0 / aPos.w;\n"
            "    vec2 ndc = vec2(2.0 * (aPos.x + (0.5 - 1.0 / 1024.0) - uViewport.x) / uViewport.z - 1.0,\n"
            "                    2.0 * (aPos.y + (0.5 - 1.0 / 1024.0) - uViewport.y) / uViewport.w - 1.0);\n"
            "    gl_Position = vec4(ndc * w, (2.0 * aPos.z - 1.0) * w, w);\n"
            "    vec3 P = vec3(0.0);\n"
            "    vec3 N = vec3(0.0);\n");
    } else {
        // Camera space, then clip space with y negated (targets are stored top row first), depth
        // 0 < z <= w mapped onto GL's -w..w, and half a pixel added so pixel centres fall on integers.
        Add(s,
            "    vec4 pc = uWorldView * vec4(aPos.xyz, 1.0);\n"
            "    vec4 clip = uProj * pc;\n"
            "    gl_Position = vec4(clip.x + clip.w / uViewport.z, -clip.y + clip.w / uViewport.w,\n"
            "                       2.0 * clip.z - clip.w, clip.w);\n"
            "    vec3 P = pc.xyz;\n");
        if (k.hasNormal)
            s += k.normalizeNormals ? "    vec3 N = normalize(uNormalMatrix * aNormal);\n"
                                    : "    vec3 N = uNormalMatrix * aNormal;\n";
        else
            Add(s, "    vec3 N = vec3(0.0);\n");
    }
    std::string diffuseIn = k.hasDiffuse ? "aDiffuse" : "vec4(1.0)";
    std::string specularIn = k.hasSpecular ? "aSpecular" : "vec4(0.0)";
    if (k.lighting && !k.rhw) {
        std::string cd = ColourSource(k, k.diffuseSource, "uMatDiffuse");
        std::string cs = ColourSource(k, k.specularSource, "uMatSpecular");
        std::string ca = ColourSource(k, k.ambientSource, "uMatAmbient");
        std::string ce = ColourSource(k, k.emissiveSource, "uMatEmissive");
        s += "    vec4 Cd = " + cd + ";\n    vec4 Cs = " + cs + ";\n    vec4 Ca = " + ca + ";\n    vec4 Ce = " +
             ce + ";\n";
        Add(s,
            "    vec3 ambientSum = uAmbient.rgb;\n"
            "    vec3 diffuseSum = vec3(0.0);\n"
            "    vec3 specularSum = vec3(0.0);\n");
        s += Format("    for (int i = 0; i < %d; i++) {\n", k.lightCount);
        Add(s,
            "        vec3 L = uLightDir[i];\n"
            "        ambientSum += uLightAmbient[i].rgb;\n"
            "        float nl = dot(N, L);\n"
            "        if (nl > 0.0) {\n"
            "            diffuseSum += uLightDiffuse[i].rgb * nl;\n");
        if (k.specularEnable) {
            s += k.localViewer ? "            vec3 H = normalize(normalize(-P) + L);\n"
                               : "            vec3 H = normalize(vec3(0.0, 0.0, -1.0) + L);\n";
            Add(s,
                "            float nh = max(dot(N, H), 0.0);\n"
                "            float f = uMatPower > 0.0 ? (nh > 0.0 ? pow(nh, uMatPower) : 0.0) : 1.0;\n"
                "            specularSum += uLightSpecular[i].rgb * f;\n");
        }
        Add(s,
            "        }\n"
            "    }\n");
        s += std::string("    ") + out +
             "Diffuse = clamp(vec4(Ce.rgb + Ca.rgb * ambientSum + Cd.rgb * diffuseSum, Cd.a), 0.0, 1.0);\n";
        s += std::string("    ") + out + "Specular = clamp(vec4(Cs.rgb * specularSum, Cs.a), 0.0, 1.0);\n";
    } else {
        s += std::string("    ") + out + "Diffuse = " + diffuseIn + ";\n";
        s += std::string("    ") + out + "Specular = " + specularIn + ";\n";
    }
    // Texture coordinates of stages 0 and 1.
    for (int i = 0; i < 2; i++) {
        const StageKey& st = k.stage[i];
        std::string src;
        if (k.rhw || st.texGen == 0) {
            if (st.coordSet < k.texCount && st.coordSet < 2)
                src = std::string("vec4(aTex") + char('0' + st.coordSet) + ", 1.0, 0.0)";
            else
                src = "vec4(0.0, 0.0, 1.0, 0.0)";
        } else if (st.texGen == 1) {
            src = "vec4(N, 1.0)";
        } else if (st.texGen == 2) {
            src = "vec4(P, 1.0)";
        } else {
            src = k.localViewer ? "vec4(reflect(normalize(P), N), 1.0)"
                                : "vec4(2.0 * dot(vec3(0.0, 0.0, -1.0), N) * N - vec3(0.0, 0.0, -1.0), 1.0)";
        }
        std::string name = std::string(out) + "Tex" + char('0' + i);
        if (!k.rhw && st.transformCount > 0)
            s += "    " + name + " = (uTexMatrix[" + char('0' + i) + "] * " + src + ").xy;\n";
        else
            s += "    " + name + " = " + src + ".xy;\n";
    }
    if (k.points) {
        if (k.pointScale && !k.rhw)
            Add(s,
                "    float De = length(P);\n"
                "    float size = uViewport.w * uPoint.x *\n"
                "                 sqrt(1.0 / (uPointScale.x + uPointScale.y * De + uPointScale.z * De * De));\n");
        else
            Add(s, "    float size = uPoint.x;\n");
        Add(s, kGlslEs ? "    gl_PointSize = max(min(size, uPoint.z), uPoint.y);\n"
                       : "    gSize = max(min(size, uPoint.z), uPoint.y);\n");
    }
    Add(s, "}\n");
    return s;
}

// Expands each point into a screen-aligned square of gSize pixels around its projected centre;
// (0,0) at the top-left corner on screen and (1,1) at the bottom-right when point sprites are on.
std::string GeometryShader(const ProgramKey& k) {
    const char* flat = k.flat ? "flat " : "";
    std::string s = kGlslHeader;
    Add(s,
        "layout(points) in;\n"
        "layout(triangle_strip, max_vertices = 4) out;\n"
        "uniform vec4 uViewport;\n"
        "in vec4 gDiffuse[];\n"
        "in vec4 gSpecular[];\n"
        "in vec2 gTex0[];\n"
        "in vec2 gTex1[];\n"
        "in float gSize[];\n");
    s += std::string(flat) + "out vec4 vDiffuse;\n";
    s += std::string(flat) + "out vec4 vSpecular;\n";
    Add(s,
        "out vec2 vTex0;\n"
        "out vec2 vTex1;\n"
        "void main() {\n"
        "    vec4 p = gl_in[0].gl_Position;\n"
        "    vec2 halfSize = vec2(gSize[0] / uViewport.z, gSize[0] / uViewport.w) * p.w;\n"
        "    for (int i = 0; i < 4; i++) {\n"
        "        vec2 corner = vec2(float(i & 1), float(i >> 1));\n"  // top-left, top-right, bottom-left, bottom-right
        "        gl_Position = vec4(p.xy + (corner * 2.0 - 1.0) * halfSize, p.z, p.w);\n"
        "        vDiffuse = gDiffuse[0];\n"
        "        vSpecular = gSpecular[0];\n");
    if (k.pointSprite)
        Add(s,
            "        vTex0 = corner;\n"
            "        vTex1 = corner;\n");
    else
        Add(s,
            "        vTex0 = gTex0[0];\n"
            "        vTex1 = gTex1[0];\n");
    Add(s,
        "        EmitVertex();\n"
        "    }\n"
        "    EndPrimitive();\n"
        "}\n");
    return s;
}

std::string Argument(const StageKey& st, int arg, bool alpha, int stage) {
    std::string v;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: v = "vDiffuse"; break;
        case D3DTA_CURRENT: v = "cur"; break;
        case D3DTA_TEXTURE: v = st.hasTexture ? std::string("t") + char('0' + stage) : "vec4(1.0)"; break;
        case D3DTA_TFACTOR: v = "uTFactor"; break;
        case D3DTA_SPECULAR: v = "vSpecular"; break;
        default: v = "cur"; break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) v = "vec4(" + v + ".a)";
    if (arg & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
    return v + (alpha ? ".a" : ".rgb");
}

std::string Operation(int op, const std::string& a1, const std::string& a2, const std::string& current) {
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 + " * " + a2;
        case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
        case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
        case D3DTOP_ADD: return a1 + " + " + a2;
        case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
        case 9: return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";  // ADDSIGNED2X
        case 10: return a1 + " - " + a2;                         // SUBTRACT
        default: return current;                                 // DISABLE or unsupported: unchanged
    }
}

// QUORVEX_CHEAPEST_FRAGMENT_SHADER=1 (a measuring aid, never set by the show): every fragment is
// written white with no texture, no arithmetic and no alpha test, so a timedemo shows what the
// same draws cost when shading is as cheap as it can be.
bool CheapestFragments() {
    static const bool cheapest = [] {
        const char* value = std::getenv("QUORVEX_CHEAPEST_FRAGMENT_SHADER");
        return value && *value && *value != '0';
    }();
    return cheapest;
}

bool InRange(int op) {
    return op == D3DTOP_DISABLE || op == D3DTOP_SELECTARG1 || op == D3DTOP_SELECTARG2 || op == D3DTOP_MODULATE;
}

std::string FragmentShader(const ProgramKey& k) {
    if (CheapestFragments())
        return std::string(kGlslHeader) +
               "out vec4 fragColor;\n"
               "void main() { fragColor = vec4(1.0); }\n";
    const char* flat = k.flat ? "flat " : "";
    std::string s = kGlslHeader;
    s += std::string(flat) + "in vec4 vDiffuse;\n";
    s += std::string(flat) + "in vec4 vSpecular;\n";
    Add(s,
        "in vec2 vTex0;\n"
        "in vec2 vTex1;\n"
        "uniform sampler2D uTex0;\n"
        "uniform sampler2D uTex1;\n"
        "uniform vec4 uTFactor;\n"
        "uniform float uAlphaRef;\n"
        "out vec4 fragColor;\n");
    // A sprite's (0, 0) is its top-left corner on screen: GL's lower left in the stored targets.
    if (kGlslEs && k.points && k.pointSprite)
        Add(s, "#define vTex0 vec2(gl_PointCoord.x, 1.0 - gl_PointCoord.y)\n#define vTex1 vTex0\n");
    Add(s,
        "void main() {\n"
        "    vec4 cur = vDiffuse;\n");
    for (int i = 0; i < 2; i++) {
        const StageKey& st = k.stage[i];
        if (!st.colorOp) break;
        if (st.hasTexture) s += Format("    vec4 t%d = texture(uTex%d, vTex%d);\n", i, i, i);
        std::string c = Operation(st.colorOp, Argument(st, st.colorArg1, false, i), Argument(st, st.colorArg2, false, i),
                                  "cur.rgb");
        std::string a = Operation(st.alphaOp, Argument(st, st.alphaArg1, true, i), Argument(st, st.alphaArg2, true, i),
                                  "cur.a");
        // Selecting and modulating values of 0..1 (texels, colours, the factor, the clamped
        // current colour, their complements) cannot leave 0..1: no clamp is needed then.
        if (InRange(st.colorOp) && InRange(st.alphaOp))
            s += "    cur = vec4(" + c + ", " + a + ");\n";
        else
            s += "    cur = clamp(vec4(" + c + ", " + a + "), 0.0, 1.0);\n";
    }
    if (k.specularEnable) Add(s, "    cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n");
    if (k.alphaTest) {
        static const char* kCompare[] = {"false", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        int f = k.alphaFunc >= 1 && k.alphaFunc <= 8 ? k.alphaFunc : 8;
        if (f == 1)
            Add(s, "    discard;\n");
        else if (f != 8)
            s += std::string("    if (!(floor(cur.a * 255.0 + 0.5) ") + kCompare[f] + " uAlphaRef)) discard;\n";
    }
    Add(s,
        "    fragColor = cur;\n"
        "}\n");
    return s;
}

GLuint Compile(GLenum type, const std::string& source) {
    GLuint shader = gl.CreateShader(type);
    const char* text = source.c_str();
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "quorvex: fixed-function shader does not compile:\n%s\n%s\n", log, text);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// The window's picture: one quad over the viewport sampling the back buffer with the sampler bound
// to unit 0; texture row 0 (the picture's top row) lands at the top of the viewport.
GLuint BuildGlPresentProgram() {
    GLuint vs = Compile(GL_VERTEX_SHADER,
                        std::string(kGlslHeader) +
                        "out vec2 vUv;\n"
                        "void main() {\n"
                        "    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
                        "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
                        "    vUv = vec2(corner.x, 1.0 - corner.y);\n"
                        "}\n");
    GLuint fs = Compile(GL_FRAGMENT_SHADER,
                        std::string(kGlslHeader) +
                        "in vec2 vUv;\n"
                        "uniform sampler2D uPicture;\n"
                        "out vec4 fragColor;\n"
                        "void main() { fragColor = texture(uPicture, vUv); }\n");
    GLuint program = vs && fs ? gl.CreateProgram() : 0;
    if (program) {
        gl.AttachShader(program, vs);
        gl.AttachShader(program, fs);
        gl.BindFragDataLocation(program, 0, "fragColor");
        gl.LinkProgram(program);
        GLint ok = 0;
        gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            gl.DeleteProgram(program);
            program = 0;
        }
    }
    if (vs) gl.DeleteShader(vs);
    if (fs) gl.DeleteShader(fs);
    return program;
}

GLuint BuildGlProgram(const ProgramKey& key) {
    GLuint vs = Compile(GL_VERTEX_SHADER, VertexShader(key));
    GLuint fs = Compile(GL_FRAGMENT_SHADER, FragmentShader(key));
    const bool geometry = key.points && !kGlslEs;
    GLuint gs = geometry ? Compile(GL_GEOMETRY_SHADER, GeometryShader(key)) : 0;
    if (!vs || !fs || (geometry && !gs)) {
        if (vs) gl.DeleteShader(vs);
        if (fs) gl.DeleteShader(fs);
        if (gs) gl.DeleteShader(gs);
        return 0;
    }
    GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    if (gs) gl.AttachShader(program, gs);
    gl.BindFragDataLocation(program, 0, "fragColor");
    gl.LinkProgram(program);
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    if (gs) gl.DeleteShader(gs);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
        std::fprintf(stderr, "quorvex: fixed-function program does not link:\n%s\n", log);
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}
