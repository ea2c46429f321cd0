/*
 * Runs the whole show headless on a fixed clock against a device that records every Direct3D call,
 * and reduces each frame to a list of 32-bit call hashes plus one frame hash. Each overridden
 * device method starts a record with Begin, appends its arguments through the U/X/F/Id helpers,
 * forwards to RecordingDevice and closes the record with End. Present closes the frame, hands it
 * to the caller's callback and advances the platform clock. The golden reader and writer store
 * frames as hash/calls pairs grouped by music position, and ActiveEntries names the timeline
 * entries behind a position.
 */
#include "show_trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "data/plugins.h"
#include "music/music.h"
#include "platform/platform.h"
#include "recording_device.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/frame.h"
#include "shell/timer.h"

namespace {

// At the fixed 60 fps this is 36000 frames; RunShowTrace stops there and throws.
constexpr int kMaxFrames = 60 * 60 * 10;  // ten minutes of frames: a show that never ends fails

// 16 significant bits (the low 8 bits of the mantissa rounded away), magnitudes below 2^-20 and
// -0 as 0.
uint32_t RoundedBits(float value) {
    // The float is handled through its bit pattern, copied with memcpy so no type punning is
    // needed.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Masking the sign first means -0 (0x80000000) also falls below the threshold and becomes 0,
    // while other negative values keep their sign.
    if ((bits & 0x7FFFFFFFu) < 0x35800000u) return 0;
    // Adding half of the dropped range before masking rounds to nearest: bits 0x3F8000C0 become
    // 0x3F800140 and then 0x3F800100, while 0x3F800040 goes back down to 0x3F800000. A carry may
    // run into the exponent, which still gives the nearest representable value.
    return (bits + 0x80u) & ~0xFFu;
}
// Turns the rounded bits back into a float, so the text of a record shows the same precision that
// is hashed.
float Rounded(float value) {
    uint32_t bits = RoundedBits(value);
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// Starts from the FNV-1a 64-bit offset basis and folds in whole 64-bit words with the FNV prime.
// The extra xor-shift spreads high bits down before the next word is added.
struct Hash {
    uint64_t h = 0xcbf29ce484222325ull;
    void Add(uint64_t word) {
        h = (h ^ word) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    // Folds the high half into the low half, so the 32-bit value still depends on all 64 bits.
    uint32_t Value() const { return static_cast<uint32_t>(h ^ (h >> 32)); }
};

// Render and texture-stage states that take a float's bits.
bool FloatRenderState(DWORD state) {
    switch (state) {
        case 36: case 37: case 38:                       // fog start, end, density
        case 154: case 155: case 158: case 159: case 160: case 166:  // point size and scale
            return true;
        default: return false;
    }
}
// Texture-stage types whose values are hashed as rounded floats rather than as integers.
bool FloatStageState(DWORD type) { return (type >= 7 && type <= 10) || type == 19 || type == 22 || type == 23; }

// Which 32-bit words of a vertex are colours (kept whole); the rest are floats (rounded).
std::vector<bool> ColourWords(DWORD fvf, UINT stride) {
    // Only whole 32-bit words are looked at: with a stride of 22, for example, there are 5 words
    // and the last 2 bytes are never hashed.
    std::vector<bool> colour(stride / 4, false);
    static const int kPositionWords[8] = {0, 3, 4, 4, 5, 6, 7, 8};
    // The table gives the word where the position block ends, by position type; normal and point
    // size then move past their own words.
    size_t word = static_cast<size_t>(kPositionWords[(fvf & D3DFVF_POSITION_MASK) >> 1]);
    if (fvf & D3DFVF_NORMAL) word += 3;
    if (fvf & D3DFVF_PSIZE) word += 1;
    if (fvf & D3DFVF_DIFFUSE) {
        // A word beyond the stride is skipped, so an FVF that claims more than the stride holds
        // cannot index past the vector.
        if (word < colour.size()) colour[word] = true;
        word++;
    }
    if ((fvf & D3DFVF_SPECULAR) && word < colour.size()) colour[word] = true;
    return colour;
}

// The vertex count a draw reads: a triangle strip of 4 primitives reads 6 vertices, and a line
// list of 4 reads 8. Point lists and unknown types count one vertex per primitive.
UINT VerticesOf(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return primitives + 2;
        case D3DPT_TRIANGLELIST: return primitives * 3;
        case D3DPT_LINESTRIP: return primitives + 1;
        case D3DPT_LINELIST: return primitives * 2;
        default: return primitives;
    }
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// The callback is held by reference and must outlive the device; RunShowTrace keeps both on its
// stack.
class TraceDevice : public RecordingDevice {
  public:
    explicit TraceDevice(const TraceFrameCallback& callback) : callback_(callback) {}

    // While this is true, Present stamps frames with position -1 instead of the music position.
    bool loading = true;  // the texture bank's loading bar is being drawn
    bool stop = false;    // the callback asked to end the show
    // Counts every Present, including the ones after stop is set.
    int frames = 0;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override {
        // The base call runs first, so the new object is already in the device's lists and Id can
        // give its creation number.
        HRESULT result = RecordingDevice::CreateTexture(width, height, levels, usage, format, pool, texture);
        Begin("CreateTexture").U(width).U(height).U(levels).U(usage).U(format).U(pool).U(result).Id(*texture);
        return End(result);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override {
        HRESULT result = RecordingDevice::CreateVertexBuffer(length, usage, fvf, pool, buffer);
        Begin("CreateVertexBuffer").U(length).U(usage).U(fvf).U(pool).U(result).Id(*buffer);
        return End(result);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override {
        HRESULT result = RecordingDevice::CreateIndexBuffer(length, usage, format, pool, buffer);
        Begin("CreateIndexBuffer").U(length).U(usage).U(format).U(pool).U(result).Id(*buffer);
        return End(result);
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      IDirect3DSurface8** surface) override {
        HRESULT result = RecordingDevice::CreateDepthStencilSurface(width, height, format, multiSample, surface);
        Begin("CreateDepthStencilSurface").U(width).U(height).U(format).U(multiSample).U(result).Id(*surface);
        return End(result);
    }
    HRESULT SetRenderTarget(IDirect3DSurface8* color, IDirect3DSurface8* depth) override {
        Begin("SetRenderTarget").Id(color).Id(depth);
        return End(RecordingDevice::SetRenderTarget(color, depth));
    }
    HRESULT SetViewport(const D3DVIEWPORT8* v) override {
        // Depth bounds pass through F, so they are rounded like every other float.
        Begin("SetViewport").U(v->X).U(v->Y).U(v->Width).U(v->Height).F(v->MinZ).F(v->MaxZ);
        return End(RecordingDevice::SetViewport(v));
    }
    HRESULT BeginScene() override {
        Begin("BeginScene");
        return End(RecordingDevice::BeginScene());
    }
    HRESULT EndScene() override {
        Begin("EndScene");
        return End(RecordingDevice::EndScene());
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
        Begin("Clear").U(count);
        // Rectangles are recorded only when a non-null array is passed; the count is always
        // recorded.
        for (DWORD i = 0; rects && i < count; i++)
            U(static_cast<uint32_t>(rects[i].x1)).U(static_cast<uint32_t>(rects[i].y1))
                .U(static_cast<uint32_t>(rects[i].x2)).U(static_cast<uint32_t>(rects[i].y2));
        // A clear also records the bound targets and viewport, because what it clears depends on
        // them.
        U(flags).X(color).F(z).U(stencil).Id(renderTarget).Id(depthStencil).Viewport();
        return End(RecordingDevice::Clear(count, rects, flags, color, z, stencil));
    }
    HRESULT Present(const RECT* a, const RECT* b, HWND w, const void* d) override {
        Begin("Present");
        // The base result goes into the record, but Present always returns D3D_OK to the show.
        End(RecordingDevice::Present(a, b, w, d));
        FinishFrame();
        // The clock advances only after the frame is handed over, so the frame is stamped with the
        // position it was drawn at.
        PlatformClockAdvanceFrame();  // as the display device does: the music thread runs on
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        Begin("SetTransform").U(state).Matrix(*matrix);
        return End(RecordingDevice::SetTransform(state, matrix));
    }
    HRESULT SetMaterial(const D3DMATERIAL8* m) override {
        Begin("SetMaterial").Material(*m);
        return End(RecordingDevice::SetMaterial(m));
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override {
        Begin("SetLight").U(index).Light(*light);
        return End(RecordingDevice::SetLight(index, light));
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        Begin("LightEnable").U(index).U(static_cast<uint32_t>(enable));
        return End(RecordingDevice::LightEnable(index, enable));
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        Begin("SetRenderState").U(state).StateValue(FloatRenderState(state), value);
        return End(RecordingDevice::SetRenderState(state, value));
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override {
        Begin("SetTexture").U(stage).Id(texture);
        return End(RecordingDevice::SetTexture(stage, texture));
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        Begin("SetTextureStageState").U(stage).U(type).StateValue(FloatStageState(type), value);
        return End(RecordingDevice::SetTextureStageState(stage, type, value));
    }
    HRESULT SetVertexShader(DWORD handle) override {
        Begin("SetVertexShader").X(handle);
        return End(RecordingDevice::SetVertexShader(handle));
    }
    HRESULT SetStreamSource(UINT index, IDirect3DVertexBuffer8* buffer, UINT stride) override {
        Begin("SetStreamSource").U(index).Id(buffer).U(stride);
        return End(RecordingDevice::SetStreamSource(index, buffer, stride));
    }
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT base) override {
        // Stored before the record and kept for later DrawIndexedPrimitive calls and the State
        // hash.
        baseVertex_ = base;
        Begin("SetIndices").Id(buffer).U(base);
        return End(RecordingDevice::SetIndices(buffer, base));
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT primitives) override {
        Begin("DrawPrimitive").U(type).U(start).U(primitives).State();
        // Vertices are read from the bound stream starting at the draw's start vertex.
        StreamVertices(start, VerticesOf(type, primitives));
        return End(RecordingDevice::DrawPrimitive(type, start, primitives));
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                 UINT primitives) override {
        Begin("DrawIndexedPrimitive").U(type).U(minIndex).U(numVertices).U(startIndex).U(primitives).State();
        // Vertices are taken from the stream starting at minIndex rebased by the SetIndices base
        // vertex. Index values are then hashed as stored, without that rebasing.
        StreamVertices(minIndex + baseVertex_, numVertices);
        const RecordedIndexBuffer* buffer = FindIndexBuffer();
        const size_t count = VerticesOf(type, primitives);
        Hash data;
        // Indices are 2 bytes each. A missing buffer or a range running past its bytes is recorded
        // as a single ~0 word instead of reading out of bounds.
        if (!buffer || (startIndex + count) * 2 > buffer->bytes.size()) {
            data.Add(~0ull);
        } else {
            for (size_t i = 0; i < count; i++) data.Add(buffer->Indices()[startIndex + i]);
        }
        // The label appears only in the text; the count and the index hash go into the call's
        // hash.
        U(count, "indices").X(data.Value());
        return End(RecordingDevice::DrawIndexedPrimitive(type, minIndex, numVertices, startIndex, primitives));
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride) override {
        Begin("DrawPrimitiveUP").U(type).U(primitives).U(stride).State();
        // The caller's pointer is read directly; Vertices records a null pointer as a sentinel.
        Vertices(static_cast<const uint8_t*>(data), VerticesOf(type, primitives), stride);
        return End(RecordingDevice::DrawPrimitiveUP(type, primitives, data, stride));
    }

  private:
    // Resets the call hash and text and hashes the name byte by byte, so equal arguments under
    // different calls hash differently.
    TraceDevice& Begin(const char* name) {
        call_ = Hash{};
        line_ = name;
        for (const char* c = name; *c; c++) call_.Add(static_cast<uint8_t>(*c));
        return *this;
    }
    HRESULT End(HRESULT result) {
        // The hash and the text line are pushed together, so index i in frame_.calls matches
        // text_[i].
        frame_.calls.push_back(call_.Value());
        text_.push_back(line_);
        return result;
    }
    // Hashes the whole 64-bit value; the optional label only changes the text.
    TraceDevice& U(uint64_t v, const char* label = nullptr) {
        call_.Add(v);
        line_ += ' ';
        if (label) line_ += std::string(label) + ' ';
        line_ += std::to_string(v);
        return *this;
    }
    TraceDevice& X(uint32_t v) {
        call_.Add(v);
        line_ += " 0x" + Hex(v);
        return *this;
    }
    TraceDevice& F(float v) {
        // The rounded bits are hashed, not the raw ones, so a last-bit difference rarely reaches
        // the record.
        call_.Add(RoundedBits(v));
        char text[32];
        std::snprintf(text, sizeof text, " %.6g", static_cast<double>(Rounded(v)));
        line_ += text;
        return *this;
    }
    TraceDevice& StateValue(bool isFloat, DWORD value) {
        // For a float state the DWORD holds the float's bits, reinterpreted here with memcpy.
        if (!isFloat) return U(value);
        float f;
        std::memcpy(&f, &value, sizeof f);
        return F(f);
    }
    TraceDevice& Matrix(const D3DMATRIX& m) {
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) F(m.m[r][c]);
        return *this;
    }
    TraceDevice& Colour(const D3DCOLORVALUE& c) { return F(c.r).F(c.g).F(c.b).F(c.a); }
    TraceDevice& Material(const D3DMATERIAL8& m) {
        return Colour(m.Diffuse).Colour(m.Ambient).Colour(m.Specular).Colour(m.Emissive).F(m.Power);
    }
    TraceDevice& Light(const D3DLIGHT8& l) {
        U(l.Type).Colour(l.Diffuse).Colour(l.Specular).Colour(l.Ambient);
        F(l.Position.x).F(l.Position.y).F(l.Position.z).F(l.Direction.x).F(l.Direction.y).F(l.Direction.z);
        return F(l.Range).F(l.Falloff).F(l.Attenuation0).F(l.Attenuation1).F(l.Attenuation2).F(l.Theta).F(l.Phi);
    }
    TraceDevice& Viewport() {
        return U(viewport.X).U(viewport.Y).U(viewport.Width).U(viewport.Height).F(viewport.MinZ).F(viewport.MaxZ);
    }

    // Objects by kind and creation number: "texture 3" (the bank's slot 3), "vertex buffer 2", ...
    TraceDevice& Id(const void* object) {
        std::string name = "null";
        uint64_t code = 0;
        for (size_t i = 0; i < textures.size() && object; i++)
            if (textures[i].get() == object || textures[i]->level0.get() == object) {
                name = (textures[i].get() == object ? "texture " : "texture-level ") + std::to_string(i);
                code = (1ull << 32 | i) + (textures[i].get() == object ? 0 : 1ull << 40);
            }
        for (size_t i = 0; i < vertexBuffers.size() && object; i++)
            if (vertexBuffers[i].get() == object) name = "vertex-buffer " + std::to_string(i), code = 2ull << 32 | i;
        for (size_t i = 0; i < indexBuffers.size() && object; i++)
            if (indexBuffers[i].get() == object) name = "index-buffer " + std::to_string(i), code = 3ull << 32 | i;
        for (size_t i = 0; i < surfaces.size() && object; i++)
            if (surfaces[i].get() == object) name = "surface " + std::to_string(i), code = 4ull << 32 | i;
        if (object && code == 0) name = "unknown", code = 5ull << 32;
        call_.Add(code);
        line_ += " " + name;
        return *this;
    }
    // Gives the hash an Id would add for an object without touching the call being built: the
    // record's hash and text are saved, Id runs on a fresh hash, and both are restored. The result
    // depends only on the object's code.
    uint64_t IdCode(const void* object) {
        Hash saved = call_;
        std::string line = line_;
        call_ = Hash{};
        Id(object);
        uint64_t code = call_.h;
        call_ = saved;
        line_ = line;
        return code;
    }

    // The whole state a draw is made with, as one hash.
    TraceDevice& State() {
        Hash s;
        for (const auto& [state, value] : renderStates) {
            float f;
            std::memcpy(&f, &value, sizeof f);
            s.Add(state);
            s.Add(FloatRenderState(state) ? RoundedBits(f) : value);
        }
        s.Add(~0ull);
        for (const auto& [key, value] : stageStates) {
            float f;
            std::memcpy(&f, &value, sizeof f);
            s.Add(static_cast<uint64_t>(key.first) << 32 | key.second);
            s.Add(FloatStageState(key.second) ? RoundedBits(f) : value);
        }
        s.Add(~0ull);
        for (const auto& [stage, texture] : stageTextures) {
            s.Add(stage);
            // Textures go in by creation code, not by pointer, so the hash does not depend on
            // addresses.
            s.Add(IdCode(texture));
        }
        s.Add(~0ull);
        for (const auto& [type, matrix] : transforms) {
            s.Add(type);
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) s.Add(RoundedBits(matrix.m[r][c]));
        }
        s.Add(~0ull);
        const float* m = &material.Diffuse.r;
        // Walks 17 consecutive floats from Diffuse.r: four colours of four components and then
        // Power, in the order Material records them.
        for (int i = 0; i < 17; i++) s.Add(RoundedBits(m[i]));
        for (const auto& [index, light] : lights) {
            auto enabled = lightsEnabled.find(index);
            s.Add(index);
            // A light with no enable entry counts as disabled.
            s.Add(enabled != lightsEnabled.end() && enabled->second);
            s.Add(light.Type);
            const float* l = &light.Diffuse.r;
            // 25 consecutive floats from Diffuse.r: three colours (12), position and direction
            // (6), and range through phi (7), matching what Light records.
            for (int i = 0; i < 25; i++) s.Add(RoundedBits(l[i]));
        }
        s.Add(~0ull);
        s.Add(vertexShader);
        s.Add(IdCode(stream));
        s.Add(streamStride);
        s.Add(IdCode(indices));
        s.Add(baseVertex_);
        s.Add(IdCode(renderTarget));
        s.Add(IdCode(depthStencil));
        s.Add(viewport.X);
        s.Add(viewport.Y);
        s.Add(viewport.Width);
        s.Add(viewport.Height);
        s.Add(RoundedBits(viewport.MinZ));
        s.Add(RoundedBits(viewport.MaxZ));
        // The full 64-bit state goes into the call hash, while the text shows only the folded
        // 32-bit value.
        call_.Add(s.h);
        line_ += " state " + Hex(s.Value());
        return *this;
    }

    // Vertex data: colours whole, every other word a rounded float.
    void Vertices(const uint8_t* bytes, size_t count, UINT stride) {
        // A null pointer or a stride too short for one word is recorded as the count plus a ~0u
        // sentinel.
        if (!bytes || stride < 4) {
            U(count, "vertices").U(~0u);
            return;
        }
        std::vector<bool> colour = ColourWords(vertexShader, stride);
        Hash data;
        std::string values;
        for (size_t v = 0; v < count; v++) {
            const uint8_t* vertex = bytes + v * stride;
            // Only the first four vertices are printed, each after a " |" marker, to keep lines
            // short; every vertex is hashed.
            if (v < 4) values += " |";
            for (size_t w = 0; w < colour.size(); w++) {
                uint32_t word;
                std::memcpy(&word, vertex + 4 * w, 4);
                float f;
                std::memcpy(&f, &word, 4);
                // Colour words are hashed whole, since rounding them as floats would change their
                // packed bytes.
                data.Add(colour[w] ? word : RoundedBits(f));
                if (v < 4) {
                    char text[32];
                    if (colour[w]) std::snprintf(text, sizeof text, " 0x%08x", word);
                    else std::snprintf(text, sizeof text, " %.6g", static_cast<double>(Rounded(f)));
                    values += text;
                }
            }
        }
        U(count, "vertices").X(data.Value());
        line_ += values;
    }
    void StreamVertices(size_t first, size_t count) {
        const RecordedBuffer* buffer = FindVertexBuffer(stream);
        // Covers a missing buffer, a zero stride, and a range running past the buffer's recorded
        // bytes. All three record the count with a sentinel instead of reading.
        if (!buffer || streamStride == 0 || (first + count) * streamStride > buffer->bytes.size()) {
            U(count, "vertices out of the stream").U(~0u);
            return;
        }
        Vertices(buffer->bytes.data() + first * streamStride, count, streamStride);
    }
    const RecordedIndexBuffer* FindIndexBuffer() const {
        for (const auto& b : indexBuffers)
            if (b.get() == indices) return b.get();
        return nullptr;
    }

    // Called once per Present: it folds the call hashes into the frame hash, stamps the position
    // and offers the frame to the callback.
    void FinishFrame() {
        Hash h;
        for (uint32_t c : frame_.calls) h.Add(c);
        frame_.hash = h.Value();
        frame_.position = loading ? -1 : CurrentPosition;
        // After the callback has once returned false it is not called again, even though frames
        // keep counting.
        if (!stop && !callback_(frames, frame_, text_)) stop = true;
        frames++;
        frame_ = TraceFrame{};
        text_.clear();
        // Records, text and the recording device's log are all cleared, so each frame starts
        // empty.
        ClearLog();
    }

    const TraceFrameCallback& callback_;
    TraceFrame frame_;
    std::vector<std::string> text_;
    Hash call_;
    std::string line_;
    UINT baseVertex_ = 0;
};

// Turns a call to exit from inside the show into an exception that unwinds out of RunShowTrace.
[[noreturn]] void ExitHook(UINT code) {
    throw std::runtime_error("the show ended itself (exit code " + std::to_string(code) + ")");
}

struct RenderName {
    PluginRenderFunction render;
    const char* name;
};
// Maps render functions to names for ActiveEntries; a render missing from this table prints as
// "?".
const RenderName kRenderNames[] = {
    {ScrollerScreenRender, "ScrollerScreenRender"}, {BackdropRender, "BackdropRender"},
    {QuarterSplitRender, "QuarterSplitRender"},     {CreditsCollageRender, "CreditsCollageRender"},
    {KnotTubeRender, "KnotTubeRender"},             {RingTunnelRender, "RingTunnelRender"},
    {CrossfadeRender1, "CrossfadeRender1"},         {WaveSurfaceRender, "WaveSurfaceRender"},
    {StripWipeRender1, "StripWipeRender1"},         {FadeToBlackRender1, "FadeToBlackRender1"},
    {WindingTunnelRender, "WindingTunnelRender"},   {FadeFromWhiteRender, "FadeFromWhiteRender"},
    {GreetingsCollageRender, "GreetingsCollageRender"}, {FadeToBlackRender2, "FadeToBlackRender2"},
    {SpikeBallRender, "SpikeBallRender"},           {TunnelRender, "TunnelRender"},
    {CrossfadeRender2, "CrossfadeRender2"},         {BlobRender, "BlobRender"},
    {StripWipeRender2, "StripWipeRender2"},         {FadeToBlackRender3, "FadeToBlackRender3"},
};

}  // namespace

void RunShowTrace(const TraceFrameCallback& callback) {
    PlatformConfig config;
    config.video = VideoMode::Headless;
    config.audio = AudioMode::Virtual;
    config.fixedClock = true;
    config.fps = 60;
    config.quiet = true;
    // Headless video, virtual audio and a fixed 60 fps clock make each run draw the same frames.
    PlatformConfigure(config);
    PlatformSetExitHook(ExitHook);

    TraceDevice device(callback);
    IDirect3DDevice8* previous = Device;
    // The show draws through the global Device, so the trace device takes its place for the run
    // and is put back afterwards.
    Device = &device;
    Running = 1;
    EscapeCount = 0;
    // Show globals are reset so a run does not depend on one before it.
    CurrentPosition = PreviousPosition = 0;
    // The show's start-up, from the display device on (DemoMain's order).
    InitDemo();
    // Frames presented during InitDemo belong to the loading bar and carry position -1; frames
    // after this line carry the music position.
    device.loading = false;
    InitMusic();
    // Thrown before the frame loop, so no frames after the loading bar are traced.
    if (!SongHandle) throw std::runtime_error("the embedded module does not load");
    StartMusic();
    ResetFrameTimer();
    while (Running && !device.stop && device.frames < kMaxFrames) RenderFrame();
    DeinitPlugins();
    ShutdownMusic();
    Device = previous;
    PlatformSetExitHook(nullptr);
    // Thrown only after cleanup, so Device and the exit hook are already restored.
    if (device.frames >= kMaxFrames) throw std::runtime_error("the show does not end");
}

std::string ActiveEntries(int position) {
    std::string out;
    for (int i = 0; i < kTimelineLength; i++) {
        const TimelineEntry& e = Timeline[i];
        // Entries are half-open: at 0x2000, an entry [0x1c00, 0x2000) is no longer active.
        if (e.Start > position || position >= e.End) continue;
        const char* name = "?";
        for (const RenderName& r : kRenderNames)
            if (r.render == e.Render) name = r.name;
        char text[96];
        // A comma goes before every item but the first; each item gives the timeline index, the
        // render name and the entry's range.
        std::snprintf(text, sizeof text, "%s%d %s [0x%04x, 0x%04x)", out.empty() ? "" : ", ", i, name,
                      static_cast<unsigned>(e.Start), static_cast<unsigned>(e.End));
        out += text;
    }
    return out.empty() ? "none" : out;
}

bool ReadGolden(const std::string& path, std::vector<GoldenFrame>* frames, std::string* why) {
    std::ifstream in(path);
    if (!in) {
        *why = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        // Empty lines and comment lines count toward the line numbers in messages but hold no
        // frames.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key, item;
        words >> key;
        int position = -1;
        if (key != "load") {
            char* end = nullptr;
            // Keys other than "load" are parsed as hexadecimal; trailing characters make the line
            // an error. A line of blanks only parses as position 0 with no items and adds nothing.
            position = static_cast<int>(std::strtol(key.c_str(), &end, 16));
            if (!end || *end) {
                *why = path + ":" + std::to_string(number) + ": not a position: " + key;
                return false;
            }
        }
        // Each item adds one frame with the line's position, so frames come back in file order.
        while (words >> item) {
            unsigned hash = 0;
            int calls = 0;
            if (std::sscanf(item.c_str(), "%8x/%d", &hash, &calls) != 2) {
                *why = path + ":" + std::to_string(number) + ": not hash/calls: " + item;
                return false;
            }
            // Frames from every line go into one list in the order they appear.
            frames->push_back({position, hash, calls});
        }
    }
    return true;
}

bool WriteGolden(const std::string& path, const std::vector<TraceFrame>& frames) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return false;
    std::fprintf(out,
                 "# The whole show's draw trace: one hash per frame, over the frame's device calls (see\n"
                 "# tests/trace/show_trace.h for what a call's record holds). One line per music position,\n"
                 "# then hash/calls for each frame drawn at it; \"load\" lines are the loading bar's frames.\n"
                 "# It changes with the show's code, the embedded module and the timeline, never by itself.\n"
                 "# Regenerate it on purpose, and say why in the commit:\n"
                 "#   cmake --build build --target show_trace && build/tests/trace/show_trace --write\n");
    size_t i = 0;
    while (i < frames.size()) {
        const int position = frames[i].position;
        if (position < 0) std::fprintf(out, "load");
        else std::fprintf(out, "%04x", static_cast<unsigned>(position));
        // Consecutive frames with the same position share a line, at most 8 to a line. A ninth
        // frame starts a new line with the same key, and ReadGolden reads that back as the same
        // sequence.
        for (size_t n = 0; i < frames.size() && frames[i].position == position && n < 8; i++, n++)
            std::fprintf(out, " %08x/%zu", frames[i].hash, frames[i].calls.size());
        std::fprintf(out, "\n");
    }
    // The result of fclose is reported, so a write error that shows up only when the buffer is
    // flushed still fails.
    return std::fclose(out) == 0;
}
