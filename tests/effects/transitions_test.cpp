// The scene transitions: their arithmetic (quarter steps, crossfade alpha, strip counts and edges,
// fade alpha), the capture into the render-target texture and back, and what each transition draws
// over the screen, frame by frame, on the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "data/plugins.h"
#include "effects/transitions.h"
#include "recording_device.h"
#include "shell/display.h"
#include "shell/frame.h"
#include "shell/timer.h"

namespace {

TEST(TransitionsArithmetic, QuartersMoveAlongTheDiagonalsAtFourToThree) {
    const struct {
        int quad;
        float delta, dx, dy;
    } cases[] = {
        {0, 0.3f, -160.0f, -120.0f}, {1, 0.3f, 160.0f, -120.0f}, {2, 0.3f, -160.0f, 120.0f},
        {3, 0.3f, 160.0f, 120.0f},   {0, 0.6f, -320.0f, -240.0f},  // a whole quarter: off screen
        {3, 0.0f, 0.0f, 0.0f},       {1, 0.015f, 8.0f, -6.0f},
    };
    for (auto c : cases) {
        // The step runs along the quarter's diagonal at 4:3. Bit 0 of the quarter index picks
        // right over left, and bit 1 picks down over up. A delta of 0.3 moves 160 by 120, and 0.6
        // moves 320 by 240, which is a whole quarter.
        QuarterStep step = QuarterSplitStep(c.quad, c.delta);
        EXPECT_FLOAT_EQ(step.dx, c.dx) << c.quad << " " << c.delta;
        EXPECT_FLOAT_EQ(step.dy, c.dy) << c.quad << " " << c.delta;
    }
}

TEST(TransitionsArithmetic, CrossfadeAlphaRoundsToNearestTiesToEven) {
    const struct {
        float level;
        int alpha;
    } cases[] = {
        {1.0f, 255}, {0.0f, 0}, {0.5f, 128} /* 127.5 */, {0.875f, 223}, {0.25f, 64} /* 63.75 */,
        {1.0f - 1.0f / 120.0f, 253} /* after one frame at 60 fps */, {0.002f, 1}, {0.001f, 0},
    };
    // The level is scaled by 255 and rounded to the nearest, with ties going to even. For example,
    // 0.875 gives 223.125 → 223, and 0.002 gives 0.51 → 1, while 0.001 gives 0.255 → 0.
    for (auto c : cases) EXPECT_EQ(CrossfadeAlpha(c.level), c.alpha) << c.level;
}

TEST(TransitionsArithmetic, OneMoreStripShrinksOnEachRowUpToSixteen) {
    const struct {
        MusicPosition position, start;
        int strips;
    } cases[] = {
        {0x2000, 0x2000, 1},  {0x2001, 0x2000, 2},  {0x200E, 0x2000, 15}, {0x200F, 0x2000, 16},
        {0x2010, 0x2000, 16}, {0x20FF, 0x2000, 16}, {0x3400, 0x3400, 1},  {0x3405, 0x3400, 6},
        {0x343F, 0x3400, 16},
    };
    // The count is the number of rows since the start plus one, capped at 16. For example, 0x3405
    // − 0x3400 = 5 gives 6 strips, and 0x200F and later give 16.
    for (auto c : cases) EXPECT_EQ(ShrinkingStrips(c.position, c.start), c.strips) << std::hex << c.position;
}

TEST(TransitionsArithmetic, StripsShrinkTowardsTheirLeftOrRightEdge) {
    const struct {
        int k;
        float width, left0, left1, right0, right1;
    } cases[] = {
        {0, 1.0f, 0.0f, 40.0f, 0.0f, 40.0f},        {3, 1.0f, 120.0f, 160.0f, 120.0f, 160.0f},
        {3, 0.5f, 120.0f, 140.0f, 140.0f, 160.0f},  {3, 0.0f, 120.0f, 120.0f, 160.0f, 160.0f},
        {15, 1.0f, 600.0f, 640.0f, 600.0f, 640.0f}, {15, 0.25f, 600.0f, 610.0f, 630.0f, 640.0f},
    };
    for (auto c : cases) {
        // Strip k covers 40 pixels from x = 40k, and the width is the fraction that is left.
        // Towards the left keeps x0 and pulls in x1, while towards the right keeps x1 and pulls in
        // x0. For k = 3 at 0.5 that gives 120..140 and 140..160.
        StripEdges left = StripTowardsLeft(c.k, c.width), right = StripTowardsRight(c.k, c.width);
        EXPECT_FLOAT_EQ(left.x0, c.left0) << c.k << " " << c.width;
        EXPECT_FLOAT_EQ(left.x1, c.left1) << c.k << " " << c.width;
        EXPECT_FLOAT_EQ(right.x0, c.right0) << c.k << " " << c.width;
        EXPECT_FLOAT_EQ(right.x1, c.right1) << c.k << " " << c.width;
    }
}

TEST(TransitionsArithmetic, FadeAlphaRunsOverTheRowsOfItsOrderAndStaysAt255Past) {
    const struct {
        int rows, lastRow, alpha;
    } cases[] = {
        {0, 63, 0},    {1, 63, 4},    {32, 63, 130},  {62, 63, 251},  {63, 63, 255},
        {0, 71, 0},    {36, 71, 129}, {63, 71, 226},  {71, 71, 255},
        {0, 47, 0},    {24, 47, 130}, {47, 47, 255},
        {256, 47, 255},  // the show's final frame at 0x3B00, one order past 0x3A00
        {64, 63, 255},   {-1, 63, 0},
    };
    // The alpha is rows × 255 / lastRow, rounded and clamped to 0..255. For example, 32 × 255 / 63
    // = 129.5 gives 130, and 63 × 255 / 71 = 226.3 gives 226. A row count of 256 clamps to 255 and
    // −1 clamps to 0.
    for (auto c : cases) EXPECT_EQ(FadeAlpha(c.rows, c.lastRow), c.alpha) << c.rows << " / " << c.lastRow;
}

// The recording device, and what stage 0 and the overlay states were at each draw into the screen.
struct OverlayDevice : RecordingDevice {
    // AtDraw is a snapshot of the stage-0 and render states that were in force at one draw.
    struct AtDraw {
        IDirect3DBaseTexture8* texture;
        DWORD magFilter, minFilter, alphaOp, zEnable, zWrite, cull, lighting, fog, blend, srcBlend, destBlend, specular;
    };
    std::vector<AtDraw> atDraws;  // one per draw into the back buffer
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override {
        // Only draws into the back buffer are snapshotted, so atDraws lines up one-to-one with
        // ScreenDraws.
        if (renderTarget == backBuffer)
            atDraws.push_back({stageTextures[0], StageState(0, D3DTSS_MAGFILTER), StageState(0, D3DTSS_MINFILTER),
                               StageState(0, D3DTSS_ALPHAOP),
                               RenderState(D3DRS_ZENABLE), RenderState(D3DRS_ZWRITEENABLE),
                               RenderState(D3DRS_CULLMODE), RenderState(D3DRS_LIGHTING),
                               RenderState(D3DRS_FOGENABLE), RenderState(D3DRS_ALPHABLENDENABLE),
                               RenderState(D3DRS_SRCBLEND), RenderState(D3DRS_DESTBLEND),
                               RenderState(D3DRS_SPECULARENABLE)});
        // The call is forwarded so the base class still records the draw's vertices and target.
        return RecordingDevice::DrawPrimitiveUP(type, count, data, stride);
    }
    void ClearAll() {
        // Both logs are cleared together, so the counts after a frame cover only that frame.
        ClearLog();
        atDraws.clear();
    }
    // The draws into the back buffer (the overlay), leaving out what the captured scenes drew.
    std::vector<const RecordedDraw*> ScreenDraws() const {
        // The result points into draws, so it is only valid until the log is next cleared.
        std::vector<const RecordedDraw*> out;
        for (const RecordedDraw& d : draws)
            if (d.target == backBuffer) out.push_back(&d);
        return out;
    }
};

// The vertex bytes are read as ScreenVertex, which relies on the 28-byte stride that
// ExpectOverlayDraws checks.
const ScreenVertex* Vertices(const RecordedDraw& d) { return reinterpret_cast<const ScreenVertex*>(d.vertices.data()); }

// Every transition with the plugins whose scenes it captures, on a recording device.
class TransitionsRender : public ::testing::Test {
  protected:
    void SetUp() override {
        // The global Device is pointed at the recording device for the test's length, and TearDown
        // puts the old one back.
        previous_ = Device;
        Device = &device_;
        CurrentPosition = PreviousPosition = 0;
        FrameDelta = 0.0f;
        DemoTime = 0.0f;
        // TransitionsInit runs before the plugins' inits, so its capture texture is the first
        // texture the device records.
        ASSERT_EQ(TransitionsInit(), 0);
        for (auto init : {ScrollerScreenInit, BackdropInit, KnotTubeInit, RingTunnelInit, SpikeBallInit, TunnelInit})
            ASSERT_EQ(init(), 0);
        capture_ = device_.textures.front().get();
        // The calls made during setup are dropped so that each test sees only its own frames.
        device_.ClearAll();
    }
    void TearDown() override {
        for (auto deinit : {TransitionsDeinit, ScrollerScreenDeinit, BackdropDeinit, KnotTubeDeinit, RingTunnelDeinit,
                            SpikeBallDeinit, TunnelDeinit})
            deinit();
        // This checks the objects left once every deinit has run.
        EXPECT_EQ(device_.liveObjects, 0) << "everything made is released";
        Device = previous_;
    }
    // One frame of a render at a position.
    void Frame(void (*render)(), MusicPosition position, float delta) {
        // CurrentPosition and FrameDelta are set before the render and PreviousPosition after it.
        // During a frame, PreviousPosition therefore holds the position of the frame before.
        device_.ClearAll();
        CurrentPosition = position;
        FrameDelta = delta;
        render();
        PreviousPosition = position;
        DemoTime += delta;
    }
    // Each overlay draw is a two-triangle strip of screen vertices; the states of its kind hold.
    void ExpectOverlayDraws(size_t count, bool textured, bool blended) {
        // The draw log and the state snapshots must agree in count before either is indexed.
        auto draws = device_.ScreenDraws();
        ASSERT_EQ(draws.size(), count);
        ASSERT_EQ(device_.atDraws.size(), count);
        for (size_t i = 0; i < count; i++) {
            SCOPED_TRACE(testing::Message() << "overlay draw " << i);
            const RecordedDraw& d = *draws[i];
            EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
            EXPECT_EQ(d.primitiveCount, 2u);
            EXPECT_EQ(d.stride, 28u);
            EXPECT_EQ(d.fvf, kScreenVertexFvf);
            const OverlayDevice::AtDraw& s = device_.atDraws[i];
            // Textured overlays must sample the capture texture, and untextured ones must have no
            // texture bound.
            EXPECT_EQ(s.texture, textured ? static_cast<IDirect3DBaseTexture8*>(capture_) : nullptr);
            if (textured) {
                // Point filtering keeps the copy 1:1 during the draws. The checks after the loop
                // require the filters to be linear again afterwards.
                EXPECT_EQ(s.magFilter, static_cast<DWORD>(D3DTEXF_POINT)) << "the copy is 1:1";
                EXPECT_EQ(s.minFilter, static_cast<DWORD>(D3DTEXF_POINT)) << "also where the device minifies";
            }
            EXPECT_EQ(s.zEnable, static_cast<DWORD>(FALSE));
            EXPECT_EQ(s.zWrite, static_cast<DWORD>(FALSE));
            EXPECT_EQ(s.cull, static_cast<DWORD>(D3DCULL_NONE));
            EXPECT_EQ(s.lighting, static_cast<DWORD>(FALSE));
            EXPECT_EQ(s.fog, static_cast<DWORD>(FALSE));
            EXPECT_EQ(s.specular, static_cast<DWORD>(FALSE));
            // Blending is checked against the flag in both directions, so an opaque overlay must
            // have it off.
            EXPECT_EQ(s.blend, static_cast<DWORD>(blended));
            if (blended) {
                EXPECT_EQ(s.srcBlend, static_cast<DWORD>(D3DBLEND_SRCALPHA));
                EXPECT_EQ(s.destBlend, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
            }
            for (int k = 0; k < 4; k++) {
                EXPECT_EQ(Vertices(d)[k].z, 0.5f);
                EXPECT_EQ(Vertices(d)[k].rhw, 1.0f);
            }
        }
        if (textured) {
            EXPECT_EQ(device_.StageState(0, D3DTSS_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
            EXPECT_EQ(device_.StageState(0, D3DTSS_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
        }
        // Drawing ends on the screen's own target, depth surface and viewport.
        EXPECT_EQ(device_.renderTarget, device_.backBuffer);
        // The transition must leave the screen's depth surface and viewport in place for whatever
        // draws next.
        EXPECT_EQ(device_.depthStencil, device_.depthBuffer);
        EXPECT_EQ(device_.viewport.Width, 640u);
    }
    // A quad's four corners and texture coordinates, in strip order.
    static void ExpectQuad(const ScreenVertex* v, float x0, float y0, float x1, float y1, float u0, float v0,
                           float u1, float v1) {
        // The quad corners are expected in the same strip order as SetScreenQuad, each with its
        // own texture coordinates.
        const float expected[4][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1}, {x1, y1, u1, v1}};
        for (int k = 0; k < 4; k++) {
            EXPECT_FLOAT_EQ(v[k].x, expected[k][0]) << "corner " << k;
            EXPECT_FLOAT_EQ(v[k].y, expected[k][1]) << "corner " << k;
            EXPECT_FLOAT_EQ(v[k].u, expected[k][2]) << "corner " << k;
            EXPECT_FLOAT_EQ(v[k].v, expected[k][3]) << "corner " << k;
        }
    }
    // This reads the diffuse colour of corner k of a recorded draw.
    static D3DCOLOR Colour(const RecordedDraw* d, int k) { return Vertices(*d)[k].diffuse; }

    OverlayDevice device_;
    IDirect3DDevice8* previous_ = nullptr;
    RecordedTexture* capture_ = nullptr;
};

TEST_F(TransitionsRender, CaptureDrawsIntoTheTextureWithTheScreensViewportAndPutsAllBack) {
    const D3DVIEWPORT8 screen = {0, 0, 640, 480, 0.0f, 1.0f};
    device_.SetViewport(&screen);
    RecordedSurface* level = capture_->level0.get();
    // The 1024×512 texture holds the 640×480 screen. That makes the screen's texture extent
    // 640/1024 = 0.625 by 480/512 = 0.9375, the coordinates the later overlays use.
    EXPECT_EQ(level->width, 1024u);
    EXPECT_EQ(level->height, 512u);
    EXPECT_EQ(level->format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(level->usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    // The capture's depth surface is the last surface made, with the same 1024 width.
    RecordedSurface* depth = device_.surfaces.back().get();
    EXPECT_EQ(depth->format, D3DFMT_D32);
    EXPECT_EQ(depth->width, 1024u);
    const ULONG backRefs = device_.backBuffer->refs, depthRefs = device_.depthBuffer->refs;

    // The opening's purple up to its last row, black from order 0x0A on.
    const struct {
        MusicPosition position;
        D3DCOLOR clear;
    } cases[] = {{0x900, 0xFF6C0ABE}, {0x9FF, 0xFF6C0ABE}, {0xA00, 0xFF000000}, {0x3400, 0xFF000000}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "position 0x" << std::hex << c.position);
        CurrentPosition = c.position;
        device_.ClearAll();
        BeginSceneCapture();
        EXPECT_EQ(device_.renderTarget, level);
        EXPECT_EQ(device_.depthStencil, depth);
        EXPECT_EQ(device_.viewport.X, 0u);
        EXPECT_EQ(device_.viewport.Width, 640u) << "the screen's viewport, not the whole texture";
        EXPECT_EQ(device_.viewport.Height, 480u);
        ASSERT_EQ(device_.clears.size(), 1u);
        EXPECT_EQ(device_.clears[0], c.clear);
        // The clear flags 3 stand for the target plus the depth buffer.
        EXPECT_EQ(device_.Count("Clear 3 "), 1) << "target and depth";
        // The viewport is set after the target (which resets it), before the clear.
        auto at = [&](const std::string& prefix) {
            // The result is the index of the first call whose text starts with the prefix, or −1
            // if there is none.
            for (size_t i = 0; i < device_.calls.size(); i++)
                if (device_.calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
            return -1;
        };
        // The viewport must come after SetRenderTarget, which would otherwise reset it to
        // 1024×512, and before the clear, so the clear covers only the screen-sized area.
        EXPECT_LT(at("SetRenderTarget"), at("SetViewport 0 0 640 480"));
        EXPECT_LT(at("SetViewport 0 0 640 480"), at("Clear"));
        EndSceneCapture();
        EXPECT_EQ(device_.renderTarget, device_.backBuffer);
        EXPECT_EQ(device_.depthStencil, device_.depthBuffer);
        // The whole viewport is compared, including MinZ and MaxZ.
        EXPECT_EQ(std::memcmp(&device_.viewport, &screen, sizeof screen), 0);
        EXPECT_EQ(device_.backBuffer->refs, backRefs);
        EXPECT_EQ(device_.depthBuffer->refs, depthRefs);
        // A level reference count of 0 shows the capture released the surface it took from the
        // texture.
        EXPECT_EQ(level->refs, 0u) << "the texture level is not held after the capture";
    }
}

// The texture falls back from A8R8G8B8 to R5G6B5, and the depth from D32 to D16 to none. Init
// returns −1 only when both texture formats are refused, and then no texture is left behind.
TEST(TransitionsInit, FallsBackToR5G6B5AndD16AndCapturesWithoutDepthWhenThereIsNone) {
    const struct {
        std::vector<D3DFORMAT> failing;
        int result;
        D3DFORMAT texture, depth;  // D3DFMT_UNKNOWN: none
    } cases[] = {
        {{}, 0, D3DFMT_A8R8G8B8, D3DFMT_D32},
        {{D3DFMT_A8R8G8B8}, 0, D3DFMT_R5G6B5, D3DFMT_D32},
        {{D3DFMT_D32}, 0, D3DFMT_A8R8G8B8, D3DFMT_D16},
        {{D3DFMT_A8R8G8B8, D3DFMT_D32, D3DFMT_D16}, 0, D3DFMT_R5G6B5, D3DFMT_UNKNOWN},
        {{D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}, -1, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failing.size() << " formats refused");
        RecordingDeviceScope scope;
        RecordingDevice& device = scope.device();
        device.failingFormats = c.failing;
        ASSERT_EQ(TransitionsInit(), c.result);
        // A failed init leaves no texture; a successful one leaves exactly one.
        ASSERT_EQ(device.textures.size(), c.texture == D3DFMT_UNKNOWN ? 0u : 1u);
        if (c.result == 0) {
            EXPECT_EQ(device.textures[0]->level0->format, c.texture);
            // The test treats any surface beyond the device's back and depth buffers as the
            // capture's depth surface.
            RecordedSurface* depth = device.surfaces.size() > 2 ? device.surfaces.back().get() : nullptr;
            EXPECT_EQ(depth ? depth->format : D3DFMT_UNKNOWN, c.depth);
            // At 0x2000 the clear is black, which the call log writes in decimal as 4278190080.
            CurrentPosition = 0x2000;
            BeginSceneCapture();
            EXPECT_EQ(device.renderTarget, device.textures[0]->level0.get());
            EXPECT_EQ(device.depthStencil, depth);
            // Without a depth buffer only the target is cleared (asking for depth too would fail).
            EXPECT_EQ(device.Count(depth ? "Clear 3 4278190080" : "Clear 1 4278190080"), 1);
            EndSceneCapture();
            EXPECT_EQ(device.renderTarget, device.backBuffer);
            EXPECT_EQ(device.depthStencil, device.depthBuffer);
        }
        // After deinit everything is released, and the second call must find nothing left to free.
        TransitionsDeinit();
        EXPECT_EQ(device.liveObjects, 0);
        TransitionsDeinit();  // harmless twice
    }
}

TEST_F(TransitionsRender, QuarterSplitMovesTheQuartersApartFromWhereTheyLeftOff) {
    // Initial quarters: x0, y0, x1, y1, u0, v0, u1, v1.
    const float quarters[4][8] = {
        {0, 0, 320, 240, 0, 0, 0.3125f, 0.46875f},
        {320, 0, 640, 240, 0.3125f, 0, 0.625f, 0.46875f},
        {0, 240, 320, 480, 0, 0.46875f, 0.3125f, 0.9375f},
        {320, 240, 640, 480, 0.3125f, 0.46875f, 0.625f, 0.9375f},
    };
    // The moves build up across frames, because the quarters keep their offsets between renders. A
    // zero delta leaves them where they were.
    float moved[4][2] = {};
    const float deltas[] = {0.1f, 0.0f, 0.25f};
    for (float delta : deltas) {
        SCOPED_TRACE(testing::Message() << "delta " << delta);
        // Position 0x901 is still in the purple part of the opening.
        Frame(QuarterSplitRender, 0x901, delta);
        ASSERT_FALSE(device_.clears.empty());
        EXPECT_EQ(device_.clears[0], 0xFF6C0ABEu) << "the capture's clear";
        ExpectOverlayDraws(4, true, false);
        auto draws = device_.ScreenDraws();
        for (int i = 0; i < 4; i++) {
            QuarterStep step = QuarterSplitStep(i, delta);
            moved[i][0] += step.dx;
            moved[i][1] += step.dy;
            const float* q = quarters[i];
            // Only the screen position moves. Each quarter keeps its 0.3125 by 0.46875 slice of
            // the texture (320/1024 by 240/512).
            ExpectQuad(Vertices(*draws[i]), q[0] + moved[i][0], q[1] + moved[i][1], q[2] + moved[i][0],
                       q[3] + moved[i][1], q[4], q[5], q[6], q[7]);
            // The white vertex colour leaves the captured texels as they are.
            for (int k = 0; k < 4; k++) EXPECT_EQ(Colour(draws[i], k), 0xFFFFFFFFu);
        }
    }
    // Quarter 0 went up and left, 3 down and right.
    EXPECT_LT(moved[0][0], 0.0f);
    EXPECT_LT(moved[0][1], 0.0f);
    EXPECT_GT(moved[3][0], 0.0f);
    EXPECT_GT(moved[3][1], 0.0f);
}

TEST_F(TransitionsRender, CrossfadesStartOpaqueFadeOutInTwoSecondsThenCostNothing) {
    const struct {
        void (*render)();
        MusicPosition position;
        std::vector<float> deltas;
        std::vector<int> alphas;  // one per frame drawn; the frames after draw nothing
    } cases[] = {
        {CrossfadeRender1, 0x1C00, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f},
         {255, 223, 191, 159, 128, 96, 64, 32}},
        {CrossfadeRender2, 0x3000, {1.5f, 1.0f, 0.1f}, {255, 64}},  // the level stops at 0
    };
    for (const auto& c : cases) {
        for (size_t f = 0; f < c.deltas.size(); f++) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            // Each frame moves one row on from the case's start. The alpha drawn is the level left
            // by the earlier frames, which starts at 1 and falls by half the delta each frame.
            // With 0.25 steps the levels run 1, 0.875, …, 0.125, and the level reaches 0 at frame
            // 8.
            Frame(c.render, c.position + static_cast<int>(f), c.deltas[f]);
            if (f >= c.alphas.size()) {
                // In the second case the level is 1 − 1.5/2 = 0.25 (alpha 64). The next frame
                // would take it to −0.25, so it is held at 0 and nothing is captured or drawn.
                EXPECT_EQ(device_.calls.size(), 0u) << "nothing captured or drawn once faded out";
                continue;
            }
            ASSERT_FALSE(device_.clears.empty());
            EXPECT_EQ(device_.clears[0], 0xFF000000u) << "the capture's clear";
            ExpectOverlayDraws(1, true, true);
            const RecordedDraw* d = device_.ScreenDraws()[0];
            ExpectQuad(Vertices(*d), 0, 0, 640, 480, 0, 0, 0.625f, 0.9375f);
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(Colour(d, k), static_cast<D3DCOLOR>(c.alphas[f]) << 24 | 0xFFFFFFu) << "corner " << k;
            // The alpha is taken from the vertex colour during the draw, and the op must be back
            // to SELECTARG1 afterwards.
            EXPECT_EQ(device_.atDraws[0].alphaOp, static_cast<DWORD>(D3DTOP_SELECTARG2)) << "alpha from the vertices";
            EXPECT_EQ(device_.StageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
        }
    }
}

TEST_F(TransitionsRender, StripWipesShrinkOneMoreStripEachRowAndStopWhenTheLastHasGone) {
    struct Step {
        MusicPosition position;
        float delta;
        float widths[16];  // after the frame; all 0 and no drawing in the frame after
    };
    const struct {
        void (*render)();
        StripEdges (*edges)(int, float);
        std::vector<Step> steps;
        MusicPosition after;
    } cases[] = {
        {StripWipeRender1,
         StripTowardsLeft,
         {{0x2000, 0.25f, {0.75f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
          {0x2002, 0.25f, {0.5f, 0.75f, 0.75f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
          {0x2020, 0.25f, {0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f,
                           0.75f, 0.75f, 0.75f}},
          {0x2021, 2.0f, {}}},  // longer than any strip has left: all 0, never below
         0x2022},
        {StripWipeRender2,
         StripTowardsRight,
         {{0x3400, 0.25f, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.75f}},
          {0x3402, 0.5f, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f, 0.5f, 0.25f}},
          {0x340F, 0.5f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0}},
          {0x3410, 0.5f, {}}},
         0x3411},
    };
    for (const auto& c : cases) {
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << "position 0x" << std::hex << s.position);
            // Each frame shrinks the first ShrinkingStrips(position, start) strips by the frame's
            // delta. The count depends on the position, not on how many frames were drawn. The
            // second wipe counts its strips down from strip 15. For example, at 0x3402 three
            // strips lose 0.5, which takes strip 15 from 0.75 to 0.25.
            Frame(c.render, s.position, s.delta);
            ASSERT_FALSE(device_.clears.empty());
            EXPECT_EQ(device_.clears[0], 0xFF000000u) << "the capture's clear";
            // All 16 strips are drawn in every frame, including those already at zero width.
            ExpectOverlayDraws(16, true, false);
            auto draws = device_.ScreenDraws();
            for (int k = 0; k < 16; k++) {
                StripEdges x = c.edges(k, s.widths[k]);
                // Each strip samples the texture under its own screen span, x / 1024, down to
                // 0.9375.
                ExpectQuad(Vertices(*draws[k]), x.x0, 0, x.x1, 480, x.x0 / 1024.0f, 0, x.x1 / 1024.0f, 0.9375f);
                for (int corner = 0; corner < 4; corner++) EXPECT_EQ(Colour(draws[k], corner), 0xFFFFFFFFu);
            }
        }
        // After the frame that zeroes every strip, the next frame makes no device calls at all.
        Frame(c.render, c.after, 0.1f);
        EXPECT_EQ(device_.calls.size(), 0u) << "nothing captured or drawn once the last strip has gone";
    }
}

TEST_F(TransitionsRender, FadesCoverTheScreenWithTheirColourAtTheirRowsAlpha) {
    const struct {
        void (*render)();
        MusicPosition position;
        int alpha;
        D3DCOLOR rgb;
    } cases[] = {
        {FadeToBlackRender1, 0x2300, 0, 0x000000},   {FadeToBlackRender1, 0x2320, 130, 0x000000},
        {FadeToBlackRender1, 0x233F, 255, 0x000000}, {FadeFromWhiteRender, 0x2400, 255, 0xFFFFFF},
        {FadeFromWhiteRender, 0x2401, 251, 0xFFFFFF}, {FadeFromWhiteRender, 0x243F, 0, 0xFFFFFF},
        {FadeToBlackRender2, 0x2900, 0, 0x000000},   {FadeToBlackRender2, 0x293F, 226, 0x000000},
        {FadeToBlackRender2, 0x2947, 255, 0x000000}, {FadeToBlackRender3, 0x3A00, 0, 0x000000},
        {FadeToBlackRender3, 0x3A2F, 255, 0x000000}, {FadeToBlackRender3, 0x3B00, 255, 0x000000},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "position 0x" << std::hex << c.position);
        // A fade makes no capture and draws one untextured, blended full-screen quad. The fade
        // from white uses 255 minus the fade alpha, so 0x2401 gives 255 − 4 = 251. The third fade
        // to black stays at 255 past its 47 rows.
        Frame(c.render, c.position, 0.1f);
        EXPECT_EQ(device_.clears.size(), 0u) << "no capture";
        ExpectOverlayDraws(1, false, true);
        const RecordedDraw* d = device_.ScreenDraws()[0];
        // The full-screen quad still carries the 0.625 by 0.9375 texture coordinates, even though
        // no texture is bound.
        ExpectQuad(Vertices(*d), 0, 0, 640, 480, 0, 0, 0.625f, 0.9375f);
        for (int k = 0; k < 4; k++) EXPECT_EQ(Colour(d, k), static_cast<D3DCOLOR>(c.alpha) << 24 | c.rgb);
    }
}

}  // namespace
