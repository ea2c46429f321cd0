// Scene transitions: the scene that has just ended is drawn once more into a texture and removed
// from over the new one (four quarters flying to the corners, a two-second crossfade, sixteen
// strips vanishing one after another), and the picture fades to black or from white over the rows
// of an order.
#include "effects/transitions.h"

#include "data/plugins.h"
#include "effects/toolkit.h"
#include "shell/display.h"
#include "shell/frame.h"
#include "shell/numeric.h"
#include "shell/timer.h"

namespace {

// One screen-space quad, corners in strip order: top-left, top-right, bottom-left, bottom-right.
struct ScreenQuad {
    ScreenVertex v[4];
};
static_assert(sizeof(ScreenQuad) == 4 * 28, "a quad is four screen vertices");

constexpr ScreenQuad MakeQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    return {{{x0, y0, 0.5f, 1.0f, 0xFFFFFFFF, u0, v0},
             {x1, y0, 0.5f, 1.0f, 0xFFFFFFFF, u1, v0},
             {x0, y1, 0.5f, 1.0f, 0xFFFFFFFF, u0, v1},
             {x1, y1, 0.5f, 1.0f, 0xFFFFFFFF, u1, v1}}};
}

// The captured screen is the texture's top-left 640 x 480 of 1024 x 512 texels: u = x / 1024 and
// v = y / 512, so the screen's right edge is u = 0.625 and its bottom edge v = 0.9375.
constexpr UINT kCaptureWidth = 1024;
constexpr UINT kCaptureHeight = 512;
constexpr float kCaptureRight = 0.625f;
constexpr float kCaptureBottom = 0.9375f;

constexpr D3DCOLOR kOpeningPurple = 0xFF6C0ABE;
constexpr D3DCOLOR kOpaqueBlack = 0xFF000000;

const RenderStatePair kOpaqueOverlay[] = {
    {D3DRS_ZENABLE, FALSE},         {D3DRS_ZWRITEENABLE, FALSE},     {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_LIGHTING, FALSE},        {D3DRS_FOGENABLE, FALSE},        {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
};
const RenderStatePair kBlendedOverlay[] = {
    {D3DRS_ZENABLE, FALSE},          {D3DRS_ZWRITEENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_NONE},  {D3DRS_LIGHTING, FALSE},
    {D3DRS_FOGENABLE, FALSE},        {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_SPECULARENABLE, FALSE},
};

// Device resources.
IDirect3DTexture8* g_captureTexture = nullptr;  // 1024 x 512 render target
IDirect3DSurface8* g_captureDepth = nullptr;    // its depth surface; without one, no depth buffer

// Capture state, held between BeginSceneCapture and EndSceneCapture.
SavedRenderTarget g_saved = {};                  // the screen's viewport, target and depth surface
IDirect3DSurface8* g_captureSurface = nullptr;   // level 0 of the capture texture

// The four quarters of the split, moved in place every frame and never put back.
ScreenQuad g_splitQuads[4] = {
    MakeQuad(0.0f, 0.0f, 320.0f, 240.0f, 0.0f, 0.0f, 0.3125f, 0.46875f),
    MakeQuad(320.0f, 0.0f, 640.0f, 240.0f, 0.3125f, 0.0f, 0.625f, 0.46875f),
    MakeQuad(0.0f, 240.0f, 320.0f, 480.0f, 0.0f, 0.46875f, 0.3125f, 0.9375f),
    MakeQuad(320.0f, 240.0f, 640.0f, 480.0f, 0.3125f, 0.46875f, 0.625f, 0.9375f),
};
// The whole screen from the capture; its colour is rewritten by every draw.
ScreenQuad g_fullScreenQuad = MakeQuad(0.0f, 0.0f, 640.0f, 480.0f, 0.0f, 0.0f, kCaptureRight, kCaptureBottom);

float g_crossfadeLevel1 = 1.0f;  // opacity of the old scene in the first crossfade, 1 down to 0
float g_crossfadeLevel2 = 1.0f;  // the same for the second crossfade
float g_stripWidths1[16] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,  // strips of the first wipe,
                            1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // 1 full to 0 gone
float g_stripWidths2[16] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,  // the same for the second
                            1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

// Draws the capture texture texel for pixel (point-sampled) with the given overlay states; `draw`
// submits the quads, then the filters go back to linear. The quads sample texel edges at the pixel
// centres; a 1:1 mapping magnifies, but a device whose level-of-detail arithmetic comes out a hair
// above 0 minifies some pixels instead, and a linear filter there would average neighbours, so
// the minification filter is point too.
template <size_t N, class Draw>
void DrawCapture(const RenderStatePair (&states)[N], Draw draw) {
    Device->SetVertexShader(kScreenVertexFvf);
    ApplyStateList(states);
    Device->SetTexture(0, g_captureTexture);
    Device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    Device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    draw();
    Device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    Device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
}

// The full-screen quad in one colour and alpha.
void DrawFullScreen(int alpha, D3DCOLOR rgb) {
    D3DCOLOR colour = static_cast<D3DCOLOR>(alpha) << 24 | rgb;
    for (ScreenVertex& v : g_fullScreenQuad.v) v.diffuse = colour;
    DrawScreenStrip(g_fullScreenQuad.v, 2);
}

// One crossfade: while the level is above 0, the captured scenes drawn over the screen with the
// level as their opacity, the level falling to 0 in two seconds.
template <class Scenes>
void Crossfade(float& level, Scenes scenes) {
    if (level == 0.0f) return;
    BeginSceneCapture();
    scenes();
    EndSceneCapture();
    DrawCapturedScreen(CrossfadeAlpha(level));
    CountDown(level, 0.5f);
}

// The sixteen strips of a wipe from the capture, each between the edges `edges` gives for its
// width; a strip of width 0 is still drawn, as a quad with no area.
template <class Edges>
void DrawStrips(const float (&widths)[16], Edges edges) {
    DrawCapture(kOpaqueOverlay, [&] {
        for (int k = 0; k < 16; k++) {
            StripEdges x = edges(k, widths[k]);
            ScreenQuad strip = MakeQuad(x.x0, 0.0f, x.x1, 480.0f, x.x0 / 1024.0f, 0.0f, x.x1 / 1024.0f, kCaptureBottom);
            DrawScreenStrip(strip.v, 2);
        }
    });
}

// The fades draw the full-screen quad untextured, blended by its vertex alpha.
void Fade(int alpha, D3DCOLOR rgb) {
    Device->SetVertexShader(kScreenVertexFvf);
    ApplyStateList(kBlendedOverlay);
    Device->SetTexture(0, nullptr);
    DrawFullScreen(alpha, rgb);
}

}  // namespace

QuarterStep QuarterSplitStep(int quad, float delta) {
    float sx = (quad & 1) ? 1.0f : -1.0f;
    float sy = quad < 2 ? -1.0f : 1.0f;
    return {delta * sx * 1600.0f / 3.0f, delta * sy * 400.0f};
}

int CrossfadeAlpha(float level) { return Nearest(level * 255.0f); }

int ShrinkingStrips(MusicPosition position, MusicPosition start) {
    int n = position - (start - 1);
    return n < 16 ? n : 16;
}

StripEdges StripTowardsLeft(int k, float width) {
    return {40.0f * static_cast<float>(k), 40.0f * (static_cast<float>(k) + width)};
}

StripEdges StripTowardsRight(int k, float width) {
    return {40.0f * (static_cast<float>(k + 1) - width), 40.0f * static_cast<float>(k + 1)};
}

int FadeAlpha(int rows, int lastRow) {
    int a = Nearest(static_cast<float>(rows * 255) / static_cast<float>(lastRow));
    return a < 0 ? 0 : (a > 255 ? 255 : a);
}

int TransitionsInit() {
    if (Device->CreateTexture(kCaptureWidth, kCaptureHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                              D3DPOOL_DEFAULT, &g_captureTexture) != D3D_OK &&
        Device->CreateTexture(kCaptureWidth, kCaptureHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5,
                              D3DPOOL_DEFAULT, &g_captureTexture) != D3D_OK) {
        g_captureTexture = nullptr;
        return -1;
    }
    if (Device->CreateDepthStencilSurface(kCaptureWidth, kCaptureHeight, D3DFMT_D32, D3DMULTISAMPLE_NONE,
                                          &g_captureDepth) != D3D_OK &&
        Device->CreateDepthStencilSurface(kCaptureWidth, kCaptureHeight, D3DFMT_D16, D3DMULTISAMPLE_NONE,
                                          &g_captureDepth) != D3D_OK)
        g_captureDepth = nullptr;  // the captures then run with no depth buffer
    return 0;
}

void TransitionsDeinit() {
    ReleaseIfSet(g_captureTexture);
    ReleaseIfSet(g_captureDepth);
}

void BeginSceneCapture() {
    SaveRenderTarget(g_saved);
    g_captureSurface = nullptr;
    g_captureTexture->GetSurfaceLevel(0, &g_captureSurface);
    Device->SetRenderTarget(g_captureSurface, g_captureDepth);
    // The new target came with a 1024 x 512 viewport; the screen's puts the scene pixel for pixel
    // in the top-left corner.
    Device->SetViewport(&g_saved.viewport);
    // Without a depth surface there is no depth buffer to clear (asking for it would fail the
    // whole clear).
    DWORD flags = g_captureDepth ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET;
    Device->Clear(0, nullptr, flags, CurrentPosition >= 0xA00 ? kOpaqueBlack : kOpeningPurple, 1.0f, 0);
}

void EndSceneCapture() {
    ReleaseIfSet(g_captureSurface);
    RestoreRenderTarget(g_saved);
}

void DrawCapturedScreen(int alpha) {
    DrawCapture(kBlendedOverlay, [alpha] {
        Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);  // alpha from the vertex colour
        DrawFullScreen(alpha, 0xFFFFFF);
    });
    Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

void QuarterSplitRender() {
    BeginSceneCapture();
    ScrollerScreenRender();
    EndSceneCapture();
    DrawCapture(kOpaqueOverlay, [] {
        for (int i = 0; i < 4; i++) {
            QuarterStep step = QuarterSplitStep(i, FrameDelta);
            for (ScreenVertex& v : g_splitQuads[i].v) {
                v.x += step.dx;
                v.y += step.dy;
            }
            DrawScreenStrip(g_splitQuads[i].v, 2);
        }
    });
}

void CrossfadeRender1() {
    Crossfade(g_crossfadeLevel1, [] {
        BackdropRender();
        KnotTubeRender();
    });
}

void CrossfadeRender2() {
    Crossfade(g_crossfadeLevel2, [] {
        BackdropRender();
        SpikeBallRender();
    });
}

void StripWipeRender1() {
    if (g_stripWidths1[15] == 0.0f) return;  // the last strip has gone
    BeginSceneCapture();
    RingTunnelRender();
    EndSceneCapture();
    int n = ShrinkingStrips(CurrentPosition, 0x2000);
    for (int k = 0; k < n; k++) CountDown(g_stripWidths1[k]);
    DrawStrips(g_stripWidths1, StripTowardsLeft);
}

void StripWipeRender2() {
    if (g_stripWidths2[0] == 0.0f) return;  // the last strip has gone
    BeginSceneCapture();
    TunnelRender();
    EndSceneCapture();
    int n = ShrinkingStrips(CurrentPosition, 0x3400);
    for (int k = 15; k >= 16 - n; k--) CountDown(g_stripWidths2[k]);
    DrawStrips(g_stripWidths2, StripTowardsRight);
}

void FadeToBlackRender1() { Fade(FadeAlpha(CurrentPosition - 0x2300, 63), 0x000000); }

void FadeFromWhiteRender() { Fade(FadeAlpha(0x243F - CurrentPosition, 63), 0xFFFFFF); }

void FadeToBlackRender2() { Fade(FadeAlpha(CurrentPosition - 0x2900, 71), 0x000000); }

void FadeToBlackRender3() { Fade(FadeAlpha(CurrentPosition - 0x3A00, 47), 0x000000); }
