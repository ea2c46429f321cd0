// The texture bank against a recording fake device: loading frames, upload, failures, timers.
// The test supplies the device pointer and ApplyRenderStates itself (the shell's own definitions
// live beside the display and frame code, which this CPU-only test does not link).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "shell/frame.h"
#include "shell/timer.h"
#include "texgen/bank.h"
#include "texgen/mipmap.h"

// Runs the texture bank's build, upload and release code against a fake Direct3D 8 device that
// records calls in a shared log instead of drawing. The fake's CreateTexture builds FakeTextures
// whose FakeSurface levels hold padded byte buffers pre-filled with a marker byte, so tests can
// read back what an upload wrote and which bytes it skipped. Switches in g_log make chosen calls
// fail, and counters record creates and releases. The Bank fixture resets g_log, deletes every
// texture the fake created and nulls every TextureBank slot before and after each test, then
// points Device at the single fake device.
IDirect3DDevice8* Device = nullptr;

// Forwards each pair, in order, to Device, so the fake's SetRenderState appends them to
// g_log.states; Device must already be set, which SetUp does.
void ApplyRenderStates(const RenderStatePair* pairs, int count) {
    for (int i = 0; i < count; i++) Device->SetRenderState(pairs[i].State, pairs[i].Value);
}

namespace {

// One test's device traffic and failure switches; tests assign a fresh Log{} mid-test to start a
// new scenario with creates back at 0.
struct Log {
    std::vector<std::string> calls;
    std::vector<std::pair<int, DWORD>> states;
    std::vector<float> barWidths;  // x of vertex 1 of every bar
    int creates = 0, releases = 0;
    // Compared with creates before the increment, so 0 fails the first call and 2 the third; -1
    // never matches.
    int failCreateAt = -1;         // CreateTexture call index that fails
    bool failLevel = false, failLock = false, failUnlock = false;
    UINT levelsOverride = 0;       // texture reports this many levels when not 0
};
Log g_log;

struct FakeSurface : IDirect3DSurface8 {
    D3DSURFACE_DESC desc{};
    int pitch = 0;
    std::vector<uint8_t> bits;
    int refs = 1;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetDesc(D3DSURFACE_DESC* d) override {
        *d = desc;
        return D3D_OK;
    }
    // Ignores the rectangle and flags and hands out the whole buffer with its padded pitch, or
    // fails before touching locked when failLock is set.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT*, DWORD) override {
        if (g_log.failLock) return D3DERR_INVALIDCALL;
        locked->pBits = bits.data();
        locked->Pitch = pitch;
        return D3D_OK;
    }
    HRESULT UnlockRect() override { return g_log.failUnlock ? D3DERR_INVALIDCALL : D3D_OK; }
};

// Release only counts and decrements; the object is deleted by the fixture through g_textures.
struct FakeTexture : IDirect3DTexture8 {
    std::vector<FakeSurface> levels;
    int refs = 1;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        g_log.releases++;
        return --refs;
    }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* d) override { return levels[level].GetDesc(d); }
    // Returns a pointer into levels after an AddRef, valid only while levels is not resized;
    // failLevel or an out-of-range level fails without setting *s.
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** s) override {
        if (g_log.failLevel || level >= levels.size()) return D3DERR_INVALIDCALL;
        levels[level].AddRef();
        *s = &levels[level];
        return D3D_OK;
    }
    // Whole-texture locking always fails, so a successful upload must go through GetSurfaceLevel
    // and the surface's LockRect.
    HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }
};

std::vector<FakeTexture*> g_textures;

// Bytes per pixel of the formats the fake knows; DXT1 is 8 bytes per 4 x 4 block.
int PixelBytes(D3DFORMAT f) {
    // Every other format, R5G6B5 and X1R5G5B5 included, counts as 2 bytes; the block format's size
    // is worked out in CreateTexture instead.
    switch (static_cast<int>(f)) {
        case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: return 4;
        case D3DFMT_R8G8B8: return 3;
        default: return 2;
    }
}

struct FakeDevice : IDirect3DDevice8 {
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }
    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** out) override {
        // Logged before the failure check, so a failing call still appears in calls and still
        // advances creates.
        g_log.calls.push_back("CreateTexture pool " + std::to_string(pool));
        if (g_log.creates++ == g_log.failCreateAt) return D3DERR_OUTOFVIDEOMEMORY;
        auto* t = new FakeTexture;
        UINT count = levels;
        // A level count of 0 asks for the full chain, one level per halving of the larger side:
        // 256 gives 9, and 8 x 4 gives 4 (8, 4, 2, 1).
        if (count == 0)
            for (UINT s = std::max(w, h); s > 0; s >>= 1) count++;
        if (g_log.levelsOverride) count = g_log.levelsOverride;
        // The one format value this fake treats as block-compressed; the tests call it dxt1.
        bool dxt = format == static_cast<D3DFORMAT>(0x31545844);
        for (UINT i = 0; i < count; i++) {
            FakeSurface s;
            s.desc.Format = format;
            s.desc.Width = std::max(1u, w >> i);
            s.desc.Height = std::max(1u, h >> i);
            // Block levels take 8 bytes per 4 x 4 block with an 8-byte floor: 16 x 16 gives 128, 8
            // x 8 gives 32, 4 x 4 and smaller give 8.
            s.desc.Size = dxt ? std::max(8u, (s.desc.Width / 4) * (s.desc.Height / 4) * 8)
                              : s.desc.Width * s.desc.Height * PixelBytes(format);
            // Uncompressed rows get 12 padding bytes, so 8 pixels at 2 bytes give pitch 28; block
            // levels report pitch 0 and hold one flat buffer of Size bytes.
            s.pitch = dxt ? 0 : static_cast<int>(s.desc.Width) * PixelBytes(format) + 12;  // padded rows
            s.bits.assign(dxt ? s.desc.Size : static_cast<size_t>(s.pitch) * s.desc.Height, 0xCD);
            t->levels.push_back(s);
        }
        // Kept so the fixture can delete every texture, including those the code under test has
        // released.
        g_textures.push_back(t);
        *out = t;
        return D3D_OK;
    }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer8**) override { return D3DERR_INVALIDCALL; }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer8**) override { return D3DERR_INVALIDCALL; }
    HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, IDirect3DSurface8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetRenderTarget(IDirect3DSurface8*, IDirect3DSurface8*) override { return D3D_OK; }
    HRESULT GetRenderTarget(IDirect3DSurface8**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDepthStencilSurface(IDirect3DSurface8**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetViewport(const D3DVIEWPORT8*) override { return D3D_OK; }
    HRESULT GetViewport(D3DVIEWPORT8*) override { return D3D_OK; }
    HRESULT BeginScene() override { return Note("BeginScene"); }
    HRESULT EndScene() override { return Note("EndScene"); }
    HRESULT Clear(DWORD count, const D3DRECT*, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
        return Note("Clear " + std::to_string(count) + " " + std::to_string(flags) + " " + std::to_string(color) + " " +
                    std::to_string(z) + " " + std::to_string(stencil));
    }
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return Note("Present"); }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3D_OK; }
    HRESULT SetMaterial(const D3DMATERIAL8*) override { return D3D_OK; }
    HRESULT SetLight(DWORD, const D3DLIGHT8*) override { return D3D_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
        g_log.states.push_back({s, v});
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3D_OK; }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* t) override {
        return Note("SetTexture " + std::to_string(stage) + (t ? " tex" : " null"));
    }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return D3D_OK; }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return D3D_OK; }
    HRESULT SetVertexShader(DWORD h) override { return Note("SetVertexShader " + std::to_string(h)); }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer8*, UINT) override { return D3D_OK; }
    HRESULT SetIndices(IDirect3DIndexBuffer8*, UINT) override { return D3D_OK; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3D_OK; }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT) override { return D3D_OK; }
    // Checks that each loading bar is a two-triangle strip from x = 0 to v[1].x over the full 480
    // height, with z 0.5, rhw 1 and one fixed colour, then records that right edge as the bar's
    // width.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override {
        const ScreenVertex* v = static_cast<const ScreenVertex*>(data);
        EXPECT_EQ(type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(stride, 28u);
        const float xs[4] = {0.0f, v[1].x, 0.0f, v[1].x}, ys[4] = {0.0f, 0.0f, 480.0f, 480.0f};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(v[k].x, xs[k]);
            EXPECT_EQ(v[k].y, ys[k]);
            EXPECT_EQ(v[k].z, 0.5f);
            EXPECT_EQ(v[k].rhw, 1.0f);
            EXPECT_EQ(v[k].diffuse, 0xFF6C0ABEu);
        }
        g_log.barWidths.push_back(v[1].x);
        return Note("DrawPrimitiveUP");
    }
    HRESULT Note(const std::string& s) {
        g_log.calls.push_back(s);
        return D3D_OK;
    }
};

FakeDevice g_device;

class Bank : public ::testing::Test {
  protected:
    // Frees textures left by a previous test and nulls every bank slot so the bank code never sees
    // stale pointers.
    void SetUp() override {
        g_log = Log{};
        for (FakeTexture* t : g_textures) delete t;
        g_textures.clear();
        for (auto& slot : TextureBank) slot = nullptr;
        Device = &g_device;
    }
    void TearDown() override {
        for (FakeTexture* t : g_textures) delete t;
        g_textures.clear();
        for (auto& slot : TextureBank) slot = nullptr;
    }
    // Counts only entries equal to the whole string, so formatted arguments must match exactly.
    int Count(const std::string& call) { return static_cast<int>(std::count(g_log.calls.begin(), g_log.calls.end(), call)); }
};

// The bytes of level `level` of a fake texture, rows packed without the pitch padding.
std::vector<uint8_t> LevelBytes(FakeTexture* t, int level) {
    // Assumes 4 bytes per pixel, so it only suits 32-bit levels; concatenated levels line up with
    // the level-after-level layout BuildMipChain writes.
    const FakeSurface& s = t->levels[level];
    int row = static_cast<int>(s.desc.Width) * 4;
    std::vector<uint8_t> out;
    for (UINT y = 0; y < s.desc.Height; y++) out.insert(out.end(), s.bits.begin() + y * s.pitch, s.bits.begin() + y * s.pitch + row);
    return out;
}

}  // namespace

// SetUp leaves every slot null, so there is nothing to release.
TEST_F(Bank, ReleaseBeforeBuildReleasesNothing) {
    ReleaseTextureBank();
    EXPECT_EQ(g_log.releases, 0);
}

// 18 textures with 8 frames each give 144 presents; bar i is i / 17 of 640 wide. DemoTime starts
// at 5 to show that the build resets it and FrameDelta to 0.
TEST_F(Bank, BuildPresentsEightBarFramesBeforeEachTextureAndUploadsFullChains) {
    DemoTime = 5.0f;
    ASSERT_EQ(BuildTextureBank(), 0);
    EXPECT_EQ(Count("Present"), 144);
    EXPECT_EQ(Count("BeginScene"), 144);
    EXPECT_EQ(Count("EndScene"), 144);
    EXPECT_EQ(Count("Clear 0 3 0 1.000000 0"), 144);
    EXPECT_EQ(Count("SetTexture 0 null"), 144);
    EXPECT_EQ(Count("SetVertexShader 324"), 144);  // 0x144
    EXPECT_EQ(Count("CreateTexture pool 1"), 18);    // managed
    ASSERT_EQ(g_log.barWidths.size(), 144u);
    for (int i = 0; i < 18; i++)
        for (int f = 0; f < 8; f++) EXPECT_EQ(g_log.barWidths[i * 8 + f], static_cast<float>(i) / 17.0f * 640.0f);
    EXPECT_EQ(g_log.barWidths.front(), 0.0f);
    EXPECT_EQ(g_log.barWidths.back(), 640.0f);
    // Eight frames come before each texture: the first CreateTexture follows the 8th Present.
    auto firstCreate = std::find(g_log.calls.begin(), g_log.calls.end(), "CreateTexture pool 1");
    EXPECT_EQ(std::count(g_log.calls.begin(), firstCreate, std::string("Present")), 8);
    // The loading-bar states, in order, before every bar.
    const std::pair<int, DWORD> states[7] = {{D3DRS_LIGHTING, 0},   {D3DRS_ZENABLE, 0},
                                             {D3DRS_ZWRITEENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0},
                                             {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                                             {D3DRS_SPECULARENABLE, 0}};
    // Seven states per bar; only the first bar's seven are compared entry by entry.
    ASSERT_EQ(g_log.states.size(), 7u * 144u);
    for (int i = 0; i < 7; i++) EXPECT_EQ(g_log.states[i], states[i]);
    EXPECT_EQ(DemoTime, 0.0f);
    EXPECT_EQ(FrameDelta, 0.0f);

    // Every slot holds its script's texture with the reduced levels behind it.
    std::vector<uint8_t> chain(kMipBufferBytes);
    // First, middle and last slot: each script is rerun, its layer 0 built into a mip chain and
    // compared level by level, with offset advancing by each level's packed size.
    for (int slot : {0, 9, 17}) {
        ASSERT_NE(TextureBank[slot], nullptr);
        FakeTexture* t = static_cast<FakeTexture*>(TextureBank[slot]);
        ASSERT_EQ(t->levels.size(), 9u);
        RunTextureScript(TextureScripts[slot]);
        std::memcpy(chain.data(), TexLayers[0], kTexLayerBytes);
        BuildMipChain(chain.data());
        size_t offset = 0;
        for (int level = 0; level < 9; level++) {
            std::vector<uint8_t> got = LevelBytes(t, level);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), chain.begin() + offset)) << slot << " level " << level;
            offset += got.size();
        }
    }
    ReleaseTextureBank();
    EXPECT_EQ(g_log.releases, 18);
}

// The third CreateTexture fails, yet the build attempts all 18 and returns -1, leaving only slot 2
// empty.
TEST_F(Bank, AFailedUploadFailsTheBuildButEveryOtherTextureIsBuilt) {
    g_log.failCreateAt = 2;
    EXPECT_EQ(BuildTextureBank(), -1);
    EXPECT_EQ(g_log.creates, 18);
    for (int i = 0; i < 18; i++) EXPECT_EQ(TextureBank[i] == nullptr, i == 2) << i;
}

TEST_F(Bank, UploadTextureFailures) {
    std::vector<uint8_t> data(kMipBufferBytes, 1);
    IDirect3DTexture8* t = nullptr;
    g_log.failCreateAt = 0;
    // Failed creation leaves the output pointer untouched.
    EXPECT_EQ(UploadTexture(data.data(), &t, 256, 256, D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_EQ(t, nullptr);

    g_log = Log{};
    g_log.failLevel = true;
    EXPECT_EQ(UploadTexture(data.data(), &t, 256, 256, D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_NE(t, nullptr);  // stored right after creation

    // These formats are created and then rejected, so the call fails with the texture already
    // stored.
    for (D3DFORMAT unsupported : {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5}) {
        g_log = Log{};
        t = nullptr;
        EXPECT_EQ(UploadTexture(data.data(), &t, 16, 16, unsupported, 0), -1);
        EXPECT_NE(t, nullptr);
    }
    g_log = Log{};
    g_log.failLock = true;
    EXPECT_EQ(UploadTexture(data.data(), &t, 16, 16, D3DFMT_A8R8G8B8, 0), -1);
    g_log = Log{};
    g_log.failUnlock = true;
    EXPECT_EQ(UploadTexture(data.data(), &t, 16, 16, D3DFMT_A8R8G8B8, 0), -1);
}

TEST_F(Bank, UploadTextureCopiesRowsByFormatAndWholeLevelsForBlockFormats) {
    std::vector<uint8_t> data(4096);
    // Byte i is i * 7 + 3, so any byte copied to the wrong place shows up.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
    IDirect3DTexture8* t = nullptr;
    // Full chain of R5G6B5 at 8 x 4: level 0 takes 4 rows of 16 = 64 source bytes, level 1 starts
    // at 64 with 8-byte rows at pitch 20, level 2 starts at 80.
    ASSERT_EQ(UploadTexture(data.data(), &t, 8, 4, D3DFMT_R5G6B5, 0), 0);
    FakeTexture* ft = static_cast<FakeTexture*>(t);
    ASSERT_EQ(ft->levels.size(), 4u);  // 8x4, 4x2, 2x1, 1x1
    // Level 0: 4 rows of 16 bytes, each at its pitch (28); level 1 follows directly: 2 rows of 8.
    EXPECT_EQ(0, std::memcmp(ft->levels[0].bits.data() + 3 * 28, data.data() + 48, 16));
    EXPECT_EQ(ft->levels[0].bits[16], 0xCD);  // the pitch padding is not written
    EXPECT_EQ(0, std::memcmp(ft->levels[1].bits.data() + 1 * 20, data.data() + 64 + 8, 8));
    EXPECT_EQ(0, std::memcmp(ft->levels[2].bits.data(), data.data() + 64 + 16, 4));
    // Rows per level are H >> level: for this wide texture the 1 x 1 level gets none.
    EXPECT_EQ(ft->levels[3].bits[0], 0xCD);

    const D3DFORMAT dxt1 = static_cast<D3DFORMAT>(0x31545844);
    // Three levels of 16 x 16 in the block format: 128, 32 and 8 bytes, each copied as a whole
    // level.
    ASSERT_EQ(UploadTexture(data.data(), &t, 16, 16, dxt1, 3), 0);
    ft = static_cast<FakeTexture*>(t);
    // Whole levels: 128 bytes, then 32, then 8, back to back.
    EXPECT_EQ(0, std::memcmp(ft->levels[0].bits.data(), data.data(), 128));
    EXPECT_EQ(0, std::memcmp(ft->levels[1].bits.data(), data.data() + 128, 32));
    EXPECT_EQ(0, std::memcmp(ft->levels[2].bits.data(), data.data() + 160, 8));

    // Already 0 after the fresh log, so the texture gets exactly the one level requested.
    g_log.levelsOverride = 0;
    ASSERT_EQ(UploadTexture(data.data(), &t, 4, 4, D3DFMT_A8R8G8B8, 1), 0);
    EXPECT_EQ(static_cast<FakeTexture*>(t)->levels.size(), 1u);
}
